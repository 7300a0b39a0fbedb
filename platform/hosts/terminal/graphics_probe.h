// Which image protocol the terminal shows, asked of the terminal itself:
// the kitty graphics query, Primary Device Attributes (sixel is attribute
// 4; every terminal answers them, so their reply ends the wait), the window
// size in pixels when the tty does not know it, and for sixel the number
// of colour registers, the largest image and the sixel display mode. The answers are read in raw
// mode, never echoed, within a short time limit; keys typed meanwhile are
// kept for the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/settings.h"
#include "platform/hosts/terminal/image_layout.h"

namespace platform::hosts {

// KOB_GRAPHICS: ask the terminal, or insist on one protocol.
enum class Graphics_setting { auto_detect, kitty, sixel, blocks };
Graphics_setting graphics_setting(const pc::Settings& settings);

enum class Graphics_protocol { blocks, kitty, sixel };
const char* protocol_name(Graphics_protocol protocol);

struct Graphics_answers {
    bool kitty = false;
    bool sixel = false;
    int attribute_replies = 0;
    std::optional<picture::Size> window_px;
    std::optional<picture::Size> cell_px;
    int color_registers = 0;
    std::optional<picture::Size> max_sixel_px;
    // DECRQM's answer for the sixel display mode (DECSDM, mode 80): 1 or 3
    // set, 2 or 4 reset, 0 not known.
    int sixel_display_mode = 0;
};

// Takes the replies out of input bytes; what is not a reply stays, in order.
class Reply_reader {
public:
    void feed(std::string_view bytes);
    // Ends the reading: an unfinished sequence counts as typed.
    void finish();
    const Graphics_answers& answers() const { return answers_; }
    const std::string& typed() const { return typed_; }

private:
    // The length of the reply at the start of `s`: 0 when it is none, -1
    // when more bytes are needed to tell.
    int take_reply(std::string_view s);

    Graphics_answers answers_;
    std::string pending_;
    std::string typed_;
};

// A terminal multiplexer between the program and the terminal: it answers
// the queries itself and keeps no images of its own unless it says so.
enum class Multiplexer { none, tmux, screen };
Multiplexer multiplexer_from(const char* term, const char* tmux, const char* sty);

struct Graphics_choice {
    Graphics_protocol protocol = Graphics_protocol::blocks;
    std::string error; // set when the protocol asked for is not there
};
// What `setting` leads to with these answers. `pixels_known`: the window's
// size in pixels (or its cells') was learned.
Graphics_choice choose_graphics(Graphics_setting setting, Multiplexer multiplexer, const Graphics_answers& answers,
                                bool pixels_known);

struct Terminal_graphics {
    Graphics_protocol protocol = Graphics_protocol::blocks;
    picture::Size cell_px;
    int color_registers = 256;
    picture::Size max_image_px; // 0 x 0: no limit
    // Sixel: the terminal had the sixel display mode set (every image at
    // the top left), which is to be set again on the way out.
    bool sixel_display_mode_was_set = false;
    std::string typed; // keys that came during the questions
};

constexpr int graphics_probe_budget_ms = 200;

// Asks the terminal on `in_fd` / `out_fd` (in raw mode) what `setting`
// needs to know; `cells` is its size. Throws Settings_error when the
// protocol the setting names is not there.
Terminal_graphics probe_terminal_graphics(int in_fd, int out_fd, picture::Size cells, Graphics_setting setting,
                                          Multiplexer multiplexer, int budget_ms = graphics_probe_budget_ms);

// The size of a cell in pixels from the tty, if it tells.
std::optional<picture::Size> cell_pixels_of(int fd, picture::Size cells);

} // namespace platform::hosts
