// The command lines of the demo executables: --help, -h and --version
// alone answer and start nothing; every other command line is the
// program's own, as on DOS.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/record/recorder.h"
#include "child_process.h"
#include "test_directory.h"
#include "text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_files::lines_of;
using test_files::read_file;
using test_process::Demo;

class Usage : public Test_directory {
protected:
    Usage() : Test_directory("usage_") {}
};

// Whether this build has a recorder of the screen (without giflib and
// FFmpeg it has none, and the usage leaves KOB_RECORD out).
bool records_the_screen() {
    for (const platform::record::Recorder_entry* e : platform::record::recorder_table())
        if (!e->record_endings.empty()) return true;
    return false;
}

// The project's version, as CMake has it.
std::string project_version() {
    const std::string cmake = read_file(std::string(KOB_SOURCE_DIR) + "/CMakeLists.txt");
    // "project(kob VERSION 2.1 ...": the digits and dots after VERSION.
    const std::size_t project = cmake.find("project(");
    const std::size_t version = project == std::string::npos ? project : cmake.find(" VERSION ", project);
    if (version == std::string::npos) return "(no version)";
    const std::size_t from = version + 9;
    const std::size_t to = cmake.find_first_not_of("0123456789.", from);
    if (to == from) return "(no version)";
    return cmake.substr(from, to - from);
}

} // namespace

// Whatever the settings say (a run that would write files, or a bad
// value), --help and -h print the usage and --version the version, with
// status 0, and nothing starts: no file is made and no terminal is asked
// for (standard input is /dev/null).
TEST_F(Usage, HelpAndVersionAnswerAndStartNothing) {
    const std::vector<std::vector<std::string>> environments = {
        {"KOB_HOST=headless", "KOB_KEYS=0.5:x,131:ESC", "KOB_TRACE=" + path("t.jsonl").string(),
         "KOB_WAV=" + path("s.wav").string()},
        {"KOB_HOST=terminal", "KOB_CLOCK=sundial"},
    };
    struct Program {
        const char* name;
        const char* arguments; // what the usage says of its own command line
    };
    for (const Program& program : {Program{"kob", "NOINFO"}, Program{"kob2", "N..."}}) {
        for (const auto& settings : environments) {
            for (const char* argument : {"--help", "-h", "--version"}) {
                SCOPED_TRACE(std::string(program.name) + " " + argument + " with " + settings[1]);
                Demo demo(program.name, {argument}, settings, path("out.log"));
                const std::optional<int> status = demo.wait(10s);
                ASSERT_TRUE(status.has_value()) << "it started the demo";
                EXPECT_EQ(*status, 0);
                const std::string out = read_file(path("out.log"));
                if (std::string(argument) == "--version") {
                    EXPECT_EQ(out, std::string(program.name) + " " + project_version() + "\n");
                } else {
                    EXPECT_EQ(out.rfind(std::string(program.name) + " " + project_version() + ": ", 0), 0u) << out;
                    std::vector<std::string> parts = {program.arguments,
                                                      "--version",
                                                      "ESC",
                                                      "F12",
                                                      "Ctrl+S",
                                                      "KOB_HOST=",
                                                      "KOB_WAV=FILE.wav",
                                                      std::string("man 6 ") + program.name,
                                                      "README.md"};
                    if (records_the_screen()) parts.push_back("KOB_RECORD=FILE.");
                    for (const std::string& part : parts)
                        EXPECT_NE(out.find(part), std::string::npos) << "no " << part << " in\n" << out;
                    EXPECT_EQ(out.find("KOB_RECORD=") != std::string::npos, records_the_screen()) << out;
                    for (const std::string& line : lines_of(out)) EXPECT_LE(line.size(), 120u) << line;
                }
                EXPECT_EQ(names(), std::vector<std::string>{"out.log"}) << "the run made files";
            }
        }
    }
}

// Any other command line runs the demo as before: for KOB exactly one
// argument, whatever it says, skips the info screen; for KOB2 a first
// argument starting with N skips it and the melody.
TEST_F(Usage, OtherCommandLinesAreTheProgramsOwn) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        bool info_screen;
        bool melody;
    };
    const Case cases[] = {
        {"kob", {}, true, false},
        {"kob", {"--hel"}, false, false},
        {"kob", {"--help", "x"}, true, false},
        {"kob", {"-H"}, false, false},
        {"kob2", {"-h", "x"}, true, true},
        {"kob2", {"Nope"}, false, false},
        {"kob2", {"N", "--help"}, false, false},
        {"kob2", {"--versions"}, true, true},
    };
    for (const Case& c : cases) {
        std::string shown = c.program;
        for (const std::string& a : c.arguments) shown += " " + a;
        SCOPED_TRACE(shown);
        const fs::path trace = path("t.jsonl");
        Demo demo(c.program, c.arguments,
                  {"KOB_HOST=headless", "KOB_KEYS=0.5:x,3:ESC", "KOB_TRACE=" + trace.string(), "KOB_OVERWRITE=1"},
                  path("out.log"));
        const std::optional<int> status = demo.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << read_file(path("out.log"));
        EXPECT_EQ(read_file(path("out.log")), "");
        bool text_frame_first = false;
        bool graphics_frame = false;
        bool sound = false;
        for (const std::string& line : lines_of(read_file(trace))) {
            const bool frame = line.find("\"event\":\"frame\"") != std::string::npos;
            if (frame && !graphics_frame && line.find("\"mode\":3") != std::string::npos) text_frame_first = true;
            if (frame && line.find("\"mode\":19") != std::string::npos) graphics_frame = true;
            if (line.find("\"event\":\"sound\"") != std::string::npos) sound = true;
        }
        EXPECT_TRUE(graphics_frame) << "the demo did not run";
        EXPECT_EQ(text_frame_first, c.info_screen);
        EXPECT_EQ(sound, c.melody);
    }
}
