// Asking the terminal for its image protocols, through a pseudo-terminal
// whose other end plays a terminal from a script: the replies it gives to
// each round of questions, after a delay. The program side holds the
// terminal in raw mode as the host does, so nothing is echoed.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/hosts/terminal/graphics_probe.h"
#include "platform/hosts/terminal/terminal_input.h"
#include "platform/hosts/terminal/terminal_session.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A yes to the kitty graphics query, sent as an APC string that ends with ESC backslash. It does
// not end a round of questions by itself, so the scripts always put one of the DA1 replies below
// after it.
const std::string kitty_ok = "\x1b_Gi=31;OK\x1b\\";
// A DA1 reply without attribute 4, the one that stands for sixel graphics.
const std::string plain_attributes = "\x1b[?62;22c";
// The same kind of reply with attribute 4 in its list, so this terminal draws sixel.
const std::string sixel_attributes = "\x1b[?63;1;2;4;6;9;15;22c";

// What the played terminal does. Reply n answers the n-th DA1 query it sees, and queries past the
// end of the list get silence, so an empty list is a terminal that never answers. The delay is
// waited before each reply, not once for the run.
struct Script {
    std::vector<std::string> replies; // one per query round (each ends with DA1)
    std::chrono::milliseconds delay{0};
    platform::picture::Size window_px{800, 640}; // what the tty says; 0 x 0: it does not
};

// What one run leaves for the checks. The terminal thread alone appends to `sent` and the probing
// thread fills the other members, so the whole is read only after the two are joined.
struct Outcome {
    platform::hosts::Terminal_graphics graphics;
    std::string error; // the one line of a refused setting
    std::string sent;  // what reached the terminal
    std::chrono::milliseconds took{};
};

// Runs the probe on a pty of 80x40 cells while a thread answers from the
// other end.
Outcome run_probe(const Script& script, platform::hosts::Graphics_setting setting,
                  platform::hosts::Multiplexer multiplexer, std::string* late = nullptr) {
    // The pty carries the window's size both in cells and in pixels. A script with 0 x 0 pixels
    // makes a tty that knows its cells only.
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 40;
    ws.ws_xpixel = static_cast<unsigned short>(script.window_px.width);
    ws.ws_ypixel = static_cast<unsigned short>(script.window_px.height);
    int master = -1, slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    Outcome outcome;
    std::atomic<bool> done{false};
    std::thread terminal([&] {
        std::size_t round = 0;
        std::size_t seen = 0;
        // A bound on the thread's life whatever happens on the other side; normally `done` ends
        // the loop much sooner.
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            // The short wait brings the loop back to look at `done` even when the probe sends
            // nothing.
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buffer[1024];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) outcome.sent.append(buffer, static_cast<std::size_t>(n));
            }
            // The search runs over all that was received, not over the last read, so a query split
            // between two reads is still found. Several queries in one read are each answered in
            // turn.
            for (std::size_t at; (at = outcome.sent.find("\x1b[c", seen)) != std::string::npos;) {
                // Steps over the three bytes of ESC [ c, so that an answered query is not found
                // again.
                seen = at + 3;
                if (round < script.replies.size()) {
                    std::this_thread::sleep_for(script.delay);
                    const std::string& reply = script.replies[round];
                    if (::write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                        ADD_FAILURE();
                }
                // Counted even when no reply was left to give.
                ++round;
            }
            // Once the probe is back, the loop goes on as long as bytes keep coming and stops
            // after 50 ms of quiet. Whatever this poll sees is read at the top of the next turn.
            if (done) {
                // A last look for anything echoed after the probe returned.
                if (::poll(&p, 1, 50) <= 0) break;
            }
        }
    });
    {
        // The session lasts to the end of this block, past the join and the reading of late input,
        // and is gone before the descriptors are closed.
        platform::hosts::Terminal_session session(slave, slave);
        const auto start = std::chrono::steady_clock::now();
        try {
            outcome.graphics =
                probe_terminal_graphics(slave, slave, platform::picture::Size{80, 40}, setting, multiplexer);
        } catch (const platform::pc::Settings_error& e) {
            outcome.error = e.what();
        }
        // Taken before the join, so the terminal thread's remaining delay and its last 50 ms are
        // not counted as the probe's time.
        outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Has to come before the join, or the thread would run on to its three second limit. A
        // thread still sleeping before a reply writes it first and then sees the flag, so after
        // the join a late reply has been sent and `sent` is complete.
        done = true;
        terminal.join();
        if (late != nullptr) {
            // What arrives after the probe gave up is read as input.
            pollfd p{slave, POLLIN, 0};
            char buffer[1024];
            // No waiting is needed here, as the thread that writes the replies has already ended.
            while (::poll(&p, 1, 0) > 0) {
                const ssize_t n = ::read(slave, buffer, sizeof buffer);
                if (n <= 0) break;
                late->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(master);
    ::close(slave);
    return outcome;
}

// One terminal, one setting and the protocol that should come out of them.
struct Case {
    const char* name;
    Script script;
    platform::hosts::Graphics_setting setting;
    platform::hosts::Multiplexer multiplexer;
    platform::hosts::Graphics_protocol want;
};

TEST(GraphicsProbe, EachSetOfRepliesLeadsToItsProtocol) {
    // The second round of a sixel terminal: 16 color registers, then a largest image of 1000 x 720
    // pixels, then the DA1 reply that ends the round. The checks at the end of the loop look for
    // these numbers.
    const std::string sixel_details = "\x1b[?1;0;16S\x1b[?2;0;1000;720S" + sixel_attributes;
    // Kitty wins when the terminal offers both. The delays lie on either side of the probe's time
    // limit: a reply after 60 ms still counts, one after 450 ms leaves the blocks. Under screen
    // the blocks are chosen although the script would offer both protocols.
    const Case cases[] = {
        {"kitty only",
         {{kitty_ok + plain_attributes}},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::kitty},
        {"sixel only",
         {{sixel_attributes, sixel_details}},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::sixel},
        {"both",
         {{kitty_ok + sixel_attributes}},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::kitty},
        {"both, sixel asked for",
         {{sixel_attributes, sixel_details}},
         platform::hosts::Graphics_setting::sixel,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::sixel},
        {"none",
         {{plain_attributes}},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::blocks},
        {"no reply at all",
         {},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::blocks},
        {"a slow reply",
         {{kitty_ok + plain_attributes}, 450ms},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::blocks},
        {"a reply in time",
         {{kitty_ok + plain_attributes}, 60ms},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::kitty},
        {"blocks asked for",
         {{kitty_ok + plain_attributes}},
         platform::hosts::Graphics_setting::blocks,
         platform::hosts::Multiplexer::none,
         platform::hosts::Graphics_protocol::blocks},
        {"tmux without sixel",
         {{plain_attributes}},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::tmux,
         platform::hosts::Graphics_protocol::blocks},
        {"tmux drawing sixel",
         {{sixel_attributes, sixel_details}},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::tmux,
         platform::hosts::Graphics_protocol::sixel},
        {"screen",
         {{kitty_ok + sixel_attributes}},
         platform::hosts::Graphics_setting::auto_detect,
         platform::hosts::Multiplexer::screen,
         platform::hosts::Graphics_protocol::blocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_probe(c.script, c.setting, c.multiplexer);
        EXPECT_EQ(o.error, "");
        // Compared by name, so that a failure prints words.
        EXPECT_EQ(protocol_name(o.graphics.protocol), std::string(protocol_name(c.want)));
        // Never much longer than the time limit, reply or none.
        EXPECT_LT(o.took, 600ms);
        // Raw mode: no reply comes back as an echo.
        EXPECT_EQ(o.sent.find("OK"), std::string::npos);
        // Both DA1 replies hold "?6" near their start, as the kitty reply holds "OK"; either one
        // among the bytes sent would be an echo.
        EXPECT_EQ(o.sent.find("?6"), std::string::npos);
        if (c.setting == platform::hosts::Graphics_setting::blocks ||
            c.multiplexer == platform::hosts::Multiplexer::screen) {
            // The DA1 query closes each round, so without one no round was asked.
            EXPECT_EQ(o.sent.find("\x1b[c"), std::string::npos) << "asked although nothing is wanted";
        }
        if (c.multiplexer == platform::hosts::Multiplexer::tmux) {
            // ESC _G opens a kitty command, and inside tmux not even the query for it may go out.
            EXPECT_EQ(o.sent.find("\x1b_G"), std::string::npos);
        }
        if (o.graphics.protocol != platform::hosts::Graphics_protocol::blocks) {
            // The scripts here keep the default window of 800 x 640 pixels on 80 x 40 cells: 800 /
            // 80 = 10 and 640 / 40 = 16.
            EXPECT_EQ(o.graphics.cell_px, (platform::picture::Size{10, 16}));
        }
        if (o.graphics.protocol == platform::hosts::Graphics_protocol::sixel) {
            EXPECT_EQ(o.graphics.color_registers, 16);
            EXPECT_EQ(o.graphics.max_image_px, (platform::picture::Size{1000, 720}));
        }
    }
}

// The sixel display mode is asked for (DECRQM), and only a terminal that
// says it is set gets it set again on the way out.
TEST(GraphicsProbe, SixelDisplayModeAsked) {
    // In a DECRQM reply the number after the mode tells its state: 1 is set, 2 is reset, 0 is a
    // mode the terminal does not know. The empty string is a terminal that passes over the
    // question. Only the first counts as set.
    const struct {
        const char* reply;
        bool was_set;
    } cases[] = {{"\x1b[?80;1$y", true}, {"\x1b[?80;2$y", false}, {"\x1b[?80;0$y", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The mode's reply comes in the second round, between the color registers and the closing
        // DA1, so even the case without it ends its round in time.
        const Outcome o = run_probe({{sixel_attributes, "\x1b[?1;0;256S" + std::string(c.reply) + sixel_attributes}},
                                    platform::hosts::Graphics_setting::auto_detect, platform::hosts::Multiplexer::none);
        EXPECT_EQ(protocol_name(o.graphics.protocol), std::string("sixel"));
        EXPECT_NE(o.sent.find("\x1b[?80$p"), std::string::npos);
        EXPECT_EQ(o.graphics.sixel_display_mode_was_set, c.was_set);
        EXPECT_EQ(o.graphics.typed, "") << "a reply taken for keys";
    }
}

// A protocol asked for that the terminal lacks stops the program with one
// line naming the setting.
TEST(GraphicsProbe, AMissingProtocolAskedForIsRefused) {
    // In order: kitty asked of a sixel terminal, sixel asked of a kitty terminal, sixel asked of a
    // silent one, kitty asked inside tmux although the terminal would say yes, and kitty with no
    // pixel size from either the tty or a reply.
    const struct {
        Script script;
        platform::hosts::Graphics_setting setting;
        platform::hosts::Multiplexer multiplexer;
    } cases[] = {
        {{{sixel_attributes, sixel_attributes}},
         platform::hosts::Graphics_setting::kitty,
         platform::hosts::Multiplexer::none},
        {{{kitty_ok + plain_attributes}}, platform::hosts::Graphics_setting::sixel, platform::hosts::Multiplexer::none},
        {{}, platform::hosts::Graphics_setting::sixel, platform::hosts::Multiplexer::none},
        {{{kitty_ok + plain_attributes}}, platform::hosts::Graphics_setting::kitty, platform::hosts::Multiplexer::tmux},
        {{{kitty_ok + plain_attributes}, 0ms, {0, 0}},
         platform::hosts::Graphics_setting::kitty,
         platform::hosts::Multiplexer::none},
    };
    for (const auto& c : cases) {
        const Outcome o = run_probe(c.script, c.setting, c.multiplexer);
        // This also fails when nothing was thrown, since the error is then empty and the setting's
        // name is not found in it.
        EXPECT_NE(o.error.find(c.setting == platform::hosts::Graphics_setting::kitty ? "KOB_GRAPHICS=kitty"
                                                                                     : "KOB_GRAPHICS=sixel"),
                  std::string::npos)
            << o.error;
        EXPECT_EQ(o.error.find('\n'), std::string::npos);
    }
}

// Without pixels from the tty the window's size is asked for (CSI 14 t),
// and the cell size taken from it.
TEST(GraphicsProbe, WindowSizeFromTheTerminalWhenTheTtyLacksIt) {
    // The reply gives the height before the width, so 640;800 is a window 800 wide and 640 high.
    // On 80 x 40 cells that makes the 10 x 16 expected below.
    Script script{{"\x1b[4;640;800t" + kitty_ok + plain_attributes}, 0ms, {0, 0}};
    const Outcome o =
        run_probe(script, platform::hosts::Graphics_setting::auto_detect, platform::hosts::Multiplexer::none);
    EXPECT_NE(o.sent.find("\x1b[14t"), std::string::npos);
    EXPECT_EQ(o.graphics.protocol, platform::hosts::Graphics_protocol::kitty);
    EXPECT_EQ(o.graphics.cell_px, (platform::picture::Size{10, 16}));

    // With pixels from the tty it is not asked.
    const Outcome with = run_probe(Script{{kitty_ok + plain_attributes}},
                                   platform::hosts::Graphics_setting::auto_detect, platform::hosts::Multiplexer::none);
    EXPECT_EQ(with.sent.find("\x1b[14t"), std::string::npos);
}

// Keys typed while the terminal answers are kept for the program; a reply
// that comes too late is dropped by the input reader, not read as keys.
TEST(GraphicsProbe, TypedKeysAreKeptAndLateRepliesDropped) {
    // One key comes before the first reply and an arrow key between the two, so the probe has to
    // cut the replies out of the middle of the input and keep the rest in order.
    const Outcome typed = run_probe(Script{{"x" + kitty_ok + "\x1b[A" + plain_attributes}},
                                    platform::hosts::Graphics_setting::auto_detect, platform::hosts::Multiplexer::none);
    EXPECT_EQ(typed.graphics.typed, "x\x1b[A");

    std::string late;
    // At 400 ms the reply misses the time limit, and `late` collects what the probe left unread.
    const Outcome slow =
        run_probe(Script{{kitty_ok + plain_attributes}, 400ms}, platform::hosts::Graphics_setting::auto_detect,
                  platform::hosts::Multiplexer::none, &late);
    EXPECT_EQ(slow.graphics.protocol, platform::hosts::Graphics_protocol::blocks);
    // The whole reply must be there before the reader is tried; with nothing to feed, the check
    // for no events would pass without testing anything.
    ASSERT_EQ(late, kitty_ok + plain_attributes);
    platform::hosts::Terminal_input input;
    std::vector<platform::hosts::Terminal_event> events;
    input.feed(late.data(), late.size(), 0, events);
    // Twice the escape wait lets anything the reader still holds back come out as a key, so an
    // empty list means dropped and not just pending.
    input.expire(platform::hosts::Terminal_input::escape_wait_ns * 2, events);
    EXPECT_TRUE(events.empty()) << events.size() << " keys from a late reply";
}

// The arguments are the terminal's name, then the values that tmux and screen set for their
// sessions, null where a variable is not set.
TEST(GraphicsProbe, MultiplexerFromTheEnvironment) {
    EXPECT_EQ(platform::hosts::multiplexer_from("xterm-256color", nullptr, nullptr),
              platform::hosts::Multiplexer::none);
    EXPECT_EQ(platform::hosts::multiplexer_from("tmux-256color", "/tmp/tmux-0/default,1,0", nullptr),
              platform::hosts::Multiplexer::tmux);
    // An empty tmux value counts as none, and the terminal's name alone is enough for screen.
    EXPECT_EQ(platform::hosts::multiplexer_from("screen-256color", "", nullptr), platform::hosts::Multiplexer::screen);
    // Here the name says nothing of a multiplexer and the session value decides.
    EXPECT_EQ(platform::hosts::multiplexer_from("xterm", nullptr, "1234.pts-0.host"),
              platform::hosts::Multiplexer::screen);
}

} // namespace
} // namespace platform
