// The Windows host's keys: the ones it keeps, and the PC codes of the others.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/hosts/win32/win32_keys.h"

using namespace platform::hosts;

namespace {

TEST(Win32Keys, HostKeysAreKeptByTheHost) {
    const struct {
        // The virtual key is followed by the Ctrl and Alt flags, which are false when left out.
        // Enter therefore appears three times: only with Alt does it switch to the full screen,
        // while alone or with Ctrl it is not the host's.
        Win32_key_press press;
        Win32_action action;
    } cases[] = {
        {{VK_F11}, Win32_action::toggle_fullscreen}, {{VK_RETURN, false, true}, Win32_action::toggle_fullscreen},
        {{VK_PAUSE}, Win32_action::toggle_pause},    {{VK_F12}, Win32_action::screenshot},
        {{VK_RETURN}, Win32_action::none},           {{VK_RETURN, true, false}, Win32_action::none},
        {{VK_ESCAPE}, Win32_action::none},           {{VK_F10}, Win32_action::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press.virtual_key);
        EXPECT_EQ(win32_action_for(c.press), c.action);
        // A key the host acts on must not reach the program as well. Rows with no host action are
        // not checked further here, because keys such as Escape and F10 do have PC codes.
        if (c.action != Win32_action::none) {
            EXPECT_FALSE(win32_pc_key_for(c.press)) << "host key passed on";
        }
    }
}

TEST(Win32Keys, KeysWithoutTextGiveThePcCodes) {
    const struct {
        Win32_key_press press;
        // Code 0 cannot mark a missing key, since it is the proper code of keys without a
        // character: F1 is 0 with scan code 0x3B.
        int code, scan; // -1: no key
    } cases[] = {
        {{VK_ESCAPE}, 27, 0x01},
        {{VK_RETURN}, 13, 0x1C},
        {{VK_BACK}, 8, 0x0E},
        {{VK_TAB}, 9, 0x0F},
        {{VK_F1}, 0, 0x3B},
        {{VK_F10}, 0, 0x44},
        {{VK_F10, false, true}, 0, 0x44}, // comes as a system key
        {{VK_UP}, 0, 0x48},
        {{VK_LEFT}, 0, 0x4B},
        {{VK_PRIOR}, 0, 0x49},
        {{VK_NEXT}, 0, 0x51},
        {{VK_HOME}, 0, 0x47},
        {{VK_END}, 0, 0x4F},
        {{VK_INSERT}, 0, 0x52},
        {{VK_DELETE}, 0, 0x53},
        {{'C', true, false}, 3, 0x2E},  // Ctrl+C
        {{'Z', true, false}, 26, 0x2C}, // Ctrl+Z
        {{'C'}, -1, -1},                // a letter comes as a character
        {{'C', true, true}, -1, -1},    // Ctrl+Alt+C (AltGr) types text, if anything
        {{VK_F4, false, true}, -1, -1}, // Alt+F4 closes the window
        {{VK_SHIFT}, -1, -1},
    };
    // Ctrl with a letter gives a control code, C being 3 and Z being 26, but Ctrl and Alt together
    // must give no key, or AltGr text would arrive as a control code too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press.virtual_key);
        const auto key = win32_pc_key_for(c.press);
        if (c.code < 0) {
            EXPECT_FALSE(key);
            continue;
        }
        // The result is an optional and is dereferenced below, so an empty one has to end the test
        // here.
        ASSERT_TRUE(key);
        EXPECT_EQ(key->code, c.code);
        EXPECT_EQ(key->scan, c.scan);
    }
}

TEST(Win32Keys, PrintableCharactersGiveTheirCodesAndScanCodes) {
    const struct {
        // Takes the character that Windows made of the key press, so the layout and Shift are
        // already applied. Upper and lower case keep their own codes but share the scan code of
        // the one key: a and A are both 0x1E.
        unsigned character;
        int code, scan; // -1: no key
    } cases[] = {
        {'a', 'a', 0x1E}, {'A', 'A', 0x1E}, {' ', ' ', 0x39},
        {'~', '~', 0x29}, {'1', '1', 0x02}, {0x1B, -1, -1}, // ESC's character: it came as a key press
        {0x03, -1, -1},                                     // Ctrl+C's
        {0x7F, -1, -1},   {0xE9, -1, -1},                   // no PC key here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        const auto key = win32_pc_key_for_char(c.character);
        // Control characters must give no key here. Escape and Ctrl+C already gave theirs as key
        // presses, and a second result would enter them twice.
        if (c.code < 0) {
            EXPECT_FALSE(key);
            continue;
        }
        ASSERT_TRUE(key);
        EXPECT_EQ(key->code, c.code);
        EXPECT_EQ(key->scan, c.scan);
    }
}

} // namespace
