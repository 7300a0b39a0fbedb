/*
 * Checks the keyboard buffer and the text form of scripted key presses. Keys are pushed as a
 * character code with a scan code and come out of getch one value at a time. A script is a
 * comma-separated list of items, each a time in seconds, a colon and a key; parse_key_script turns
 * it into keys in time order and key_script_item writes one key back as an item. A malformed item
 * throws a Key_script_error whose message quotes it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/key_script.h"
#include "platform/pc/keyboard.h"

using namespace platform::pc;

TEST(Keyboard, OrdinaryKeysComeOutInOrderAsTheirCodes) {
    Keyboard kb;
    EXPECT_FALSE(kb.kbhit());
    ASSERT_TRUE(kb.push({'a', 0x1E}));
    ASSERT_TRUE(kb.push({27, 0x01}));
    EXPECT_TRUE(kb.kbhit());
    EXPECT_TRUE(kb.kbhit()) << "kbhit consumes nothing";
    EXPECT_EQ(kb.getch(), 'a');
    EXPECT_EQ(kb.getch(), 27);
    EXPECT_FALSE(kb.kbhit());
}

// Code 0 marks an extended key, which takes two getch calls. Between them kbhit is true although
// size() counts only the 'x' behind it, so size() alone does not tell whether getch has something
// to return.
TEST(Keyboard, ExtendedKeyGivesZeroThenItsScanCode) {
    Keyboard kb;
    kb.push({0, 0x48}); // up arrow
    kb.push({'x', 0x2D});
    EXPECT_EQ(kb.getch(), 0);
    EXPECT_TRUE(kb.kbhit()) << "the scan code still waits";
    EXPECT_EQ(kb.size(), 1u) << "the scan code is not a key of the buffer";
    EXPECT_EQ(kb.getch(), 0x48);
    EXPECT_EQ(kb.getch(), 'x');
    EXPECT_FALSE(kb.kbhit());
}

// A full buffer refuses the newest key and keeps the older ones, so 'a' to 'p' still come out in
// order.
TEST(Keyboard, SixteenKeysFitAndTheSeventeenthIsLost) {
    Keyboard kb;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(kb.push({static_cast<byte>('a' + i), 0}));
    EXPECT_FALSE(kb.push({'!', 0}));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kb.getch(), 'a' + i);
    EXPECT_FALSE(kb.kbhit());
    // The ring goes on working after it wrapped.
    EXPECT_TRUE(kb.push({'z', 0}));
    EXPECT_EQ(kb.getch(), 'z');
}

TEST(Key_script, ParsesEveryKeyForm) {
    struct Case {
        const char* item;
        std::int64_t t_ns;
        byte code;
        byte scan;
    };
    // Times become nanoseconds, so 1.25 is 1250000000. A number of several digits is a character
    // code, 65 being 'A', and the scan code is filled in from the code. After EXT: the number is
    // the scan code itself, with code 0.
    const std::vector<Case> cases = {
        {"0.5:x", 500'000'000, 'x', 0x2D},
        {"3:ESC", 3'000'000'000, 27, 0x01},
        {"1.25:ENTER", 1'250'000'000, 13, 0x1C},
        {"2:SPACE", 2'000'000'000, ' ', 0x39},
        {"0:0x4E", 0, 'N', 0x31},
        {"0:65", 0, 'A', 0x1E},
        {"7:EXT:72", 7'000'000'000, 0, 72},
    };
    for (const Case& c : cases) {
        const std::vector<Scripted_key> keys = parse_key_script(c.item);
        ASSERT_EQ(keys.size(), 1u) << c.item;
        EXPECT_EQ(keys[0].t_ns, c.t_ns) << c.item;
        EXPECT_EQ(keys[0].key.code, c.code) << c.item;
        EXPECT_EQ(keys[0].key.scan, c.scan) << c.item;
    }
}

TEST(Key_script, ItemsComeOutInTimeOrderKeepingEqualTimesInOrder) {
    // The sort must be stable: b and c share second 2 and keep their written order behind a.
    const std::vector<Scripted_key> keys = parse_key_script("2:b,1:a,2:c");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key.code, 'a');
    EXPECT_EQ(keys[1].key.code, 'b');
    EXPECT_EQ(keys[2].key.code, 'c');
    // An empty script is valid and holds no keys, unlike a lone comma, which the bad items below
    // include.
    EXPECT_TRUE(parse_key_script("").empty());
}

// A key a person typed becomes an item that presses the same key at the
// same nanosecond, whatever its code (the script's own ',' and ':' too).
TEST(Key_script, AnItemWrittenForAKeyPressesItAgain) {
    struct Case {
        Scripted_key key;
        const char* item;
    };
    // Letters and digits are written as they are, other codes as 0xHH, so a ',' or ':' key cannot
    // be taken for a separator. Times drop trailing zeros but keep single nanoseconds.
    const Case cases[] = {
        {{500'000'000, {'x', 0x2D}}, "0.5:x"},
        {{12'345'678'901, {'7', 0x08}}, "12.345678901:7"},
        {{3'000'000'000, {27, 0x01}}, "3:0x1B"},
        {{1, {',', 0x33}}, "0.000000001:0x2C"},
        {{2'000'000'000, {':', 0x27}}, "2:0x3A"},
        {{7'500'000'000, {0, 72}}, "7.5:EXT:72"},
        {{0, {' ', 0x39}}, "0:0x20"},
        {{86'399'999'999'999, {'Z', 0x2C}}, "86399.999999999:Z"},
    };
    for (const Case& c : cases) {
        const std::string item = key_script_item(c.key);
        EXPECT_EQ(item, c.item);
        const std::vector<Scripted_key> back = parse_key_script(item);
        ASSERT_EQ(back.size(), 1u) << item;
        EXPECT_EQ(back[0].t_ns, c.key.t_ns) << item;
        EXPECT_EQ(back[0].key.code, c.key.key.code) << item;
        // An ordinary key's item holds only its code, and the scan code is worked out again on
        // parsing. Only an extended key carries its scan code in the item, so only there must it
        // come back unchanged.
        if (c.key.key.code == 0) {
            EXPECT_EQ(back[0].key.scan, c.key.key.scan) << item;
        }
    }
}

TEST(Key_script, BadItemsAreRejectedNamingTheItem) {
    struct Case {
        const char* script;
        const char* named_item;
    };
    // Numbers must fit a byte, so 0x1FF and 300 fail. Spaces, signs, hexadecimal times and "inf",
    // which the C number functions would accept, are refused too. In "0.5:a,2:zz" the good first
    // item does not save the script, and the message names the second.
    const std::vector<Case> cases = {
        {"x", "x"},
        {"1:", "1:"},
        {":x", ":x"},
        {"-1:x", "-1:x"},
        {"1:xy", "1:xy"},
        {"1:0x1FF", "1:0x1FF"},
        {"1:EXT:", "1:EXT:"},
        {"1:EXT:300", "1:EXT:300"},
        {"abc:x", "abc:x"},
        {"0.5:a,2:zz", "2:zz"},
        {",", ""},
        {"1:x,", ""},
        {"1:x,,2:y", ""},
        {" 1:x", " 1:x"},
        {"0x1p4:x", "0x1p4:x"},
        {"inf:x", "inf:x"},
        {"1:EXT: 5", "1:EXT: 5"},
        {"1:EXT:+5", "1:EXT:+5"},
        {"1: 65", "1: 65"},
    };
    for (const Case& c : cases) {
        try {
            parse_key_script(c.script);
            // Reached only if nothing was thrown; it records the failure and the loop goes on to
            // the next case.
            ADD_FAILURE() << "accepted " << c.script;
        } catch (const Key_script_error& e) {
            // The quotes are part of the search, so the message must quote the whole item; for an
            // empty item that means two quotes side by side.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.named_item + "\""), std::string::npos)
                << c.script << ": " << e.what();
        }
    }
}

// The time is valid here, so the fault lies in the key alone. The whole message is compared, so a
// new key form in its list means changing this text as well.
TEST(Key_script, AnUnknownKeyNamesTheFormsThatAreKnown) {
    try {
        parse_key_script("1:F1");
        ADD_FAILURE() << "accepted F1";
    } catch (const Key_script_error& e) {
        EXPECT_STREQ(e.what(), "KOB_KEYS item \"1:F1\" is not valid: unknown key (use one character, ESC, ENTER, "
                               "SPACE, 0xHH, a decimal code or EXT:NN)");
    }
}
