/*
 * Checks how SDL key presses and typed text are split between the window host and the emulated PC
 * keyboard. A press is looked up twice: once for a host action, once for a PC character and scan
 * code. Printable characters take a separate path, from UTF-8 text to PC keys, so a plain press of
 * such a key must give nothing. The tests are tables of constants and need no window or display.
 */
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "platform/hosts/window/window_keys.h"

using namespace platform::hosts;

namespace {

// The modifiers matter as much as the key: Return with either Alt is a host action, while Return
// alone or with Ctrl is not.
TEST(WindowKeys, HostKeysAreKeptByTheHost) {
    const struct {
        SDL_Keycode key;
        Uint16 mod;
        Host_action action;
    } cases[] = {
        {SDLK_F11, KMOD_NONE, Host_action::toggle_fullscreen},
        {SDLK_RETURN, KMOD_LALT, Host_action::toggle_fullscreen},
        {SDLK_KP_ENTER, KMOD_RALT, Host_action::toggle_fullscreen},
        {SDLK_PAUSE, KMOD_NONE, Host_action::toggle_pause},
        {SDLK_F12, KMOD_NONE, Host_action::screenshot},
        {SDLK_RETURN, KMOD_NONE, Host_action::none},
        {SDLK_RETURN, KMOD_LCTRL, Host_action::none},
        {SDLK_ESCAPE, KMOD_NONE, Host_action::none},
        {SDLK_F10, KMOD_NONE, Host_action::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_action_for(c.key, c.mod), c.action) << SDL_GetKeyName(c.key);
        // A key the host acts on must not reach the program too, so both lookups are checked on
        // the same row.
        if (c.action != Host_action::none) {
            EXPECT_FALSE(pc_key_for(c.key, c.mod)) << "host key passed on: " << SDL_GetKeyName(c.key);
        }
    }
}

// Ctrl with a letter gives the letter's place in the alphabet but keeps its key's scan code:
// Ctrl+C is 3 with 0x2E. Adding Alt to Ctrl gives no key.
TEST(WindowKeys, KeysWithoutTextGiveThePcCodes) {
    const struct {
        SDL_Keycode key;
        Uint16 mod;
        int code, scan; // -1: no key
    } cases[] = {
        {SDLK_ESCAPE, KMOD_NONE, 27, 0x01},
        {SDLK_RETURN, KMOD_NONE, 13, 0x1C},
        {SDLK_KP_ENTER, KMOD_NONE, 13, 0x1C},
        {SDLK_BACKSPACE, KMOD_NONE, 8, 0x0E},
        {SDLK_TAB, KMOD_NONE, 9, 0x0F},
        {SDLK_UP, KMOD_NONE, 0, 0x48},
        {SDLK_DOWN, KMOD_NONE, 0, 0x50},
        {SDLK_LEFT, KMOD_NONE, 0, 0x4B},
        {SDLK_RIGHT, KMOD_NONE, 0, 0x4D},
        {SDLK_HOME, KMOD_NONE, 0, 0x47},
        {SDLK_END, KMOD_NONE, 0, 0x4F},
        {SDLK_PAGEUP, KMOD_NONE, 0, 0x49},
        {SDLK_PAGEDOWN, KMOD_NONE, 0, 0x51},
        {SDLK_INSERT, KMOD_NONE, 0, 0x52},
        {SDLK_DELETE, KMOD_NONE, 0, 0x53},
        {SDLK_F1, KMOD_NONE, 0, 0x3B},
        {SDLK_F10, KMOD_NONE, 0, 0x44},
        {SDLK_a, KMOD_LCTRL, 1, 0x1E},
        {SDLK_c, KMOD_RCTRL, 3, 0x2E},
        {SDLK_z, KMOD_LCTRL, 26, 0x2C},
        // Typed characters come as text, not from the key press.
        {SDLK_a, KMOD_NONE, -1, 0},
        {SDLK_SPACE, KMOD_NONE, -1, 0},
        {SDLK_1, KMOD_LSHIFT, -1, 0},
        {SDLK_a, KMOD_LCTRL | KMOD_LALT, -1, 0},
        {SDLK_LSHIFT, KMOD_LSHIFT, -1, 0},
    };
    for (const auto& c : cases) {
        const auto key = pc_key_for(c.key, c.mod);
        if (c.code < 0) {
            EXPECT_FALSE(key) << SDL_GetKeyName(c.key);
            // The row's scan of 0 is only a filler here, and there is no key to read it from.
            continue;
        }
        // Must stop the test on failure, since the next lines dereference the result.
        ASSERT_TRUE(key) << SDL_GetKeyName(c.key);
        EXPECT_EQ(key->code, c.code) << SDL_GetKeyName(c.key);
        EXPECT_EQ(key->scan, c.scan) << SDL_GetKeyName(c.key);
    }
}

TEST(WindowKeys, TypedTextGivesOneKeyPerAsciiCharacter) {
    const auto keys = pc_keys_for_text("aZ 1~");
    // Fatal because the loop runs to keys.size() and indexes arrays of five.
    ASSERT_EQ(keys.size(), 5u);
    const int codes[] = {'a', 'Z', ' ', '1', '~'};
    // The scan code names the physical key whatever the case: 'Z' has the same 0x2C as Ctrl+Z
    // above.
    const int scans[] = {0x1E, 0x2C, 0x39, 0x02, 0x29};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].code, codes[i]);
        EXPECT_EQ(keys[i].scan, scans[i]);
    }
    EXPECT_TRUE(pc_keys_for_text("\xc3\xa9").empty()); // "é": no ASCII character
    // The three bytes between x and y are one non-ASCII character; it is dropped without ending
    // the scan, leaving two keys.
    EXPECT_EQ(pc_keys_for_text("x\xe2\x82\xacy").size(), 2u);
}

} // namespace
