/*
 * Checks the trace writer from two sides: the bytes it puts in the file, and which existing file
 * it agrees to replace. The first test sends combinations of times, integers and doubles through
 * Trace and compares the closed file with text built by snprintf. The second takes one path
 * through a sequence of states, where each block relies on the contents and permissions the block
 * before it left.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/pc/trace.h"

using namespace platform::pc;

namespace {

// What printf makes of a line's numbers, the trace's format from the start.
std::string printf_line(std::int64_t t_ns, std::int64_t whole, double fraction) {
    // The longest number is 1e300, which "%.3f" writes as 301 digits plus ".000"; 512 bytes hold
    // that and the rest of the line.
    char buf[512];
    // Division and remainder both truncate toward zero, so a negative time carries its sign into
    // the digits after the point: 1001 gives 1.001, but -1500 gives -1.-500 and -1 gives 0.-01.
    // The trace is held to the same text.
    std::snprintf(buf, sizeof buf, "{\"t_us\":%" PRId64 ".%03d,\"event\":\"e\",\"n\":%" PRId64 ",\"x\":%.3f}\n",
                  t_ns / 1000, static_cast<int>(t_ns % 1000), whole, fraction);
    return buf;
}

} // namespace

TEST(Trace, NumbersAreWrittenAsPrintfWritesThem) {
    const std::int64_t times[] = {0, 1, 999, 1000, 1001, 30'000'123, 123'456'789'012, -1, -1500};
    // The smallest 64-bit value has no positive counterpart, so code that negates before writing
    // digits would overflow on it.
    const std::int64_t wholes[] = {
        0, 7, -7, 1234567890123, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    // Mostly values near a tie in the third decimal, where the exact binary value decides the
    // rounding, or where rounding up would carry through all the digits, as in 29999.9995. -0.0
    // has to keep its sign and print as -0.000.
    const double fractions[] = {0.0,        -0.0,   0.0005,     0.0015,   0.0025, 2.5e-4,  1.0 / 3.0, -2.0 / 3.0,
                                29999.9995, 1e-300, 123456.789, 1e17 + 1, 9.9995, -9.9995, 1e300};
    const auto path = std::filesystem::temp_directory_path() / ("trace_test_" + std::to_string(::getpid()) + ".jsonl");
    std::string expected;
    {
        Trace trace(path.string());
        for (const std::int64_t t : times)
            for (const std::int64_t n : wholes)
                for (const double x : fractions) {
                    trace.write(Trace_line(t, "e").field("n", n).field("x", x));
                    expected += printf_line(t, n, x);
                }
        trace.close();
        ASSERT_FALSE(trace.failed()) << trace.error();
    }
    std::stringstream written;
    {
        std::ifstream in(path, std::ios::binary);
        written << in.rdbuf();
    } // closed first: Windows removes no file that is open
    std::filesystem::remove(path);
    EXPECT_EQ(written.str(), expected);
}

// The trace replaces only the file that was at its name when it was set
// up, and never a read-only one: one that took the name since, or one
// that is read-only, is left as it is and the trace fails with one line.
TEST(Trace, ReplacesOnlyTheWritableFileThatWasThereAtTheStart) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() / ("trace_test_replace_" + std::to_string(::getpid()) + ".jsonl");
    const auto contents = [&path] {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // The path must be free when the first trace is set up; remove does nothing if there is no
    // such file.
    fs::remove(path);
    {
        Trace came_later(path.string());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the trace makes its first write.
        std::ofstream(path) << "came later";
        came_later.write(Trace_line(0, "e"));
        EXPECT_NE(came_later.error().find("another file took that name"), std::string::npos) << came_later.error();
    }
    EXPECT_EQ(contents(), "came later");
    {
        Trace not_replacing(path.string(), false);
        not_replacing.write(Trace_line(0, "e"));
        EXPECT_TRUE(not_replacing.failed());
    }
    EXPECT_EQ(contents(), "came later");
    fs::permissions(path, fs::perms::owner_read);
    {
        Trace read_only(path.string());
        read_only.write(Trace_line(0, "e"));
        EXPECT_NE(read_only.error().find("read-only"), std::string::npos) << read_only.error();
        EXPECT_EQ(read_only.error().find('\n'), std::string::npos);
    }
    EXPECT_EQ(contents(), "came later");
    // Write permission comes back so that the last trace finds a file it may replace.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    {
        Trace replacing(path.string());
        replacing.write(Trace_line(0, "e"));
        replacing.close();
        EXPECT_FALSE(replacing.failed()) << replacing.error();
    }
    EXPECT_EQ(contents(), "{\"t_us\":0.000,\"event\":\"e\"}\n");
    fs::remove(path);
}
