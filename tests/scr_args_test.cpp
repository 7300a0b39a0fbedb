// The command line by which Windows starts a screen saver, and the
// refusals of every other one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/screensaver/scr_args.h"

using namespace platform::hosts;
using Kind = Scr_command::Kind;

namespace {

// Takes the list by copy so that the program name can go in front, as in argv; an empty list
// therefore gives a count of 1. There is no closing null pointer, so the count alone marks the
// end.
Scr_command parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kob.scr");
    return parse_scr_args(static_cast<int>(args.size()), args.data());
}

std::string shown(const std::vector<const char*>& args) {
    std::string text;
    for (const char* a : args) text += std::string("[") + a + "]";
    return text;
}

// The window handle may follow a colon or stand as its own argument. /p needs one, while /c
// without one gives 0. The 20-digit handle is 2^64 - 1, the largest a 64-bit number holds.
TEST(ScrArgs, WindowsFormsInAnyCase) {
    const struct {
        std::vector<const char*> args;
        Scr_command command;
    } cases[] = {
        {{}, {Kind::configure, 0}},
        {{"/s"}, {Kind::show, 0}},
        {{"/S"}, {Kind::show, 0}},
        {{"-s"}, {Kind::show, 0}},
        {{"/p", "1234"}, {Kind::preview, 1234}},
        {{"/P", "1234"}, {Kind::preview, 1234}},
        {{"/p:1234"}, {Kind::preview, 1234}},
        {{"/P:66322"}, {Kind::preview, 66322}},
        {{"/p", "18446744073709551615"}, {Kind::preview, 18446744073709551615ULL}},
        {{"/c"}, {Kind::configure, 0}},
        {{"/C"}, {Kind::configure, 0}},
        {{"/c:4321"}, {Kind::configure, 4321}},
        {{"/C:4321"}, {Kind::configure, 4321}},
        {{"/c", "4321"}, {Kind::configure, 4321}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.args), c.command) << shown(c.args);
}

// The 20-digit value here is 2^64, one past the largest accepted handle, and must be refused
// rather than wrap to 0. "/p:12" with "34" gives two handles, and /s takes none.
TEST(ScrArgs, AnythingElseIsRefusedInOneLine) {
    const std::vector<const char*> cases[] = {
        {""},
        {"s"},
        {"/"},
        {"/x"},
        {"/ss"},
        {"/s:12"},
        {"/s", "12"},
        {"/p"},
        {"/p:"},
        {"/p", "0"},
        {"/p", "-12"},
        {"/p", "+12"},
        {"/p", " 12"},
        {"/p", "12x"},
        {"/p", "0x1a"},
        {"/p", "18446744073709551616"},
        {"/p:12", "34"},
        {"/p", "12", "34"},
        {"/c:"},
        {"/c:abc"},
        {"/c=12"},
        {"/c", "12", "x"},
        {"NOINFO"},
        {"--root"},
    };
    for (const auto& args : cases) {
        try {
            const Scr_command command = parse(args);
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << shown(args) << " was taken as kind " << static_cast<int>(command.kind);
        } catch (const Scr_args_error& e) {
            const std::string what = e.what();
            EXPECT_FALSE(what.empty()) << shown(args);
            EXPECT_EQ(what.find('\n'), std::string::npos) << shown(args) << ": " << what;
        }
    }
}

TEST(ScrArgs, RefusalNamesWhatWasGivenAndWhatIsExpected) {
    try {
        parse({"/x", "7"});
        FAIL() << "accepted";
    } catch (const Scr_args_error& e) {
        // The arguments are quoted joined by a space, without the program name.
        EXPECT_EQ(std::string(e.what()),
                  "the command line \"/x 7\" is not valid: expected /s, /p HWND, /c or no argument");
    }
    try {
        parse({"/p:12ab"});
        FAIL() << "accepted";
    } catch (const Scr_args_error& e) {
        // Once /p is recognised, the message quotes only the handle text, not the whole command
        // line.
        EXPECT_EQ(std::string(e.what()), "/p \"12ab\" is not a window handle (a decimal number, not 0)");
    }
}

} // namespace
