/*
 * Finds out which graphics protocol the terminal can show and how many pixels a character cell
 * has. probe_terminal_graphics writes queries, feeds what comes back to a Reply_reader, and hands
 * the collected answers to choose_graphics, which decides without any I/O. Replies and key presses
 * arrive on the same descriptor, so the reader sorts them: recognised replies fill the answers,
 * and other bytes are kept in order for the caller.
 */
#include "platform/hosts/terminal/graphics_probe.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::hosts {

namespace {

constexpr char esc = '\x1b';
// Must match the id inside kitty_query, since take_reply looks for it to recognise the answer.
constexpr std::string_view kitty_query_id = "i=31";
const std::string kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view size_queries = "\x1b[14t\x1b[16t";
// The colour registers, the largest image, and DECRQM for the sixel display mode.
constexpr std::string_view sixel_queries = "\x1b[?1;1;0S\x1b[?2;1;0S\x1b[?80$p";
// Goes last in each batch: terminals answer in order and nearly all answer this one, so its reply
// shows that the queries before it were answered or ignored.
constexpr std::string_view attribute_query = "\x1b[c";
// A terminal that takes no query for this long is not asked on.
constexpr int write_stall_limit_ms = 50;

// Splits at semicolons, an empty field counting as 0: "1;;4" gives 1, 0, 4, and empty text gives a
// single 0. The cap is applied after each digit, so v * 10 cannot overflow an int however long the
// number is.
std::vector<int> numbers_of(std::string_view params) {
    std::vector<int> out;
    int v = 0;
    bool any = false;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            any = true;
            if (v > 1'000'000) v = 1'000'000;
        } else if (c == ';') {
            out.push_back(any ? v : 0);
            v = 0;
            any = false;
        }
    }
    out.push_back(any ? v : 0);
    return out;
}

} // namespace

Graphics_setting graphics_setting(const pc::Settings& settings) {
    const std::string v = settings.text("KOB_GRAPHICS");
    if (v == "kitty") return Graphics_setting::kitty;
    if (v == "sixel") return Graphics_setting::sixel;
    if (v == "blocks") return Graphics_setting::blocks;
    return Graphics_setting::auto_detect;
}

const char* protocol_name(Graphics_protocol protocol) {
    switch (protocol) {
    case Graphics_protocol::kitty: return "kitty";
    case Graphics_protocol::sixel: return "sixel";
    case Graphics_protocol::blocks: break;
    }
    return "blocks";
}

void Reply_reader::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t i = 0;
    while (i < pending_.size()) {
        if (pending_[i] != esc) {
            typed_ += pending_[i++];
            continue;
        }
        const int length = take_reply(std::string_view(pending_).substr(i));
        // The sequence is still incomplete, so it stays in pending_ until more bytes come. After
        // "a" and "\x1b[?62;4" the "a" is already typed, and the rest waits for its "c".
        if (length < 0) break;
        // No reply of ours: the escape byte alone is passed on, and the loop then takes the bytes
        // after it as typed. An arrow key's "\x1b[A" thus comes through whole.
        if (length == 0) {
            typed_ += pending_[i++];
            continue;
        }
        i += static_cast<std::size_t>(length);
    }
    pending_.erase(0, i);
}

// Call this once no more input is expected: a lone Esc key looks like the start of a reply and
// would otherwise stay in pending_.
void Reply_reader::finish() {
    typed_ += pending_;
    pending_.clear();
}

// Expects s to start with an escape byte. Returns the length of a reply to swallow, 0 when the
// bytes are not one, or -1 when more bytes are needed to tell.
int Reply_reader::take_reply(std::string_view s) {
    if (s.size() < 2) return -1;
    if (s[1] == '_') { // APC ... ST: the kitty graphics reply
        const std::size_t end = s.find("\x1b\\", 2);
        if (end == std::string_view::npos) return -1;
        const std::string_view body = s.substr(2, end - 2);
        if (body.size() > 0 && body[0] == 'G' && body.find(kitty_query_id) != std::string_view::npos &&
            body.find(";OK") != std::string_view::npos)
            answers_.kitty = true;
        // Swallowed even when it is not an OK, so that a refusal does not turn up as typed text.
        return static_cast<int>(end + 2);
    }
    if (s[1] != '[') return 0;
    std::size_t k = 2;
    while (k < s.size() && static_cast<unsigned char>(s[k]) >= 0x30 && static_cast<unsigned char>(s[k]) <= 0x3F) ++k;
    // A control sequence is parameter bytes, then intermediate bytes, then one final byte:
    // "\x1b[?80;1$y" splits into "?80;1", "$" and 'y', and sets sixel_display_mode to 1.
    std::size_t f = k;
    while (f < s.size() && static_cast<unsigned char>(s[f]) >= 0x20 && static_cast<unsigned char>(s[f]) <= 0x2F) ++f;
    if (f >= s.size()) return -1;
    const char final_byte = s[f];
    const std::string_view params = s.substr(2, k - 2);
    const std::string_view intermediates = s.substr(k, f - k);
    const bool is_private = !params.empty() && params[0] == '?';
    const std::vector<int> n = numbers_of(is_private ? params.substr(1) : params);
    const int length = static_cast<int>(f + 1);
    if (is_private && intermediates == "$" && final_byte == 'y' && n.size() == 2 && n[0] == 80) {
        answers_.sixel_display_mode = n[1];
        return length;
    }
    if (!intermediates.empty()) return 0;
    if (is_private && final_byte == 'c') {
        ++answers_.attribute_replies;
        // The first number is the terminal's class, not a feature, so the search for 4 (sixel)
        // starts at the second: "\x1b[?62;4;22c" has it.
        for (std::size_t a = 1; a < n.size(); ++a) answers_.sixel = answers_.sixel || n[a] == 4;
        return length;
    }
    if (is_private && final_byte == 'S' && n.size() >= 3) {
        // The second number is a status, 0 for success; a failed answer is swallowed without being
        // stored.
        if (n[0] == 1 && n[1] == 0) answers_.color_registers = n[2];
        if (n[0] == 2 && n[1] == 0 && n.size() >= 4 && n[2] > 0 && n[3] > 0)
            answers_.max_sixel_px = picture::Size{n[2], n[3]};
        return length;
    }
    if (!is_private && final_byte == 't' && n.size() == 3 && n[1] > 0 && n[2] > 0) {
        // Height comes before width in these replies: "\x1b[4;600;800t" is a window 800 wide and
        // 600 high.
        if (n[0] == 4) answers_.window_px = picture::Size{n[2], n[1]};
        if (n[0] == 6) answers_.cell_px = picture::Size{n[2], n[1]};
        if (n[0] == 4 || n[0] == 6) return length;
    }
    return 0;
}

Multiplexer multiplexer_from(const char* term, const char* tmux, const char* sty) {
    // TMUX and STY are looked at before TERM, because TERM often starts with "screen" inside tmux
    // as well.
    if (tmux != nullptr && *tmux != '\0') return Multiplexer::tmux;
    if (sty != nullptr && *sty != '\0') return Multiplexer::screen;
    if (term != nullptr && std::strncmp(term, "screen", 6) == 0) return Multiplexer::screen;
    if (term != nullptr && std::strncmp(term, "tmux", 4) == 0) return Multiplexer::tmux;
    return Multiplexer::none;
}

// Under auto_detect a missing ability or an unknown pixel size falls back to blocks without an
// error. A protocol the user named is not replaced: choice.error is filled instead, and the probe
// throws it.
Graphics_choice choose_graphics(Graphics_setting setting, Multiplexer multiplexer, const Graphics_answers& answers,
                                bool pixels_known) {
    // A multiplexer's own answers are what counts: tmux says sixel where it
    // draws sixel itself; kitty images it would not move with its panes.
    const bool kitty = answers.kitty && multiplexer == Multiplexer::none;
    const bool sixel = answers.sixel && multiplexer != Multiplexer::screen;
    const char* where = multiplexer == Multiplexer::tmux     ? " (inside tmux)"
                        : multiplexer == Multiplexer::screen ? " (inside screen)"
                                                             : "";
    Graphics_choice choice;
    switch (setting) {
    case Graphics_setting::blocks: return choice;
    case Graphics_setting::auto_detect:
        if (pixels_known)
            choice.protocol = kitty   ? Graphics_protocol::kitty
                              : sixel ? Graphics_protocol::sixel
                                      : Graphics_protocol::blocks;
        return choice;
    case Graphics_setting::kitty:
    case Graphics_setting::sixel: {
        const bool kitty_wanted = setting == Graphics_setting::kitty;
        const char* name = kitty_wanted ? "kitty" : "sixel";
        if (!(kitty_wanted ? kitty : sixel))
            choice.error = std::string("KOB_GRAPHICS=") + name + ": the terminal" + where + " does not show " +
                           (kitty_wanted ? "the kitty graphics protocol" : "sixel graphics");
        else if (!pixels_known)
            choice.error = std::string("KOB_GRAPHICS=") + name + ": the terminal does not tell its size in pixels";
        else
            choice.protocol = kitty_wanted ? Graphics_protocol::kitty : Graphics_protocol::sixel;
        return choice;
    }
    }
    return choice;
}

std::optional<picture::Size> cell_pixels_of(int fd, picture::Size cells) {
    // Terminals that do not know their pixel size leave it 0 here. Otherwise the division rounds
    // down: 805 pixels over 80 columns give cells 10 wide.
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_xpixel == 0 || ws.ws_ypixel == 0 || cells.width <= 0 ||
        cells.height <= 0)
        return std::nullopt;
    const picture::Size cell{ws.ws_xpixel / cells.width, ws.ws_ypixel / cells.height};
    if (cell.width <= 0 || cell.height <= 0) return std::nullopt;
    return cell;
}

Terminal_graphics probe_terminal_graphics(int in_fd, int out_fd, picture::Size cells, Graphics_setting setting,
                                          Multiplexer multiplexer, int budget_ms) {
    Terminal_graphics result;
    if (setting == Graphics_setting::blocks) return result;
    Reply_reader reader;
    std::optional<picture::Size> cell = cell_pixels_of(out_fd, cells);
    // Under screen nothing is asked: it answers for itself and draws no images.
    const bool ask = multiplexer != Multiplexer::screen;
    // One deadline for both rounds of questions, so the second gets just the time the first left
    // over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);

    // Sends `queries` and reads until `replies` attribute replies came or
    // the time is up.
    auto ask_and_wait = [&](const std::string& queries, int replies) {
        if (!write_all(out_fd, queries, write_stall_limit_ms)) return;
        char buffer[512];
        // The count runs on over both rounds, which is why the second call waits for 2 replies and
        // not 1.
        while (reader.answers().attribute_replies < replies) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{in_fd, POLLIN, 0};
            // The cast above cut off a fraction of a millisecond; the extra one keeps poll from
            // waking just before the deadline.
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || (p.revents & POLLIN) == 0) break;
            const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    };

    if (ask) {
        std::string queries;
        if (setting != Graphics_setting::sixel && multiplexer == Multiplexer::none) queries += kitty_query;
        if (!cell) queries += size_queries;
        queries += attribute_query;
        ask_and_wait(queries, 1);
    }
    // The size from the ioctl comes first, then the window's pixels divided by the cells, and last
    // the cell size the terminal reported.
    auto pixels = [&]() -> std::optional<picture::Size> {
        if (cell) return cell;
        const Graphics_answers& a = reader.answers();
        if (a.window_px && a.window_px->width >= cells.width && a.window_px->height >= cells.height)
            return picture::Size{a.window_px->width / cells.width, a.window_px->height / cells.height};
        if (a.cell_px) return a.cell_px;
        return std::nullopt;
    };
    const Graphics_choice choice = choose_graphics(setting, multiplexer, reader.answers(), pixels().has_value());
    // Sixel details are asked for once sixel is chosen. That choice rests on an attribute reply,
    // so one has been counted by now.
    if (ask && choice.protocol == Graphics_protocol::sixel)
        ask_and_wait(std::string(sixel_queries) + std::string(attribute_query), 2);
    reader.finish();
    result.typed = reader.typed();
    if (!choice.error.empty()) throw pc::Settings_error(choice.error);
    result.protocol = choice.protocol;
    if (result.protocol == Graphics_protocol::blocks) return result;
    // Has a value here: choose_graphics picks an image protocol only when the pixels were known,
    // and later replies do not unset an answer.
    result.cell_px = *pixels();
    const Graphics_answers& a = reader.answers();
    if (a.color_registers > 0) result.color_registers = std::min(a.color_registers, 256);
    if (a.max_sixel_px) result.max_image_px = *a.max_sixel_px;
    result.sixel_display_mode_was_set = a.sixel_display_mode == 1;
    return result;
}

} // namespace platform::hosts
