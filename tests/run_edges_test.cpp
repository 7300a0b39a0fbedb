// The edges around a run of the demo executables: signals that end it,
// and the files it writes (recordings, the trace) when their paths are
// odd, taken, shared or fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hosts/run.h"
#include "platform/record/output_file.h"
#include "platform/record/recorder.h"
#include "platform/record/wav_recorder.h"
#include "child_process.h"
#include "test_directory.h"
#include "text_file.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_files::lines_of;
using test_files::read_file;

// A fresh directory of its own for each test.
class Run_edges : public Test_directory {
protected:
    Run_edges() : Test_directory("run_edges_") {}
};

using test_process::Demo;

// Waits until `done` holds, for at most `limit`.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = 30s) {
    return test_wait::wait_for(limit, done, 10ms);
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// A WAV file whose header tells its own size and its data's.
void expect_complete_wav(const fs::path& path) {
    const std::string wav = read_file(path);
    ASSERT_GT(wav.size(), 44u) << path;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
}

} // namespace

// ---------------------------------------------------------------------------
// Signals

// SIGTERM, SIGINT and SIGHUP end a headless run as ESC does: the program
// ends as the demo ends, the recordings are complete under their names,
// the trace ends with its exit line, which names the signal, and the
// status is 128 + the signal.
TEST_F(Run_edges, SignalsEndAHeadlessRecordingAsEscDoes) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal_number));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const fs::path trace = path("t.jsonl");
        // A day of machine time: far longer than the test waits.
        Demo kob2("kob2", {},
                  {"KOB_HOST=headless", "KOB_KEYS=0.5:x", "KOB_TIMEOUT=86400", "KOB_TRACE=" + trace.string(),
                   "KOB_WAV=" + path("s.wav").string()},
                  path("out.log"));
        ASSERT_GT(kob2.pid(), 0);
        ASSERT_TRUE(wait_until([&] {
            std::error_code ignored;
            return fs::file_size(trace, ignored) > 200'000 && !ignored;
        })) << "the run did not get going";
        ASSERT_EQ(::kill(kob2.pid(), signal_number), 0);
        const std::optional<int> status = kob2.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 128 + signal_number) << read_file(path("out.log"));
        const std::vector<std::string> lines = lines_of(read_file(trace));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("\"event\":\"exit\""), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("\"mode\":3"), std::string::npos) << lines.back();
        // The exit line tells the signal and the run's status, not the program's 0.
        EXPECT_NE(lines.back().find("\"status\":" + std::to_string(128 + signal_number) +
                                    ",\"signal\":" + std::to_string(signal_number) + "}"),
                  std::string::npos)
            << lines.back();
        expect_complete_wav(path("s.wav"));
        EXPECT_EQ(names(), (std::vector<std::string>{"out.log", "s.wav", "t.jsonl"})) << "a temporary file is left";
    }
}

// Started with standard input, output and error closed, a run opens
// /dev/null on them before anything else: its files and connections get
// other numbers, so that no message is ever written into them.
TEST_F(Run_edges, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    const fs::path trace = path("t.jsonl");
    Demo kob2(
        "kob2", {"N"},
        {"KOB_HOST=headless", "KOB_TIMEOUT=86400", "KOB_TRACE=" + trace.string(), "KOB_WAV=" + path("s.wav").string()},
        path("out.log"), "exec 0<&- 1>&- 2>&-;");
    ASSERT_TRUE(wait_until([&] {
        std::error_code ignored;
        return fs::file_size(trace, ignored) > 0 && !ignored;
    })) << "the run did not get going";
    for (const int fd : {0, 1, 2}) {
        std::error_code error;
        const fs::path target =
            fs::read_symlink("/proc/" + std::to_string(kob2.pid()) + "/fd/" + std::to_string(fd), error);
        EXPECT_EQ(target, "/dev/null") << "descriptor " << fd << ": " << error.message();
    }
    ASSERT_EQ(::kill(kob2.pid(), SIGTERM), 0);
    EXPECT_EQ(kob2.wait(), 128 + SIGTERM);
    expect_complete_wav(path("s.wav"));
}

// ---------------------------------------------------------------------------
// Output files refused up front

// The endings of the KOB_RECORD files this build makes (".gif" with giflib).
std::vector<std::string> recorded_endings() {
    std::vector<std::string> endings;
    for (const platform::record::Recorder_entry* e : platform::record::recorder_table())
        for (const char* ending : e->record_endings) endings.emplace_back(ending);
    return endings;
}

bool builds_recordings() {
    const std::vector<std::string> made = recorded_endings();
    return std::find(made.begin(), made.end(), ".gif") != made.end();
}

// A run that would fail to write its files only at its end (131 s of
// machine time here, hours with a long timeout) is refused before it
// starts: status 2, one line naming the setting's file, nothing created,
// and the special file left as it is.
TEST_F(Run_edges, FilesThatCannotBeWrittenAreRefusedBeforeTheRun) {
    const fs::path fifo = path("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(path("a_directory.gif"));
    fs::create_directories(path("locked"));
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0; // root writes anywhere
    struct Case {
        std::string setting;
        std::string shown;
    };
    std::vector<Case> cases = {
        {"KOB_TRACE=/dev/null", "/dev/null"},
        {"KOB_WAV=" + fifo.string(), fifo.string()},
        {"KOB_TRACE=" + fifo.string(), fifo.string()},
        {"KOB_TRACE=" + path("a_directory.gif").string(), path("a_directory.gif").string()},
        {"KOB_WAV=" + path("missing/s.wav").string(), path("missing/s.wav").string()},
        {"KOB_FONT=" + fifo.string(), fifo.string()},
        {"KOB_FONT=/dev/zero", "/dev/zero"},
    };
    if (!root) cases.push_back({"KOB_WAV=" + path("locked/s.wav").string(), path("locked/s.wav").string()});
    // A name of 255 bytes is allowed, but its temporary file's is longer.
    const std::string longest = std::string(251, 'a');
    cases.push_back({"KOB_WAV=" + path(longest + ".wav").string(), "longer than 239 bytes"});
    if (builds_recordings())
        cases.push_back({"KOB_RECORD=" + path(longest + ".gif").string(), "longer than 239 bytes"});
    if (builds_recordings())
        cases.push_back({"KOB_RECORD=" + path("a_directory.gif").string(), path("a_directory.gif").string()});
    for (const Case& c : cases) {
        Demo kob2("kob2", {"N"}, {"KOB_HOST=headless", "KOB_KEYS=131:ESC", c.setting}, path("out.log"));
        const std::optional<int> status = kob2.wait(10s);
        ASSERT_TRUE(status.has_value()) << c.setting << ": still running";
        EXPECT_EQ(*status, 2) << c.setting;
        const std::vector<std::string> out = lines_of(read_file(path("out.log")));
        ASSERT_EQ(out.size(), 1u) << c.setting << ": " << read_file(path("out.log"));
        EXPECT_NE(out[0].find(c.shown), std::string::npos) << out[0];
    }
    struct stat null_device {};
    ASSERT_EQ(::stat("/dev/null", &null_device), 0);
    EXPECT_TRUE(S_ISCHR(null_device.st_mode)) << "/dev/null was replaced";
    EXPECT_EQ(names(), (std::vector<std::string>{"a_directory.gif", "locked", "out.log", "pipe.wav"}));
    EXPECT_TRUE(fs::is_empty(path("a_directory.gif")));
}

// A path in a message is shown as values are: quoted, with control bytes
// escaped, so that the message stays one line and sends nothing to the
// terminal.
TEST_F(Run_edges, PathsInMessagesAreQuotedAndEscaped) {
    const std::string odd = path("no\ndir\x1b[31mRED").string();
    const std::string shown = "\"" + dir_.string() + "/no\\x0Adir\\x1B[31mRED/";
    std::vector<std::string> settings = {"KOB_WAV=" + odd + "/y.wav", "KOB_TRACE=" + odd + "/t.jsonl"};
    if (builds_recordings()) settings.push_back("KOB_RECORD=" + odd + "/r.gif");
    for (const std::string& setting : settings) {
        Demo kob2("kob2", {"N"}, {"KOB_HOST=headless", "KOB_KEYS=1:ESC", setting}, path("out.log"));
        const std::optional<int> status = kob2.wait(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 2) << setting;
        const std::string out = read_file(path("out.log"));
        EXPECT_EQ(lines_of(out).size(), 1u) << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_NE(out.find("cannot write " + shown), std::string::npos) << out;
    }
}

// The longest names that can be written: 239 bytes for a recording (its
// temporary file's name adds 16), 255 for the trace, written in place.
TEST_F(Run_edges, TheLongestNamesAreWritten) {
    const fs::path wav = path(std::string(235, 'w') + ".wav");
    const fs::path trace = path(std::string(249, 't') + ".jsonl");
    Demo kob2("kob2", {"N"},
              {"KOB_HOST=headless", "KOB_KEYS=0.3:ESC", "KOB_WAV=" + wav.string(), "KOB_TRACE=" + trace.string()},
              path("out.log"));
    EXPECT_EQ(kob2.wait(), 0) << read_file(path("out.log"));
    expect_complete_wav(wav);
    EXPECT_FALSE(lines_of(read_file(trace)).empty());
}

// Another user's file in a directory with the sticky bit (as in /tmp)
// cannot be replaced by a run of someone else: refused before the run,
// status 2, and left as it is. Shown with users that root runs as.
TEST_F(Run_edges, AnotherUsersFileInAStickyDirectoryIsRefusedBeforeTheRun) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to own files as other users";
    const fs::path shared = path("shared");
    fs::create_directories(shared);
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    std::vector<std::pair<std::string, std::string>> cases = {{"KOB_WAV", "theirs.wav"}, {"KOB_TRACE", "theirs.jsonl"}};
    if (builds_recordings()) cases.push_back({"KOB_RECORD", "theirs.gif"});
    for (const auto& [setting, name] : cases) {
        const fs::path theirs = shared / name;
        std::ofstream(theirs) << "theirs";
        ASSERT_EQ(::chown(theirs.c_str(), 12345, 12345), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
        test_process::Child_process run(
            {"/usr/bin/setpriv", "--reuid=23456", "--regid=23456", "--clear-groups",
             std::string(KOB_BINARY_DIR) + "/bin/kob2", "N"},
            test_process::environment_with(
                {"KOB_HOST=headless", "KOB_KEYS=131:ESC", "KOB_OVERWRITE=1", setting + "=" + theirs.string()}, "KOB_"),
            path("out.log").string());
        const std::optional<int> status = run.wait(10s);
        ASSERT_TRUE(status.has_value()) << setting << ": still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << setting << ": " << read_file(path("out.log"));
        const std::vector<std::string> out = lines_of(read_file(path("out.log")));
        ASSERT_EQ(out.size(), 1u) << read_file(path("out.log"));
        EXPECT_NE(out[0].find("another user's file"), std::string::npos) << out[0];
        EXPECT_EQ(read_file(theirs), "theirs");
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(shared)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.second);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << "the run started";
}

// A run that refuses to start (a terminal host with no terminal, a window
// host with no display) leaves the trace of an earlier run as it was: the
// trace is made only once the run starts.
TEST_F(Run_edges, ARunThatDoesNotStartLeavesTheOldTraceAlone) {
    std::vector<std::vector<std::string>> cases;
    if (platform::hosts::find_host("terminal") != nullptr) cases.push_back({"KOB_HOST=terminal"});
    if (platform::hosts::find_host("window") != nullptr)
        cases.push_back({"KOB_HOST=window", "DISPLAY=", "WAYLAND_DISPLAY="});
    if (cases.empty()) GTEST_SKIP() << "this build has neither a terminal nor a window host";
    const fs::path trace = path("old.jsonl");
    std::ofstream(trace) << "the old trace\n";
    for (std::vector<std::string>& settings : cases) {
        settings.insert(settings.end(), {"KOB_TRACE=" + trace.string(), "KOB_OVERWRITE=1"});
        Demo kob("kob", {"NOINFO"}, settings, path("out.log"));
        const std::optional<int> status = kob.wait(20s);
        ASSERT_TRUE(status.has_value()) << settings[0] << ": still running";
        EXPECT_NE(*status, 0) << settings[0] << ": " << read_file(path("out.log"));
        EXPECT_EQ(read_file(trace), "the old trace\n") << settings[0] << ": " << read_file(path("out.log"));
    }
}

// A recording that this build cannot make (its library was not there when
// it was built, or no build makes it) is refused as any bad setting is:
// status 2, one line that names the file, nothing started. A build without
// any screen recorder says that it has none.
TEST_F(Run_edges, RecordingsThisBuildCannotMakeAreRefusedBeforeTheRun) {
    const std::vector<std::string> made = recorded_endings();
    const std::string why = made.empty() ? "this build cannot record the screen to any file"
                                         : "is not valid: expected a file name ending in";
    for (const char* ending : {".gif", ".mp4", ".webm", ".mkv", ".avi"}) {
        if (std::find(made.begin(), made.end(), ending) != made.end()) continue;
        const fs::path file = path(std::string("screen") + ending);
        Demo kob2("kob2", {"N"},
                  {"KOB_HOST=headless", "KOB_KEYS=131:ESC", "KOB_RECORD=" + file.string(),
                   "KOB_TRACE=" + path("t.jsonl").string()},
                  path("out.log"));
        const std::optional<int> status = kob2.wait(10s);
        ASSERT_TRUE(status.has_value()) << ending << ": still running";
        EXPECT_EQ(*status, 2) << ending;
        const std::vector<std::string> out = lines_of(read_file(path("out.log")));
        ASSERT_EQ(out.size(), 1u) << ending << ": " << read_file(path("out.log"));
        EXPECT_EQ(out[0].rfind("kob2: KOB_RECORD=\"" + file.string() + "\"", 0), 0u) << out[0];
        EXPECT_NE(out[0].find(why), std::string::npos) << out[0];
        EXPECT_EQ(names(), std::vector<std::string>{"out.log"}) << ending << ": the run started";
    }
}

// Two settings that name one file would write it twice over: refused,
// whether the paths are equal, spelled differently, hard links of one
// file, or one is the other's temporary name.
TEST_F(Run_edges, TwoSettingsNamingOneFileAreRefused) {
    std::ofstream(path("existing.wav")) << "old";
    ASSERT_EQ(::link(path("existing.wav").c_str(), path("hard_link.jsonl").c_str()), 0);
    fs::create_directories(path("sub"));
    fs::create_directory_symlink(path("sub"), path("also_sub"));
    const std::string d = dir_.string();
    std::vector<std::vector<std::string>> cases = {
        {"KOB_WAV=" + d + "/x.wav", "KOB_TRACE=" + d + "/sub/../x.wav"},
        {"KOB_WAV=" + d + "/existing.wav", "KOB_TRACE=" + d + "/hard_link.jsonl"},
        {"KOB_WAV=" + d + "/t.wav", "KOB_TRACE=" + d + "/t.wav.part-kob-abc123"},
        {"KOB_FONT=" + d + "/existing.wav", "KOB_WAV=" + d + "/existing.wav"},
    };
    if (builds_recordings()) {
        cases.push_back({"KOB_RECORD=" + d + "/a.gif", "KOB_TRACE=" + d + "/a.gif"});
        cases.push_back({"KOB_RECORD=" + d + "/sub/r.gif", "KOB_TRACE=" + d + "/also_sub/r.gif"});
    }
    for (const auto& settings : cases) {
        // Replacing is allowed: what refuses them is the one name.
        std::vector<std::string> all{"KOB_HOST=headless", "KOB_KEYS=131:ESC", "KOB_OVERWRITE=1"};
        all.insert(all.end(), settings.begin(), settings.end());
        Demo kob2("kob2", {"N"}, all, path("out.log"));
        const std::optional<int> status = kob2.wait(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 2) << settings[0] << " " << settings[1];
        EXPECT_EQ(lines_of(read_file(path("out.log"))).size(), 1u) << read_file(path("out.log"));
    }
    EXPECT_EQ(read_file(path("existing.wav")), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"also_sub", "existing.wav", "hard_link.jsonl", "out.log", "sub"}));
    EXPECT_TRUE(fs::is_empty(path("sub")));
}

// A KOB_FONT that is no console font is refused before the run, even by a
// run that never shows text mode (KOB2 without its info screen), as any
// bad setting is: status 2, one line naming the setting and the file, and
// nothing started. The font the package depends on is taken.
TEST_F(Run_edges, AFontThatIsNoFontIsRefusedBeforeTheRun) {
    std::ofstream(path("text.psf")) << "root:x:0:0:root:/root:/bin/bash\n";
    std::string truncated = "\x36\x04\x00\x10";
    truncated += std::string(1000, '\x55');
    std::ofstream(path("truncated.psf"), std::ios::binary) << truncated;
    std::ofstream(path("broken.psf.gz"), std::ios::binary)
        << std::string("\x1f\x8b\x08\x00", 4) << std::string(64, 'x');
    std::ofstream(path("empty.psf"));
    for (const char* font : {"text.psf", "truncated.psf", "broken.psf.gz", "empty.psf"}) {
        SCOPED_TRACE(font);
        Demo kob2("kob2", {"N"},
                  {"KOB_HOST=headless", "KOB_KEYS=1:ESC", "KOB_FONT=" + path(font).string(),
                   "KOB_TRACE=" + path("t.jsonl").string()},
                  path("out.log"));
        const std::optional<int> status = kob2.wait(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 2);
        const std::vector<std::string> out = lines_of(read_file(path("out.log")));
        ASSERT_EQ(out.size(), 1u) << read_file(path("out.log"));
        EXPECT_EQ(out[0].rfind("kob2: KOB_FONT: console font \"" + path(font).string() + "\"", 0), 0u) << out[0];
        EXPECT_FALSE(fs::exists(path("t.jsonl"))) << "the run started";
    }
    const char* packaged = "/usr/share/consolefonts/default8x16.psf.gz";
    if (fs::exists(packaged)) {
        Demo kob2("kob2", {"N"}, {"KOB_HOST=headless", "KOB_KEYS=1:ESC", std::string("KOB_FONT=") + packaged},
                  path("out.log"));
        EXPECT_EQ(kob2.wait(), 0) << read_file(path("out.log"));
    }
}

// A file that is there already is refused before the run, in one line
// that names the way out, unless KOB_OVERWRITE=1 asks for it to be
// replaced. A read-only file is never replaced, even then.
TEST_F(Run_edges, ExistingFilesAreReplacedOnlyWhenAskedAndNeverReadOnlyOnes) {
    std::vector<std::pair<std::string, std::string>> files = {{"KOB_WAV", "keep.wav"}, {"KOB_TRACE", "keep.jsonl"}};
    if (builds_recordings()) files.push_back({"KOB_RECORD", "keep.gif"});
    for (const auto& [setting, name] : files) {
        SCOPED_TRACE(setting);
        const fs::path file = path(name);
        const std::string assignment = setting + "=" + file.string();
        std::ofstream(file) << "x\n";
        for (const bool read_only : {false, true}) {
            fs::permissions(file, read_only ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                                            : fs::perms::owner_read | fs::perms::owner_write);
            for (const bool unset : {false, true}) {
                std::vector<std::string> settings{"KOB_HOST=headless", "KOB_KEYS=0.3:ESC", assignment};
                if (!unset) settings.push_back("KOB_OVERWRITE=0");
                Demo kob2("kob2", {"N"}, settings, path("out.log"));
                EXPECT_EQ(kob2.wait(), 2) << read_file(path("out.log"));
                const std::vector<std::string> out = lines_of(read_file(path("out.log")));
                ASSERT_EQ(out.size(), 1u) << read_file(path("out.log"));
                EXPECT_NE(out[0].find(read_only ? "read-only" : "set KOB_OVERWRITE=1 to replace it"), std::string::npos)
                    << out[0];
                EXPECT_EQ(read_file(file), "x\n");
            }
            if (read_only) {
                Demo kob2("kob2", {"N"}, {"KOB_HOST=headless", "KOB_KEYS=0.3:ESC", assignment, "KOB_OVERWRITE=1"},
                          path("out.log"));
                EXPECT_EQ(kob2.wait(), 2) << read_file(path("out.log"));
                EXPECT_NE(read_file(path("out.log")).find("a read-only file is never replaced"), std::string::npos)
                    << read_file(path("out.log"));
                EXPECT_EQ(read_file(file), "x\n");
                EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            }
        }
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        Demo kob2("kob2", {"N"}, {"KOB_HOST=headless", "KOB_KEYS=0.3:ESC", assignment, "KOB_OVERWRITE=1"},
                  path("out.log"));
        EXPECT_EQ(kob2.wait(), 0) << read_file(path("out.log"));
        EXPECT_NE(read_file(file), "x\n") << "not replaced";
    }
    expect_complete_wav(path("keep.wav"));
    EXPECT_NE(lines_of(read_file(path("keep.jsonl"))).back().find("\"event\":\"exit\""), std::string::npos);
    std::vector<std::string> expected{"keep.jsonl", "keep.wav", "out.log"};
    if (builds_recordings()) expected.insert(expected.begin(), "keep.gif");
    EXPECT_EQ(names(), expected) << "a temporary or numbered file is left";
}

// ---------------------------------------------------------------------------
// Writing

// Links planted where the run will write (a shared directory): the
// temporary name, the final name, the trace. Nothing is written through
// them; the files are made new.
TEST_F(Run_edges, PlantedLinksAreNeverWrittenThrough) {
    const fs::path victim = path("victim");
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, path("song.wav.part-kob-plantd"));
    fs::create_symlink(victim, path("trace.jsonl"));
    fs::create_symlink(victim, path("flag.wav"));
    for (const char* wav : {"song.wav", "flag.wav"}) {
        Demo kob2("kob2", {"N"},
                  {"KOB_HOST=headless", "KOB_KEYS=2:ESC", "KOB_WAV=" + path(wav).string(),
                   "KOB_TRACE=" + path("trace.jsonl").string(), "KOB_OVERWRITE=1"},
                  path("out.log"));
        const std::optional<int> status = kob2.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << read_file(path("out.log"));
        EXPECT_EQ(read_file(victim), "precious") << wav;
        expect_complete_wav(path(wav));
        EXPECT_FALSE(fs::is_symlink(path(wav)));
        EXPECT_FALSE(fs::is_symlink(path("trace.jsonl")));
        EXPECT_NE(lines_of(read_file(path("trace.jsonl"))).back().find("\"event\":\"exit\""), std::string::npos);
    }
    // A link planted under a name of the temporary files' pattern is not
    // ours: left alone, and no other temporary file stays.
    EXPECT_TRUE(fs::is_symlink(path("song.wav.part-kob-plantd")));
    EXPECT_EQ(names(), (std::vector<std::string>{"flag.wav", "out.log", "song.wav", "song.wav.part-kob-plantd",
                                                 "trace.jsonl", "victim"}));
}

// A killed run leaves its temporary file; the next run to the same file
// removes it. Only a file that is provably such a leftover is removed: one
// of ours under our own name pattern, with no other name, that no live run
// holds. A user's own "song.wav.part" (a browser's download, say), other
// names, links and a live run's file are left as they are.
TEST_F(Run_edges, OnlyTemporaryFilesKilledRunsLeftAreRemoved) {
    const fs::path target = path("song.wav");
    const std::string t = target.string();
    std::ofstream(path("victim")) << "precious";
    const std::vector<std::pair<std::string, std::string>> kept = {
        {".part", "data"},
        {".part-backup", "data"},
        {".part-kob-abc", "short"},
        {".part-kob-ABCDEF", "capitals"},
        {".part-kob-abcdefg", "long"},
    };
    for (const auto& [ending, text] : kept) std::ofstream(t + ending) << text;
    ASSERT_EQ(::link(path("victim").c_str(), (t + ".part-kob-linked").c_str()), 0);
    fs::create_symlink(path("victim"), t + ".part-kob-symlnk");
    fs::create_directory(t + ".part-kob-folder");
    std::ofstream(t + ".part-kob-killed") << "left by a killed run";
    std::ofstream(t + ".part-kob-k1ll2d") << "left by another";
    if (::geteuid() == 0) {
        std::ofstream(t + ".part-kob-others") << "another user's";
        ASSERT_EQ(::chown((t + ".part-kob-others").c_str(), 12345, 12345), 0);
    }

    platform::record::Output_file live(t);
    EXPECT_TRUE(platform::record::is_temporary_file_of(live.temp_path(), t)) << live.temp_path();
    EXPECT_FALSE(fs::exists(t + ".part-kob-killed"));
    EXPECT_FALSE(fs::exists(t + ".part-kob-k1ll2d"));
    {
        platform::record::Output_file second(t);
        EXPECT_NE(second.temp_path(), live.temp_path());
        EXPECT_TRUE(fs::exists(live.temp_path())) << "a live run's file was taken for a stale one";
        second.write("second", 6);
        second.commit();
    }
    EXPECT_EQ(read_file(target), "second");
    // The name was free when the live one began: it is not replaced, and
    // the live one's file keeps a name of its own.
    live.write("live", 4);
    EXPECT_THROW(live.commit(), platform::record::Output_file_error);
    EXPECT_EQ(live.final_path(), path("song-2.wav").string());
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(read_file(path("song-2.wav")), "live");

    for (const auto& [ending, text] : kept) EXPECT_EQ(read_file(t + ending), text) << ending;
    EXPECT_EQ(read_file(t + ".part-kob-linked"), "precious");
    EXPECT_TRUE(fs::is_symlink(t + ".part-kob-symlnk"));
    EXPECT_TRUE(fs::is_directory(t + ".part-kob-folder"));
    if (::geteuid() == 0) {
        EXPECT_EQ(read_file(t + ".part-kob-others"), "another user's");
    }
}

// A file that was at the name when the recording began is replaced, but
// not once it has been made read-only meanwhile: the recording then keeps
// a numbered name, and commit says so.
TEST_F(Run_edges, AFileMadeReadOnlyDuringTheRunIsNotReplaced) {
    const std::string target = path("song.wav").string();
    std::ofstream(target) << "old";
    {
        platform::record::Output_file replacing(target);
        replacing.write("new", 3);
        replacing.commit();
    }
    EXPECT_EQ(read_file(target), "new");
    platform::record::Output_file file(target);
    fs::permissions(target, fs::perms::owner_read);
    file.write("newer", 5);
    try {
        file.commit();
        ADD_FAILURE() << "no error";
    } catch (const platform::record::Output_file_error& e) {
        EXPECT_NE(std::string(e.what()).find(": it was made read-only during the run; this file is \"" +
                                             path("song-2.wav").string() + "\""),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(path("song-2.wav")), "newer");
}

// A recording that may not replace a file (no KOB_OVERWRITE) replaces
// none, not even one that was there when it began (another run's, ended
// between this run's check and its start): it keeps a numbered name.
TEST_F(Run_edges, ARecordingThatMayNotReplaceAFileReplacesNone) {
    const std::string target = path("song.wav").string();
    std::ofstream(target) << "another run's";
    platform::record::Output_file file(target, platform::record::Output_file::Existing::refused);
    file.write("mine", 4);
    EXPECT_THROW(file.commit(), platform::record::Output_file_error);
    EXPECT_EQ(read_file(target), "another run's");
    EXPECT_EQ(read_file(path("song-2.wav")), "mine");
}

// The same through a run: "echo data >song.wav.part; KOB_WAV=song.wav kob2"
// leaves the user's file alone.
TEST_F(Run_edges, ARunLeavesTheUsersOwnPartFileAlone) {
    std::ofstream(path("song.wav.part")) << "data\n";
    Demo kob2("kob2", {"N"}, {"KOB_HOST=headless", "KOB_KEYS=0.3:ESC", "KOB_WAV=" + path("song.wav").string()},
              path("out.log"));
    EXPECT_EQ(kob2.wait(), 0) << read_file(path("out.log"));
    expect_complete_wav(path("song.wav"));
    EXPECT_EQ(read_file(path("song.wav.part")), "data\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"out.log", "song.wav", "song.wav.part"}));
}

// Two runs recording to one file: whatever gap the first is held in (just
// before it locks its new temporary file, or renaming the finished one to
// its name), the second never takes the first's file for a stale one and
// removes it. The second, done first, has the name; the first does not
// replace it, keeps its recording under a numbered name and says so
// (status 1). No temporary file is left.
TEST_F(Run_edges, ASecondRunToTheSameFileNeverRemovesTheFirstsRecording) {
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    // The shim comes before the sanitizer's runtime in the list of libraries.
    const std::string asan =
        std::string("ASAN_OPTIONS=") + (asan_options ? asan_options : "") + ":verify_asan_link_order=0";
    for (const std::string call : {"flock", "rename"}) {
        SCOPED_TRACE(call);
        fs::remove_all(dir_);
        fs::create_directories(path("hold"));
        const std::string wav = "KOB_WAV=" + path("a.wav").string();
        Demo first("kob2", {"N"},
                   {"KOB_HOST=headless", "KOB_KEYS=0.3:ESC", wav, "LD_PRELOAD=" HOLD_SHIM, "HOLD_SHIM_CALL=" + call,
                    "HOLD_SHIM_DIR=" + path("hold").string(), asan},
                   path("first.log"));
        ASSERT_TRUE(wait_until([&] { return fs::exists(path("hold/held")); })) << read_file(path("first.log"));
        Demo second("kob2", {"N"}, {"KOB_HOST=headless", "KOB_KEYS=0.3:ESC", wav}, path("second.log"));
        EXPECT_EQ(second.wait(), 0) << read_file(path("second.log"));
        std::ofstream(path("hold/go")).flush();
        EXPECT_EQ(first.wait(), 1) << read_file(path("first.log"));
        EXPECT_EQ(read_file(path("first.log")), "kob2: cannot write \"" + path("a.wav").string() +
                                                    "\": another file took that name during the run; this file is \"" +
                                                    path("a-2.wav").string() + "\"\n");
        expect_complete_wav(path("a.wav"));
        expect_complete_wav(path("a-2.wav"));
        fs::remove_all(path("hold"));
        EXPECT_EQ(names(), (std::vector<std::string>{"a-2.wav", "a.wav", "first.log", "second.log"}));
    }
}

// A write that fails (here: the file size limit) stops the run at once,
// with one line and status 1, for the trace as for the recordings; the
// run asked for a day of machine time, which takes many minutes.
TEST_F(Run_edges, TheFirstFailedWriteStopsTheRun) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"KOB_TRACE=" + path("t.jsonl").string(), "cannot write the trace file \"" + path("t.jsonl").string() + "\": "},
        {"KOB_WAV=" + path("s.wav").string(), "cannot write \"" + path("s.wav").string() + "\": "},
    };
    for (const auto& [setting, message] : cases) {
        // 400 blocks of 512 bytes: a few seconds of machine time.
        Demo kob2("kob2", {}, {"KOB_HOST=headless", "KOB_KEYS=0.5:x", "KOB_TIMEOUT=86400", setting}, path("out.log"),
                  "ulimit -f 400; trap '' XFSZ;");
        const std::optional<int> status = kob2.wait(120s);
        ASSERT_TRUE(status.has_value()) << setting << ": the run went on";
        EXPECT_EQ(*status, 1) << setting;
        const std::vector<std::string> out = lines_of(read_file(path("out.log")));
        ASSERT_EQ(out.size(), 1u) << read_file(path("out.log"));
        EXPECT_EQ(out[0].rfind("kob2: " + message, 0), 0u) << out[0];
        EXPECT_FALSE(fs::exists(path("s.wav"))) << "a recording that failed is left";
        EXPECT_FALSE(fs::exists(path("s.wav.part")));
    }
}

// The WAV format's sizes are 32-bit: a recording stops at the limit
// (here a small one given to the recorder, the same code path), ends the
// run, and its header tells the truth. Right at the limit is no error.
TEST_F(Run_edges, AWavStopsAtItsSizeLimitWithAWholeFile) {
    static_assert(platform::record::Wav_recorder::format_limit_bytes % 2 == 0);
    static_assert(platform::record::Wav_recorder::format_limit_bytes + 36 <= 0xFFFFFFFFull);
    static_assert(platform::record::Wav_recorder::format_limit_bytes + 2 + 36 > 0xFFFFFFFFull);
    constexpr std::uint64_t limit_bytes = 4800; // 2400 samples: 50 ms
    struct Case {
        std::int64_t end_ns;
        bool over;
    };
    for (const Case c : {Case{50'000'000, false}, Case{50'020'834, true}, Case{3'600'000'000'000, true}}) {
        const fs::path wav = path("limit.wav");
        int stops = 0;
        {
            platform::record::Wav_recorder recorder(wav.string(), 50, limit_bytes);
            recorder.on_failure([&stops] { ++stops; });
            recorder.on_tone(0, 440.0);
            recorder.on_exit(c.end_ns, 0);
            EXPECT_EQ(recorder.error().empty(), !c.over) << c.end_ns << ": " << recorder.error();
            if (c.over) {
                EXPECT_NE(recorder.error().find("as much as a WAV file can"), std::string::npos);
            }
        }
        EXPECT_EQ(stops, c.over ? 1 : 0) << c.end_ns;
        expect_complete_wav(wav);
        EXPECT_EQ(fs::file_size(wav), 44 + limit_bytes) << c.end_ns;
    }
}
