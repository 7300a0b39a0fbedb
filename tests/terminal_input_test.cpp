// Terminal bytes as PC keys: characters, control keys, the escape
// sequences of cursor and function keys, and a lone ESC told from the
// start of a sequence by the time that follows it.
#include <gtest/gtest.h>

#include "platform/hosts/terminal/terminal_input.h"

namespace platform {
namespace {

constexpr std::int64_t ms = 1'000'000;

platform::hosts::Terminal_event key(byte code, byte scan) {
    return {platform::hosts::Terminal_event::Kind::key, platform::pc::Key{code, scan}};
}
platform::hosts::Terminal_event ext(byte scan) { return key(0, scan); }
const platform::hosts::Terminal_event quit{platform::hosts::Terminal_event::Kind::quit, {}};
const platform::hosts::Terminal_event pause_key{platform::hosts::Terminal_event::Kind::pause, {}};
const platform::hosts::Terminal_event stop_job{platform::hosts::Terminal_event::Kind::stop_job, {}};

std::string describe(const std::vector<platform::hosts::Terminal_event>& events) {
    std::string s;
    for (const platform::hosts::Terminal_event& e : events) {
        if (e.kind == platform::hosts::Terminal_event::Kind::quit) {
            s += "quit ";
        } else if (e.kind == platform::hosts::Terminal_event::Kind::screenshot) {
            s += "screenshot ";
        } else if (e.kind == platform::hosts::Terminal_event::Kind::pause) {
            s += "pause ";
        } else if (e.kind == platform::hosts::Terminal_event::Kind::stop_job) {
            s += "stop-job ";
        } else {
            s += '(';
            s += std::to_string(e.key.code);
            s += ',';
            s += std::to_string(e.key.scan);
            s += ") ";
        }
    }
    return s;
}

// Bytes arriving in one read, then the wait running out.
std::vector<platform::hosts::Terminal_event> parse_all(const std::string& bytes) {
    platform::hosts::Terminal_input input;
    std::vector<platform::hosts::Terminal_event> events;
    input.feed(bytes.data(), bytes.size(), 0, events);
    input.expire(platform::hosts::Terminal_input::escape_wait_ns, events);
    EXPECT_FALSE(input.deadline_ns().has_value()) << "bytes still held";
    return events;
}

TEST(TerminalInput, Sequences) {
    struct Case {
        const char* bytes;
        std::vector<platform::hosts::Terminal_event> want;
    };
    const Case cases[] = {
        {"a", {key('a', 0x1E)}},
        {"Z1 ", {key('Z', 0x2C), key('1', 0x02), key(' ', 0x39)}},
        {"\r", {key(13, 0x1C)}},
        {"\x7f", {key(8, 0x0E)}},
        {"\t", {key(9, 0x0F)}},
        {"\x03", {quit}},
        {"\x13", {pause_key}}, // Ctrl+S
        {"\x1a", {stop_job}},  // Ctrl+Z
        {"a\x13"
         "b\x13",
         {key('a', 0x1E), pause_key, key('b', 0x30), pause_key}},
        {"\x1b", {key(27, 0x01)}},
        {"\x1b\x1b", {key(27, 0x01), key(27, 0x01)}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {ext(0x48), ext(0x50), ext(0x4D), ext(0x4B)}},
        {"\x1bOA\x1bOD", {ext(0x48), ext(0x4B)}}, // application cursor keys
        {"\x1b[1;5C", {ext(0x4D)}},               // Ctrl+Right
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {ext(0x47), ext(0x4F), ext(0x47), ext(0x4F)}},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {ext(0x52), ext(0x53), ext(0x49), ext(0x51)}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E)}},
        {"\x1b[15~\x1b[17~\x1b[21~\x1b[23~", {ext(0x3F), ext(0x40), ext(0x44), ext(0x85)}},
        {"\x1b[[A\x1b[[E", {ext(0x3B), ext(0x3F)}},                      // the Linux console's F1, F5
        {"\x1b[18~\x1b[19~\x1b[20~", {ext(0x41), ext(0x42), ext(0x43)}}, // F7..F9
        {"\x1b[Z", {ext(0x0F)}},                                         // Shift+Tab
        {"\x1c\x1d\x1e\x1f", {key(0x1C, 0x2B), key(0x1D, 0x1B), key(0x1E, 0x07), key(0x1F, 0x0C)}}, // Ctrl+\ ] ^ _
        {"\x01\x19", {key(1, 0x1E), key(25, 0x15)}},                                                // Ctrl+A, Ctrl+Y
        {"\x1b[99~x", {key('x', 0x2D)}},            // unknown sequences are dropped
        {"\x1bx", {key(27, 0x01), key('x', 0x2D)}}, // ESC, then a key
        {"\x1b[", {key(27, 0x01), key('[', 0x1A)}}, // a sequence broken off
        {"\xc3\xa9", {key(0x82, 0)}},               // é in CP437
        {"\xe2\x82\xac", {}},                       // € has no CP437 code
    };
    for (const Case& c : cases) {
        const std::vector<platform::hosts::Terminal_event> got = parse_all(c.bytes);
        EXPECT_EQ(got, c.want) << "bytes \"" << c.bytes << "\": got " << describe(got) << ", want " << describe(c.want);
    }
}

// A sequence split over reads is one key if the rest comes in time.
TEST(TerminalInput, SequenceSplitOverReads) {
    platform::hosts::Terminal_input input;
    std::vector<platform::hosts::Terminal_event> events;
    input.feed("\x1b", 1, 100 * ms, events);
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(input.deadline_ns().has_value());
    EXPECT_EQ(*input.deadline_ns(), 100 * ms + platform::hosts::Terminal_input::escape_wait_ns);
    input.expire(100 * ms + platform::hosts::Terminal_input::escape_wait_ns - 1, events);
    EXPECT_TRUE(events.empty()) << "ESC ended before its wait ran out";
    input.feed("[1", 2, 110 * ms, events);
    input.feed("5~", 2, 120 * ms, events);
    EXPECT_EQ(events, std::vector<platform::hosts::Terminal_event>{ext(0x3F)}) << describe(events);
    EXPECT_FALSE(input.deadline_ns().has_value());
}

// A lone ESC becomes the ESC key once the wait has run out, and only then.
TEST(TerminalInput, LoneEscapeAfterTheWait) {
    platform::hosts::Terminal_input input;
    std::vector<platform::hosts::Terminal_event> events;
    input.feed("q\x1b", 2, 0, events);
    EXPECT_EQ(events, std::vector<platform::hosts::Terminal_event>{key('q', 0x10)});
    events.clear();
    input.expire(platform::hosts::Terminal_input::escape_wait_ns, events);
    EXPECT_EQ(events, std::vector<platform::hosts::Terminal_event>{key(27, 0x01)}) << describe(events);
}

// F12 is the host's key, never the program's; its modified forms too.
TEST(TerminalInput, F12IsTheHostsKey) {
    const platform::hosts::Terminal_event screenshot{platform::hosts::Terminal_event::Kind::screenshot, {}};
    EXPECT_EQ(parse_all("\x1b[24~"), std::vector<platform::hosts::Terminal_event>{screenshot});
    EXPECT_EQ(parse_all("\x1b[24;2~a"), (std::vector<platform::hosts::Terminal_event>{screenshot, key('a', 0x1E)}));
}

} // namespace
} // namespace platform
