// What `cmake --install` puts into a prefix beside the programs: the man
// pages and the README, the icons, the desktop entries naming the installed
// programs, and the AppStream metainfo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "text_file.h"

namespace {

namespace fs = std::filesystem;

using test_files::read_file;

// The line of `text` that starts with `key`, without the key.
std::string value_of(const std::string& text, const std::string& key) {
    // The newline in front ties the key to the start of a line, so "Exec=" does not match inside
    // "TryExec=". A key on the very first line is not found; in a desktop entry that line is the
    // group header.
    const std::size_t start = text.find("\n" + key);
    if (start == std::string::npos) return "(no " + key + ")";
    const std::size_t from = start + 1 + key.size();
    // If the last line has no newline, find returns npos and the count is still huge, which substr
    // cuts to the end of the text.
    return text.substr(from, text.find('\n', from) - from);
}

// The name goes into the shell command unquoted, so pass plain program names only. The shell's
// status is 0 when it finds the command.
bool have_tool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Single quotes keep the shell from splitting at spaces or expanding "$1". The path must hold no
// single quote itself, since that would end the quoting.
std::string quoted(const fs::path& path) {
    std::string q = "'";
    q += path.string();
    q += '\'';
    return q;
}

// The defaults double as the answer for a file that is not a PNG.
struct Png_size {
    bool is_png = false;
    unsigned width = 0;
    unsigned height = 0;
};

// The signature and the IHDR chunk's width and height (big-endian).
Png_size png_size(const fs::path& path) {
    const std::string bytes = read_file(path);
    const std::string signature = "\x89PNG\r\n\x1a\n";
    Png_size size;
    // The 24 bytes are the signature (8), the chunk length (4), its type (4), the width (4) and
    // the height (4). The length is tested first, so the later compares and be32 stay inside the
    // string.
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return size;
    const auto be32 = [&bytes](std::size_t at) {
        unsigned v = 0;
        // Without the cast a byte of 0x80 or more could be sign-extended and overwrite the higher
        // bits. Bytes 00 00 01 00 give 256.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {true, be32(16), be32(20)};
}

class Install : public testing::Test {
protected:
    // Installs the build into a new prefix below the test's temporary folder.
    fs::path install(const std::string& name) {
        // The process id keeps test processes running at the same time apart, and the name
        // separates installs within one process.
        const fs::path prefix = fs::path(testing::TempDir()) / ("install_test_" + std::to_string(::getpid())) / name;
        // Files left from an earlier run could otherwise satisfy a check that this install should
        // fail.
        fs::remove_all(prefix);
        const std::string command =
            "cmake --install " + quoted(KOB_BINARY_DIR) + " --prefix " + quoted(prefix) + " >/dev/null";
        // ASSERT_EQ needs a function returning void, so a failed install is recorded here and the
        // caller still goes on with the prefix.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return prefix;
    }
    // Removes the folder of the whole process, not just one prefix, and runs after a failed test
    // too.
    void TearDown() override {
        fs::remove_all(fs::path(testing::TempDir()) / ("install_test_" + std::to_string(::getpid())));
    }
};

constexpr std::array<const char*, 2> programs = {"kob", "kob2"};

} // namespace

// The man pages and the README that --help names, as they are in the source.
TEST_F(Install, TheManPagesAndTheReadme) {
    const fs::path prefix = install("docs");
    for (const char* program : programs)
        EXPECT_EQ(read_file(prefix / "share/man/man6" / (std::string(program) + ".6")),
                  read_file(fs::path(KOB_SOURCE_DIR) / "dist" / (std::string(program) + ".6")))
            << program;
    // The emptiness check matters because two empty texts would pass the comparison below it.
    const std::string readme = read_file(prefix / "share/doc/kob/README.md");
    EXPECT_FALSE(readme.empty()) << "no README in share/doc/kob";
    EXPECT_EQ(readme, read_file(fs::path(KOB_SOURCE_DIR) / "README.md"));
}

TEST_F(Install, IconsInEveryHicolorSize) {
    const fs::path prefix = install("icons");
    for (const char* program : programs)
        for (const unsigned size : {16U, 32U, 48U, 64U, 128U, 256U}) {
            const std::string n = std::to_string(size);
            const fs::path icon =
                prefix / "share/icons/hicolor" / (n + "x" + n) / "apps" / (std::string(program) + ".png");
            const Png_size png = png_size(icon);
            EXPECT_TRUE(png.is_png) << icon;
            EXPECT_EQ(png.width, size) << icon;
            EXPECT_EQ(png.height, size) << icon;
        }
}

TEST_F(Install, DesktopEntriesNameTheInstalledProgramAndItsIcon) {
    const fs::path prefix = install("plain");
    for (const char* program : programs) {
        const std::string entry = read_file(prefix / "share/applications" / (std::string(program) + ".desktop"));
        // This prefix is expected to need no quoting, so the value is the bare absolute path. It
        // relies on a temporary folder without spaces or reserved characters.
        EXPECT_EQ(value_of(entry, "Exec="), (prefix / "bin" / program).string());
        // An icon theme name, without folder or extension, which desktops look up among the
        // hicolor icons.
        EXPECT_EQ(value_of(entry, "Icon="), program);
        EXPECT_TRUE(
            fs::exists(prefix / "share/metainfo" / ("io.github.kob_demos." + std::string(program) + ".metainfo.xml")));
    }
}

TEST_F(Install, DesktopEntryQuotesAPathWithSpacesAndReservedCharacters) {
    // The name holds a space and a "$", and install() passes both through the shell unchanged.
    const fs::path prefix = install("my games $1");
    const std::string entry = read_file(prefix / "share/applications/kob.desktop");
    // Quoted, "$" escaped inside the quotes, and that backslash escaped
    // again as the entry's string escape.
    std::string expected = "\"";
    expected += (prefix / "bin/kob").string();
    expected += '"';
    // The literal is two backslashes and a "$", so ".../my games $1/bin/kob" becomes ".../my games
    // \\$1/bin/kob" between the double quotes. Only the first "$" is replaced, so the temporary
    // folder's path must not contain one.
    expected.replace(expected.find('$'), 1, "\\\\$");
    EXPECT_EQ(value_of(entry, "Exec="), expected);
    // The comparison above works without the tool, so its absence drops only this extra check and
    // does not skip the test.
    if (have_tool("desktop-file-validate")) {
        const std::string command = "desktop-file-validate " + quoted(prefix / "share/applications/kob.desktop");
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
}

TEST_F(Install, DesktopEntriesAndMetainfoPassTheirValidators) {
    // Decided before installing, and one missing tool skips the checks of both.
    if (!have_tool("desktop-file-validate") || !have_tool("appstreamcli"))
        GTEST_SKIP() << "desktop-file-validate or appstreamcli is not installed";
    const fs::path prefix = install("validated");
    for (const char* program : programs) {
        const std::string desktop =
            "desktop-file-validate " + quoted(prefix / "share/applications" / (std::string(program) + ".desktop"));
        EXPECT_EQ(std::system(desktop.c_str()), 0) << desktop;
        const std::string metainfo =
            "appstreamcli validate --no-net --pedantic " +
            quoted(prefix / "share/metainfo" / ("io.github.kob_demos." + std::string(program) + ".metainfo.xml")) +
            " >/dev/null";
        EXPECT_EQ(std::system(metainfo.c_str()), 0) << metainfo;
    }
}
