// The one table of named PC keys, and the scan codes of the characters.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "platform/pc/pc_keys.h"

using namespace platform::pc;

namespace {

// The keyboard values the tests expect, written out apart from the table under test so that a
// changed entry there shows up as a mismatch. A code of 0 marks a key that types no character and
// is known by its scan code alone.
struct Expected_key {
    const char* name;
    byte code;
    byte scan;
};

// Scan code set 1 of the PC/AT keyboard as the BIOS reports it.
constexpr Expected_key pc_keyboard[] = {
    {"ESC", 27, 0x01}, {"ENTER", 13, 0x1C}, {"BACKSPACE", 8, 0x0E}, {"TAB", 9, 0x0F},  {"SPACE", ' ', 0x39},
    {"F1", 0, 0x3B},   {"F2", 0, 0x3C},     {"F3", 0, 0x3D},        {"F4", 0, 0x3E},   {"F5", 0, 0x3F},
    {"F6", 0, 0x40},   {"F7", 0, 0x41},     {"F8", 0, 0x42},        {"F9", 0, 0x43},   {"F10", 0, 0x44},
    {"F11", 0, 0x85},  {"F12", 0, 0x86},    {"HOME", 0, 0x47},      {"UP", 0, 0x48},   {"PGUP", 0, 0x49},
    {"LEFT", 0, 0x4B}, {"RIGHT", 0, 0x4D},  {"END", 0, 0x4F},       {"DOWN", 0, 0x50}, {"PGDN", 0, 0x51},
    {"INS", 0, 0x52},  {"DEL", 0, 0x53},    {"SHIFT+TAB", 0, 0x0F},
};

} // namespace

TEST(Pc_keys, EveryNamedKeyHasThePcCodesAndRoundTripsByName) {
    // The loop below looks up only the expected names, so an extra entry in the table would show
    // up only in this size check.
    ASSERT_EQ(pc_key_table().size(), std::size(pc_keyboard));
    for (const Expected_key& want : pc_keyboard) {
        const std::optional<Pc_key> id = pc_key_named(want.name);
        // Stops the test here, since an empty optional must not be dereferenced below.
        ASSERT_TRUE(id) << want.name;
        EXPECT_EQ(pc_key_name(*id), want.name);
        const Key key = pc_key(*id);
        EXPECT_EQ(key.code, want.code) << want.name;
        EXPECT_EQ(key.scan, want.scan) << want.name;
    }
    // Neither half identifies a key: F1 and F2 share code 0, while TAB (9, 0x0F) and SHIFT+TAB (0,
    // 0x0F) share a scan code. Only the pair has to be unique.
    std::set<std::pair<byte, byte>> codes;
    for (const Pc_key_entry& e : pc_key_table()) {
        EXPECT_EQ(pc_key_named(e.name), e.id) << e.name;
        EXPECT_TRUE(codes.insert({e.key.code, e.key.scan}).second) << e.name << " has the codes of another key";
    }
    EXPECT_FALSE(pc_key_named("esc")) << "names are upper case";
    EXPECT_FALSE(pc_key_named(""));
    EXPECT_FALSE(pc_key_named("F13"));
}

TEST(Pc_keys, FunctionKeysByNumber) {
    const char* const names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(pc_key_name(function_key(n)), names[n - 1]) << n;
}

TEST(Pc_keys, CharactersHaveTheScanCodesOfTheirKeys) {
    // Shift and Ctrl change the character but not the key, so 'a', 'A' and 1 (Ctrl+A) all expect
    // 0x1E. A scan code of 0 means no key.
    const struct {
        byte code;
        byte scan;
    } cases[] = {
        {27, 0x01},  {13, 0x1C},  {8, 0x0E},   {9, 0x0F},   {' ', 0x39}, // the named keys that type a character
        {'a', 0x1E}, {'A', 0x1E}, {'q', 0x10}, {'p', 0x19}, {'z', 0x2C}, {'m', 0x32},  {'1', 0x02},
        {'0', 0x0B}, {'!', 0x02}, {')', 0x0B}, {'-', 0x0C}, {'_', 0x0C}, {'\\', 0x2B}, {'|', 0x2B},
        {'/', 0x35}, {'~', 0x29}, {'"', 0x28}, {1, 0x1E},   {3, 0x2E},   {26, 0x2C}, // Ctrl+A, Ctrl+C, Ctrl+Z
        {0, 0},      {0x1C, 0},   {0x7F, 0},   {0x80, 0},   {0xFF, 0},               // no key types these alone
    };
    for (const auto& c : cases) EXPECT_EQ(scan_code_for(c.code), c.scan) << "code " << int{c.code};
    for (const Pc_key_entry& e : pc_key_table()) {
        // Code 0 is shared by many keys, so it cannot lead back to one scan code.
        if (e.key.code != 0) {
            EXPECT_EQ(scan_code_for(e.key.code), e.key.scan) << e.name;
        }
    }
}
