/*
 * Checks the mapping from a browser key event to what the web host does with it: pass a key to the
 * machine, act on it itself, or leave it alone. One table holds the event's key name and modifiers
 * next to the expected result, and one loop runs every row through web_key_for.
 */
#include <gtest/gtest.h>

#include "platform/hosts/web/web_keys.h"

using namespace platform::hosts;

TEST(Web_keys, KeyPressesAsThePcSeesThem) {
    struct Case {
        const char* key;
        bool ctrl, alt, meta;
        Web_key_action action;
        // Keys that type no character have code 0 and are told apart by the scan code alone, as F1
        // by 0x3B. With Ctrl held, a letter gives its place in the alphabet whatever its case: c
        // gives 3 and Z gives 26.
        int code, scan;
    };
    const Case cases[] = {
        {"a", false, false, false, Web_key_action::to_machine, 'a', 0x1E},
        {"X", false, false, false, Web_key_action::to_machine, 'X', 0x2D},
        {" ", false, false, false, Web_key_action::to_machine, ' ', 0x39},
        {"7", false, false, false, Web_key_action::to_machine, '7', 0x08},
        {"~", false, false, false, Web_key_action::to_machine, '~', 0x29},
        {"Escape", false, false, false, Web_key_action::to_machine, 27, 0x01},
        {"Enter", false, false, false, Web_key_action::to_machine, 13, 0x1C},
        {"Backspace", false, false, false, Web_key_action::to_machine, 8, 0x0E},
        {"Tab", false, false, false, Web_key_action::to_machine, 9, 0x0F},
        {"F1", false, false, false, Web_key_action::to_machine, 0, 0x3B},
        {"F10", false, false, false, Web_key_action::to_machine, 0, 0x44},
        {"ArrowUp", false, false, false, Web_key_action::to_machine, 0, 0x48},
        {"Delete", false, false, false, Web_key_action::to_machine, 0, 0x53},
        {"c", true, false, false, Web_key_action::to_machine, 3, 0x2E},  // Ctrl+C
        {"Z", true, false, false, Web_key_action::to_machine, 26, 0x2C}, // Ctrl+Shift+Z
        {"@", true, true, false, Web_key_action::to_machine, '@', 0x03}, // AltGr+Q on a German layout
        {"F11", false, false, false, Web_key_action::toggle_fullscreen, 0, 0},
        {"Enter", false, true, false, Web_key_action::toggle_fullscreen, 0, 0},
        {"Pause", false, false, false, Web_key_action::toggle_pause, 0, 0},
        {"F12", false, false, false, Web_key_action::none, 0, 0}, // the browser's
        {"r", false, false, true, Web_key_action::none, 0, 0},    // Meta+R: the browser's
        {"1", true, false, false, Web_key_action::none, 0, 0},    // Ctrl+digit types nothing on the PC
        {"Shift", false, false, false, Web_key_action::none, 0, 0},
        {"\xC3\xA4", false, false, false, Web_key_action::none, 0, 0}, // a-umlaut: no PC key here
        {"Dead", false, false, false, Web_key_action::none, 0, 0},
    };
    for (const Case& c : cases) {
        const Web_key k = web_key_for(c.key, c.ctrl, c.alt, c.meta);
        EXPECT_EQ(k.action, c.action) << c.key;
        // Code and scan are compared only for keys that go to the machine. The zeros in the other
        // rows just fill the table and say nothing about what web_key_for leaves in those fields.
        if (c.action != Web_key_action::to_machine) continue;
        EXPECT_EQ(k.key.code, c.code) << c.key;
        EXPECT_EQ(k.key.scan, c.scan) << c.key;
    }
}
