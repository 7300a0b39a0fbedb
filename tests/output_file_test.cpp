// Output_file on the system it is built for (Linux, and Windows under
// Wine): a file appears under its name only whole, a killed run's
// temporary file is removed and a live run's is not, and a file that took
// the name meanwhile is kept.
#include "platform/record/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "test_directory.h"

using platform::record::is_temporary_file_of;
using platform::record::Output_file;
using platform::record::Output_file_error;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps Windows from changing line ends. A file that cannot be opened reads as an
// empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces existing content, and the stream closes on return, so the file is complete before the
// test goes on.
void write_all(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class Output_file_test : public Test_directory {
protected:
    Output_file_test() : Test_directory("output_file_") {}
    // The read-only test leaves a file without write permission, so permissions are restored
    // before the base class's TearDown runs.
    void TearDown() override {
        // Windows removes no read-only file.
        for (const auto& e : fs::directory_iterator(dir_))
            fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        Test_directory::TearDown();
    }
    std::string out() const { return path("out.wav").string(); }
};

TEST_F(Output_file_test, TheFileAppearsUnderItsNameOnlyOnceCommitted) {
    Output_file file(out());
    file.write("RIFF----data", 12);
    // Going back to overwrite bytes 4 to 7 must not lengthen the file: 16 bytes are passed in, but
    // bytes_written stays at 12.
    file.seek(4);
    file.write("1234", 4);
    ASSERT_EQ(names().size(), 1u);
    EXPECT_TRUE(is_temporary_file_of(names()[0], "out.wav")) << names()[0];
    EXPECT_FALSE(fs::exists(out()));
    file.commit();
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(read_all(out()), "RIFF1234data");
    EXPECT_EQ(file.final_path(), out());
    EXPECT_EQ(file.bytes_written(), 12u);
}

// Both ways of giving up are covered: the destructor without a commit, and abandon(), which must
// remove the temporary file at once, while the object still exists. The old file stays untouched
// in both.
TEST_F(Output_file_test, AnAbandonedFileLeavesNothing) {
    write_all(out(), "old");
    {
        Output_file file(out());
        file.write("new", 3);
    } // not committed
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(read_all(out()), "old");
    Output_file file(out());
    file.write("new", 3);
    file.abandon();
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
}

// A file that exists when Output_file is constructed counts as the one to replace; one that
// appears later does not, as the next test shows.
TEST_F(Output_file_test, TheFileThereAtTheStartIsReplaced) {
    write_all(out(), "an older recording");
    Output_file file(out());
    file.write("new", 3);
    file.commit();
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(read_all(out()), "new");
}

TEST_F(Output_file_test, AFileThatTookTheNameMeanwhileIsKept) {
    Output_file file(out());
    file.write("ours", 4);
    write_all(out(), "theirs");
    // The exception reports that the name was taken, not that the data is lost: the recording is
    // already stored under a numbered name, which final_path() then returns.
    EXPECT_THROW(file.commit(), Output_file_error);
    EXPECT_EQ(read_all(out()), "theirs");
    EXPECT_EQ(read_all(path("out-2.wav")), "ours");
    EXPECT_EQ(file.final_path(), path("out-2.wav").string());
    EXPECT_EQ(names(), (std::vector<std::string>{"out-2.wav", "out.wav"}));
}

// Numbering starts at 2, so with out.wav and out-2.wav taken the third file becomes out-3.wav.
// Here a number is what was asked for, so commit() does not throw.
TEST_F(Output_file_test, NumberedTakesTheFirstFreeName) {
    write_all(out(), "1");
    write_all(path("out-2.wav"), "2");
    Output_file file(out(), Output_file::Existing::numbered);
    file.write("3", 1);
    file.commit();
    EXPECT_EQ(read_all(path("out-3.wav")), "3");
    EXPECT_EQ(read_all(out()), "1");
    EXPECT_EQ(read_all(path("out-2.wav")), "2");
}

TEST_F(Output_file_test, AKilledRunsTemporaryFileIsRemovedALiveRunsIsNot) {
    // Only names with the .part-kob- marker are candidates for removal; a bare .part file belongs
    // to someone else and must survive to the end of the test.
    const std::string stale = out() + ".part-kob-abc123";
    const std::string users = out() + ".part"; // not one of ours
    write_all(stale, "killed");
    write_all(users, "a download");
    // Constructing an Output_file is what clears away stale temporary files. The optional lets the
    // test destroy this one before the end of the scope.
    std::optional<Output_file> live(std::in_place, out());
    live->write("live", 4);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(users));
    const std::string live_part = live->temp_path();
    // Constructed while the first is still open, so its own clearing has to spare the other's
    // temporary file. No out.wav exists yet, which is why the one committed next counts as newly
    // taken.
    Output_file second(path("out.wav").string());
    EXPECT_TRUE(fs::exists(live_part)) << "a live run's temporary file was removed";
    live->commit();
    // The destructor runs after a commit here and must leave the finished file in place.
    live.reset();
    EXPECT_EQ(read_all(out()), "live") << "a live run's file was removed";
    // The live one took the name meanwhile: the second's gets a number.
    second.write("second", 6);
    EXPECT_THROW(second.commit(), Output_file_error);
    EXPECT_EQ(read_all(path("out-2.wav")), "second");
    EXPECT_EQ(names(), (std::vector<std::string>{"out-2.wav", "out.wav", "out.wav.part"}));
}

TEST_F(Output_file_test, AReadOnlyFileIsRefused) {
    write_all(out(), "keep");
    fs::permissions(out(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // The refusal comes from the constructor, before anything is recorded, and the names checked
    // below show that no temporary file stays behind.
    EXPECT_THROW(Output_file{out()}, Output_file_error);
    EXPECT_EQ(read_all(out()), "keep");
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
}

TEST_F(Output_file_test, ADirectoryIsRefused) {
    fs::create_directory(out());
    EXPECT_THROW(Output_file{out()}, Output_file_error);
    // A missing parent directory is an error as well; the constructor does not create it.
    EXPECT_THROW(Output_file{path("missing/out.wav").string()}, Output_file_error);
}

} // namespace
