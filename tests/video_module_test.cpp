// Which video module a program loads: only one that no one but root or
// the user running it can have put in place, that is whole, and that comes
// from the programs' own build; everything else is refused in one line
// with status 2 before the run, without calling anything the module offers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/record/video_module.h"
#include "text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::record::video_module_refusal;

constexpr uid_t other_user = 65534; // nobody

const fs::path build_bin = fs::path(KOB_BINARY_DIR) / "bin";

// The module's place relative to the programs' folder (../lib/kob/...).
fs::path module_from_program() { return fs::relative(platform::record::video_module_path(), build_bin); }

// A folder of this test's own in the build tree, which only its owner can
// write to (the temporary folder is writable by everyone, so nothing under
// it may be loaded).
class Module_place : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(KOB_BINARY_DIR) / "test-modules" / ("run_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::permissions(root_.parent_path(), fs::perms(0755));
        fs::permissions(root_, fs::perms(0755));
        ASSERT_EQ(video_module_refusal(platform::record::video_module_path()), "")
            << "the build tree itself must be safe for these tests";
    }
    void TearDown() override {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root_))
            if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms(0755));
        fs::remove_all(root_);
    }

    // A copy of kob2 at `folder`/bin and a copy of the real module at its
    // place beside it; returns the module's path.
    fs::path install(const fs::path& folder) const {
        fs::create_directories(folder / "bin");
        fs::copy_file(build_bin / "kob2", folder / "bin" / "kob2", fs::copy_options::overwrite_existing);
        const fs::path module = (folder / "bin" / module_from_program()).lexically_normal();
        fs::create_directories(module.parent_path());
        fs::copy_file(platform::record::video_module_path(), module, fs::copy_options::overwrite_existing);
        return module;
    }

    struct Run {
        int status;
        std::string output;
    };

    // The copy of kob2 in `folder` asked to record an MP4.
    Run record(const fs::path& folder) const {
        const std::string log = (root_ / "log.txt").string();
        const std::string file = (root_ / "out.mp4").string();
        test_process::Child_process child(
            {(folder / "bin" / "kob2").string(), "n"},
            test_process::environment_with(
                {"KOB_HOST=headless", "KOB_KEYS=0.5:ESC", "KOB_VIDEO_SIZE=640x400", "KOB_RECORD=" + file}, "KOB_"),
            log);
        const std::optional<int> raw = child.wait(60s);
        const bool made = fs::exists(file) || fs::exists(file + ".part");
        fs::remove(file);
        Run run{!raw ? -1 : WIFEXITED(*raw) ? WEXITSTATUS(*raw) : 128 + WTERMSIG(*raw), test_files::read_file(log)};
        if (made) run.output += "(a file was made)";
        return run;
    }

    fs::path root_;
};

// The refusals, each shown on a copy of the real module: what is changed,
// and what the reason must say.
TEST_F(Module_place, OnlyAWholeFileThatOnlyRootOrTheUserCanHavePutThereIsLoaded) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& folder, const fs::path& module);
        const char* reason; // empty: loaded
        bool needs_root = false;
    };
    const Case cases[] = {
        {"as built", [](const fs::path&, const fs::path&) {}, ""},
        {"file writable by its group", [](const fs::path&, const fs::path& m) { fs::permissions(m, fs::perms(0775)); },
         "kob-video.so\" is writable by its group"},
        {"file writable by everyone", [](const fs::path&, const fs::path& m) { fs::permissions(m, fs::perms(0757)); },
         "kob-video.so\" is writable by every user"},
        {"its folder writable by its group",
         [](const fs::path&, const fs::path& m) { fs::permissions(m.parent_path(), fs::perms(0775)); },
         "/lib/kob\" is writable by its group"},
        {"a folder above writable by everyone",
         [](const fs::path& f, const fs::path&) { fs::permissions(f, fs::perms(0777)); },
         "/above\" is writable by every user"},
        {"a folder above sticky and writable by everyone",
         [](const fs::path& f, const fs::path&) { fs::permissions(f, fs::perms(01777)); },
         "/above\" is writable by every user"},
        {"file of another user",
         [](const fs::path&, const fs::path& m) { ASSERT_EQ(chown(m.c_str(), other_user, other_user), 0); },
         "kob-video.so\" is owned by user 65534, neither root nor the user running this", true},
        {"folder of another user",
         [](const fs::path&, const fs::path& m) {
             ASSERT_EQ(chown(m.parent_path().c_str(), other_user, other_user), 0);
         },
         "/lib/kob\" is owned by user 65534", true},
        {"cut short", [](const fs::path&, const fs::path& m) { fs::resize_file(m, 64 * 1024); },
         "kob-video.so\" is cut short"},
        {"not a shared object",
         [](const fs::path&, const fs::path& m) {
             fs::remove(m);
             std::FILE* f = std::fopen(m.c_str(), "w");
             std::fputs("#!/bin/sh\n", f);
             std::fclose(f);
         },
         "kob-video.so\" is not a shared object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) continue; // only root gives files away
        const fs::path folder = root_ / "above" / "x";
        const fs::path module = install(folder);
        c.change(root_ / "above", module);
        const std::string why = video_module_refusal(module.string());
        if (std::string(c.reason).empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        fs::permissions(root_ / "above", fs::perms(0755));
        fs::permissions(module.parent_path(), fs::perms(0755));
        fs::remove_all(root_ / "above");
    }
}

// Links on the way are followed: what counts is where the file really is.
TEST_F(Module_place, TheRealPlaceOfTheFileCounts) {
    const fs::path safe_module = install(root_ / "safe");
    fs::create_directories(root_ / "open");
    fs::permissions(root_ / "open", fs::perms(0777));
    const fs::path open_module = install(root_ / "open" / "x");

    fs::create_symlink(safe_module, root_ / "open" / "to-safe.so");
    EXPECT_EQ(video_module_refusal((root_ / "open" / "to-safe.so").string()), "");
    fs::create_symlink(open_module, root_ / "safe" / "to-open.so");
    const std::string why = video_module_refusal((root_ / "safe" / "to-open.so").string());
    EXPECT_NE(why.find("/open\" is writable by every user"), std::string::npos) << why;
}

// A copy of the program whose folders others can write to refuses its
// module in one line with status 2 and makes no file; the same copy in a
// folder of its owner's records.
TEST_F(Module_place, AProgramInAFolderOthersCanWriteToRefusesItsModule) {
    for (const fs::perms open : {fs::perms(0775), fs::perms(0777), fs::perms(01777)}) {
        SCOPED_TRACE(static_cast<int>(open));
        fs::create_directories(root_ / "shared");
        install(root_ / "shared" / "x");
        fs::permissions(root_ / "shared", open);
        const Run refused = record(root_ / "shared" / "x");
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_EQ(refused.output.rfind(
                      "kob2: KOB_RECORD: cannot record .mp4 files: the video module \"" +
                          (root_ / "shared" / "x" / "bin" / module_from_program()).lexically_normal().string() +
                          "\" is refused: \"" + (root_ / "shared").string() + "\" is writable by ",
                      0),
                  0u)
            << refused.output;
        EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
        fs::permissions(root_ / "shared", fs::perms(0755));
        fs::remove_all(root_ / "shared");
    }
    install(root_ / "own");
    const Run recorded = record(root_ / "own");
    EXPECT_EQ(recorded.status, 0) << recorded.output;
}

// Paths in a refusal are quoted and escaped as values are: a folder whose
// name holds a line break and an escape sequence leaves the message one
// line that sends nothing to the terminal.
TEST_F(Module_place, ARefusalShowsPathsEscaped) {
    const fs::path odd = root_ / "odd\n\x1b[31mRED";
    fs::create_directories(odd);
    install(odd / "x");
    fs::permissions(odd, fs::perms(0777));
    const Run refused = record(odd / "x");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_EQ(refused.output.find('\x1b'), std::string::npos) << refused.output;
    EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
    EXPECT_NE(
        refused.output.find("is refused: \"" + root_.string() + "/odd\\x0A\\x1B[31mRED\" is writable by every user"),
        std::string::npos)
        << refused.output;
    const std::string why = video_module_refusal((odd / "x" / "bin" / module_from_program()).string());
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
}

// Modules in a safe place that are not the programs' own: one with an
// identity of another build (of the size of ours) and the interface laid
// out otherwise (calling it would crash), one without an identity, and one
// cut short (mapping it would fault): each is refused before its entry is
// called.
TEST_F(Module_place, AModuleFromAnotherBuildOrCutShortIsRefusedBeforeItIsCalled) {
    const fs::path foreign = fs::path(KOB_BINARY_DIR) / "test-modules";
    const struct {
        const char* what;
        fs::path planted; // empty: the real module, cut short
        const char* reason;
    } cases[] = {
        {"another identity and layout", foreign / "foreign_video_module_wrong_identity.so",
         "is from another build of the programs"},
        {"no identity", foreign / "foreign_video_module_no_identity.so", "is from another build of the programs"},
        {"cut short", {}, "kob-video.so\" is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path module = install(root_ / "x");
        if (c.planted.empty())
            fs::resize_file(module, 64 * 1024);
        else
            fs::copy_file(c.planted, module, fs::copy_options::overwrite_existing);
        const Run refused = record(root_ / "x");
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_EQ(refused.output.rfind("kob2: KOB_RECORD: cannot record .mp4 files: the video module ", 0), 0u)
            << refused.output;
        EXPECT_NE(refused.output.find(c.reason), std::string::npos) << refused.output;
        EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
        fs::remove_all(root_ / "x");
    }
}

} // namespace
