// The command-line forms by which XScreenSaver starts KOB as a hack, and
// the window ids they give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hosts/screensaver/screensaver_args.h"

using namespace platform::hosts;

namespace {

// A null xscreensaver_window stands for an unset variable. The expected result has three meanings:
// nullopt leaves the line to KOB's own parsing, 0 is the root window, and another number is the id
// of a window.
struct Args_case {
    std::vector<const char*> args; // after the program name
    const char* xscreensaver_window;
    std::optional<unsigned long> window; // none: KOB's own command line
};

TEST(ScreensaverArgs, OnlyTheScreenSaverFormsSelectAWindow) {
    // A valid id after the option beats the environment's value, so 4194311 wins over 0x99, and
    // the last of several ids wins. The environment counts only beside a root option: alone it
    // gives nullopt, and with --root a value that is no id, such as junk, falls back to 0. One
    // foreign word like NOINFO makes the whole line KOB's own.
    const Args_case cases[] = {
        {{"--root"}, nullptr, 0UL},
        {{"-root"}, nullptr, 0UL},
        {{"--root"}, "0x1a00003", 0x1a00003UL},
        {{"--root"}, "27262979", 27262979UL},
        {{"-root"}, "0X2C", 0x2CUL},
        {{"--root"}, "junk", 0UL},
        {{"--root"}, "", 0UL},
        {{"--window-id", "0x400007"}, nullptr, 0x400007UL},
        {{"-window-id", "4194311"}, "0x99", 4194311UL},
        {{"--root", "--window-id", "0x400007"}, "0x99", 0x400007UL},
        {{"--window-id", "0x1", "-window-id", "0x2"}, nullptr, 0x2UL},
        {{}, "0x400007", std::nullopt},
        {{"NOINFO"}, "0x400007", std::nullopt},
        {{"--root", "NOINFO"}, nullptr, std::nullopt},
        {{"--window-id"}, nullptr, std::nullopt},
        {{"--window-id", "0x"}, nullptr, std::nullopt},
        {{"--window-id", "12ab"}, nullptr, std::nullopt},
        {{"--window-id", "-5"}, nullptr, std::nullopt},
        {{"--window-id", "0"}, nullptr, std::nullopt},
        {{"--window-id=0x400007"}, nullptr, std::nullopt},
        {{"---root"}, nullptr, std::nullopt},
        {{"--ROOT"}, nullptr, std::nullopt},
        {{"root"}, nullptr, std::nullopt},
    };
    for (const Args_case& c : cases) {
        // No null follows the last argument here, so screensaver_window has to keep to the count
        // it is given.
        std::vector<const char*> argv{"kob"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* a : argv) shown += std::string(a) + " ";
        shown += c.xscreensaver_window ? std::string("XSCREENSAVER_WINDOW=") + c.xscreensaver_window : "";
        EXPECT_EQ(screensaver_window(static_cast<int>(argv.size()), argv.data(), c.xscreensaver_window), c.window)
            << shown;
    }
}

TEST(ScreensaverArgs, WindowIdsAreHexadecimalOrDecimal) {
    // The upper bound is 0x1FFFFFFF, which is 536870911 or 29 bits; one more is refused in either
    // base. Leading zeros do not mean octal, so 0010 reads as 10. A written 0 is no id, although
    // screensaver_window returns 0 for the root window.
    const std::pair<const char*, std::optional<unsigned long>> cases[] = {
        {"0x1a00003", 0x1a00003UL},
        {"0XABCDEF", 0xABCDEFUL},
        {"123", 123UL},
        {"0010", 10UL},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {" 12", std::nullopt},
        {"+12", std::nullopt},
        {"12 ", std::nullopt},
        {"0x-1", std::nullopt},
        {"0", std::nullopt},
        {"0x0", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0x1FFFFFFF", 0x1FFFFFFFUL},
        {"536870911", 536870911UL},
        {"0x20000000", std::nullopt},
        {"0x10000050d", std::nullopt},
        {"536870912", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(parse_x_window_id(text), id) << '"' << text << '"';
    EXPECT_EQ(parse_x_window_id(nullptr), std::nullopt);
}

TEST(ScreensaverArgs, AWindowIdBeyondTwentyNineBitsIsRefusedNotTruncated) {
    // Cut to 32 bits, 0x10000050d would become 0x50d and name some other window. Such an id must
    // raise Screensaver_args_error, unlike a malformed one such as 12ab, which only makes
    // screensaver_window return nullopt.
    for (const char* id : {"0x10000050d", "536870912", "99999999999999999999"}) {
        const char* argv[] = {"kob", "--window-id", id};
        try {
            screensaver_window(3, argv, nullptr);
            ADD_FAILURE() << id << " was accepted";
        } catch (const Screensaver_args_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(id), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    // The environment's value is no command line: one out of range is ignored like any other junk.
    const char* argv[] = {"kob", "--root"};
    EXPECT_EQ(screensaver_window(2, argv, "0x10000050d"), 0UL);
}

// The window reaches the window host through the settings the program
// gives run_program; the root window (0) is a window too, not "none".
TEST(ScreensaverArgs, TheWindowGoesToTheWindowHostThroughTheGivenSettings) {
    for (const unsigned long id : {0UL, 0x1a00003UL, 0x1FFFFFFFUL}) {
        platform::pc::Settings settings;
        for (const Given_setting& g : screensaver_settings(id)) settings.set(g.name, g.value);
        EXPECT_EQ(settings.text("KOB_HOST"), "window");
        EXPECT_EQ(screensaver_x_window(settings), id);
    }
    platform::pc::Settings plain;
    plain.set("KOB_HOST", "window");
    // The window host chosen without an id must stay distinct from id 0, or an ordinary start
    // would be taken for drawing on the root window.
    EXPECT_EQ(screensaver_x_window(plain), std::nullopt);
}

} // namespace
