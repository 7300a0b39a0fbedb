// Both demos drawn as terminal images: every presented screen goes through
// the terminal view in the kitty graphics protocol or as sixel, a model
// terminal reads the stream back, and after every frame it must show the
// renderer's picture, enlarged by a whole number at the 4:3 shape and
// centred; in text mode no image at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_program.h"
#include "image_stream.h"
#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/hosts/terminal/terminal_view.h"
#include "platform/pc/key_script.h"
#include "platform/pc/machine.h"
#include "platform/picture/look.h"
#include "platform/picture/render.h"

namespace platform {
namespace {

// Checks the terminal view end to end and its image placement on its own. An observer on the
// emulated machine passes each presented screen to the view, feeds the resulting bytes to a model
// kitty or sixel terminal, and compares what that model shows with a fresh rendering of the same
// screen state. The model keeps its contents from frame to frame, so a leftover or missing update
// shows up as a wrong picture. The view must be reset with a size before the first show, and a
// resize has to reach both view and model before the next frame. The placement tests run without a
// machine and try extreme or absent pixel sizes.
constexpr platform::picture::Size cell{8, 16};

// The picture of mode 13h at `scale` (4:3): source row of each picture
// row sampled at its centre, columns repeated.
platform::picture::Rgb expected_pixel(const platform::picture::Rgb_image& rendered, int scale, int x, int y) {
    // Mode 13h has 200 rows shown as 240, so some source rows repeat. At scale 2 the height is
    // 480: row 2 gives 5 * 200 / 960 = 1, and the last row, 479, gives 959 * 200 / 960 = 199, so
    // the index stays inside the source.
    const int height = 240 * scale;
    return rendered.at(x / scale, static_cast<int>((2LL * y + 1) * 200 / (2LL * height)));
}

// Compares the three 8-bit channels separately, so one channel off by more than the tolerance
// fails even if the others match exactly. The casts to int come before the subtraction because an
// unsigned difference would wrap around.
bool close(platform::picture::Rgb a, platform::picture::Rgb b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// One way of drawing to be tested. The look comes last with a default so that the sharp cases can
// leave it out; only the kitty branch of the check consults it. The name becomes part of the
// test's name, so it must keep to letters, digits and underscores.
struct Protocol_case {
    platform::hosts::Graphics_protocol protocol;
    int color_registers;
    const char* name;
    platform::picture::Look look = platform::picture::Look::sharp;
};

class Image_meter : public platform::pc::Machine_observer {
public:
    // The look is set before the reset, and the reset's own output is fed to the model as well, so
    // the model starts from the same state as the view. graphics_for is static because it runs
    // while the members are still being built.
    Image_meter(const Protocol_case& c, platform::picture::Size size)
        : case_(c),
          size_(size),
          view_(platform::hosts::Color_depth::truecolor, graphics_for(c), platform::picture::Aspect::classic),
          kitty_(cell.width, cell.height),
          sixel_(std::make_unique<image_stream::Sixel_terminal>(size.width, size.height, cell.width, cell.height,
                                                                c.color_registers)) {
        std::string out;
        view_.set_look(c.look);
        view_.reset(size_, cell, out);
        feed(out);
    }

    static platform::hosts::Terminal_graphics graphics_for(const Protocol_case& c) {
        platform::hosts::Terminal_graphics g;
        g.protocol = c.protocol;
        g.cell_px = cell;
        g.color_registers = c.color_registers;
        return g;
    }

    // The terminal takes a new size before the next frame.
    void resize(platform::picture::Size size) {
        size_ = size;
        std::string out;
        view_.reset(size_, cell, out);
        // The sixel model is built for one canvas size, so it is replaced, and before the feed so
        // that the reset's output lands on the new canvas. The kitty model is kept with the images
        // it holds; the check for exactly one image then also covers the picture of the old size.
        sixel_ = std::make_unique<image_stream::Sixel_terminal>(size.width, size.height, cell.width, cell.height,
                                                                case_.color_registers);
        feed(out);
    }

    // Runs the frame through view, model and check in that order. After the first failure the
    // remaining frames are skipped, so one broken frame gives one message instead of hundreds.
    void on_frame(const platform::pc::Screen_state& state) override {
        if (failed_) return;
        std::string out;
        view_.show(state, out);
        if (platform::picture::is_graphics(state)) {
            // Only graphics frames are measured; text screens would pull down the median printed
            // at the end.
            bytes.push_back(out.size());
            ++graphics_frames;
            // kitty 0.26 garbles the first escape sequence of a synchronized
            // update when it reads that sequence in two parts, as it does
            // under load; an image command needs no such update.
            if (case_.protocol == platform::hosts::Graphics_protocol::kitty &&
                out.find("\x1b[?2026h") != std::string::npos)
                return fail("a kitty image inside a synchronized update");
        }
        feed(out);
        check(state);
        // Counts text and graphics frames alike, and only when a resize is asked for. The equality
        // makes it happen once, after this frame was checked at the old size, so the next frame is
        // the first at the new one.
        if (resize_at_frame > 0 && ++frames_ == resize_at_frame) resize(resize_to);
    }

    // Only the model of the case's protocol receives the stream; the other stays as built, so the
    // check must choose its model by the same test.
    void feed(const std::string& out) {
        if (case_.protocol == platform::hosts::Graphics_protocol::kitty)
            kitty_.feed(out);
        else
            sixel_->feed(out);
    }

    void check(const platform::pc::Screen_state& state) {
        // Read errors are looked at before the pixels, so a malformed stream is reported as such
        // and not as a wrong picture.
        const std::vector<std::string>& errors =
            case_.protocol == platform::hosts::Graphics_protocol::kitty ? kitty_.errors : sixel_->errors;
        if (!errors.empty()) return fail("the terminal read: " + errors.front());
        const int window_w = size_.width * cell.width;
        const int window_h = size_.height * cell.height;
        if (!platform::picture::is_graphics(state)) {
            if (case_.protocol == platform::hosts::Graphics_protocol::kitty && !kitty_.images.empty())
                return fail("an image in text mode");
            // Sixel leaves no image objects to count, only pixels on the canvas, so in text mode
            // the whole canvas must be back to the background.
            if (case_.protocol == platform::hosts::Graphics_protocol::sixel)
                for (platform::picture::Rgb p : sixel_->canvas.pixels)
                    if (p != image_stream::Sixel_terminal::background) return fail("sixel pixels in text mode");
            return;
        }
        render_screen(state, font_, platform::picture::Render_options{}, rendered_);
        if (case_.protocol == platform::hosts::Graphics_protocol::kitty) {
            // Exactly one image: none means the frame was not drawn, and two mean that an earlier
            // picture was left in place.
            if (kitty_.images.size() != 1) return fail(std::to_string(kitty_.images.size()) + " images");
            const image_stream::Kitty_terminal::Image& image = kitty_.images.begin()->second;
            // The largest whole scale that fits both ways. 100x40 cells of 8x16 are 800x640
            // pixels, giving min(2, 2) = 2, a picture of 640x480 at 80,80. After the growth to
            // 130x50 it is 1040x800, scale 3, at 40,40.
            const int scale = std::min(window_w / 320, window_h / 240);
            if (image.width != 320 * scale || image.height != 240 * scale)
                return fail("image " + std::to_string(image.width) + "x" + std::to_string(image.height));
            if (image.left_px != (window_w - image.width) / 2 || image.top_px != (window_h - image.height) / 2)
                return fail("image at " + std::to_string(image.left_px) + "," + std::to_string(image.top_px));
            // With a look, the window's look renderer's picture at the image's size.
            std::vector<platform::picture::Rgb> look;
            if (case_.look != platform::picture::Look::sharp) {
                look.resize(image.pixels.size());
                platform::picture::Look_renderer(case_.look)
                    .draw(rendered_, image.width, image.height, look.data(), image.width);
            }
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const auto i = static_cast<std::size_t>(y * image.width + x);
                    // Kitty carries full colours, so the match must be exact, with no tolerance.
                    // An empty look buffer means the sharp picture.
                    if (image.pixels[i] != (look.empty() ? expected_pixel(rendered_, scale, x, y) : look[i]))
                        return fail("pixel " + std::to_string(x) + "," + std::to_string(y));
                }
        } else {
            // On cell boundaries, above the last row.
            const int usable_h = (size_.height - 1) * cell.height;
            // Leaving out the last row can lower the scale or shift the picture. With 100x40 cells
            // the usable height is 624, scale 2; the top (624 - 480) / 2 = 72 is rounded down to
            // the cell boundary 64, where kitty would have 80.
            const int scale = std::min(window_w / 320, usable_h / 240);
            const int left = (window_w - 320 * scale) / 2 / cell.width * cell.width;
            const int top = (usable_h - 240 * scale) / 2 / cell.height * cell.height;
            const image_stream::Canvas& c = sixel_->canvas;
            // The whole canvas is walked, not just the picture, so that stray pixels in the
            // margins are caught too.
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const bool inside = x >= left && x < left + 320 * scale && y >= top && y < top + 240 * scale;
                    const platform::picture::Rgb got = c.at(x, y);
                    if (!inside && got != image_stream::Sixel_terminal::background)
                        return fail("sixel pixel outside the picture at " + std::to_string(x) + "," +
                                    std::to_string(y));
                    // Sixel colours are percentages: within 3 of 255.
                    if (inside && (got == image_stream::Sixel_terminal::background ||
                                   !close(got, expected_pixel(rendered_, scale, x - left, y - top), 3)))
                        return fail("pixel " + std::to_string(x - left) + "," + std::to_string(y - top));
                }
        }
        // Reached only by graphics frames that passed; text frames return earlier.
        ++checked;
    }

    // Records a non-fatal failure and stops further checks. It returns void so that callers can
    // leave with it in one statement.
    void fail(const std::string& what) {
        failed_ = true;
        ADD_FAILURE() << "graphics frame " << graphics_frames << ": " << what;
    }

    std::vector<std::size_t> bytes;
    int graphics_frames = 0;
    int checked = 0;
    // Zero means no resize.
    int resize_at_frame = 0;
    platform::picture::Size resize_to;

private:
    Protocol_case case_;
    platform::picture::Size size_;
    platform::hosts::Terminal_view view_;
    image_stream::Kitty_terminal kitty_;
    std::unique_ptr<image_stream::Sixel_terminal> sixel_;
    platform::picture::Console_font font_ = platform::picture::Console_font::load("");
    platform::picture::Rgb_image rendered_;
    bool failed_ = false;
    int frames_ = 0;
};

using demo_program::Program_case;

class Terminal_images : public ::testing::TestWithParam<std::tuple<Program_case, Protocol_case>> {};

TEST_P(Terminal_images, EveryFrameShowsTheRenderedPicture) {
    const auto& [program, protocol] = GetParam();
    platform::pc::Machine machine(demo_program::machine_config(program));
    Image_meter meter(protocol, platform::picture::Size{100, 40});
    // Halfway, the window grows: the picture is drawn anew, larger.
    meter.resize_at_frame = 200;
    meter.resize_to = platform::picture::Size{130, 50};
    // The machine is given a pointer, so the meter has to live until the run is over.
    machine.add_observer(&meter);
    demo_program::run(machine, program);
    // Guards against a run that passes because hardly anything was drawn. As the resize comes
    // after frame 200, more than 300 checked frames also mean that over 100 of them were at the
    // larger size.
    EXPECT_GT(meter.checked, 300);
    std::vector<std::size_t> sorted = meter.bytes;
    std::sort(sorted.begin(), sorted.end());
    // A run without graphics frames has no median or maximum to read.
    if (!sorted.empty())
        std::printf("%s %s: %d graphics frames, median %zu bytes, max %zu\n", program.name, protocol.name,
                    meter.graphics_frames, sorted[sorted.size() / 2], sorted.back());
}

// Whatever size a terminal reports, in cells or pixels (up to the tty's
// 65535, or a reply's 1000000), the picture is enlarged at most 8 times and
// centred in at most 8192 pixels a side, computed without overflow.
TEST(ImagePlacement, HugeReportedSizesAreClamped) {
    // The sizes strain different steps: 3000 cells of 1000000 pixels make 3000000000, beyond a
    // 32-bit int, while 120 cells of 546 pixels make 65520, just under the tty's limit.
    const struct {
        const char* name;
        platform::picture::Size cells;
        platform::picture::Size cell_px;
    } cases[] = {
        {"65535x65535 cells", {65535, 65535}, {8, 16}},
        {"a window of 65535x65535 pixels", {120, 40}, {546, 1638}},
        {"CSI 4;20000;20000t", {80, 25}, {250, 800}},
        {"cells of 1000000 pixels", {3000, 1000}, {1000000, 1000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool sixel : {false, true}) {
            const platform::hosts::Image_placement p =
                place_image(platform::hosts::Image_area{c.cells, c.cell_px, sixel ? 1 : 0, {}, sixel},
                            platform::picture::Aspect::classic);
            EXPECT_EQ(p.scale, platform::hosts::max_image_scale);
            EXPECT_EQ(p.width_px, 320 * platform::hosts::max_image_scale);
            EXPECT_EQ(p.height_px, 240 * platform::hosts::max_image_scale);
            const std::int64_t cell_w = std::min(c.cell_px.width, platform::hosts::max_terminal_px);
            const std::int64_t left = p.column * cell_w + p.offset_x_px;
            // The product is taken in 64 bits and then clamped. 65535 cells of 8 pixels are
            // 524280, cut to 8192, so the picture of 2560 starts at (8192 - 2560) / 2 = 2816.
            const std::int64_t window_w =
                std::min<std::int64_t>(std::int64_t{c.cells.width} * cell_w, platform::hosts::max_terminal_px);
            const std::int64_t want_left = (window_w - p.width_px) / 2;
            // Sixel starts on a cell boundary: with cells 250 wide, 2816 / 250 = 11, so it starts
            // at 2750. With cells clamped to 8192 wide it starts at 0.
            EXPECT_EQ(left, sixel ? want_left / cell_w * cell_w : want_left);
        }
    }
}

// A terminal of 65535x65535 cells draws both text and images with memory
// for no more than the picture.
TEST(ImagePlacement, AHugeTerminalDrawsInBoundedMemory) {
    // Mode 03h is text and 13h is 320x200 graphics, so each protocol is taken through both ways of
    // drawing.
    platform::pc::Screen_state text;
    text.mode = 0x03;
    platform::pc::Screen_state graphics;
    graphics.mode = 0x13;
    for (const platform::hosts::Graphics_protocol protocol :
         {platform::hosts::Graphics_protocol::blocks, platform::hosts::Graphics_protocol::kitty,
          platform::hosts::Graphics_protocol::sixel}) {
        SCOPED_TRACE(protocol_name(protocol));
        platform::hosts::Terminal_graphics g;
        g.protocol = protocol;
        g.cell_px = platform::picture::Size{8, 16};
        platform::hosts::Terminal_view view(platform::hosts::Color_depth::truecolor, g,
                                            platform::picture::Aspect::classic);
        std::string out;
        view.reset(platform::picture::Size{65535, 65535}, platform::picture::Size{8, 16}, out);
        view.show(text, out);
        view.show(graphics, out);
        if (protocol == platform::hosts::Graphics_protocol::kitty) {
            // The s and v keys of a kitty command give the image's size in pixels: 320 * 8 and 240
            // * 8, the largest scale allowed.
            EXPECT_NE(out.find("s=2560,v=1920"), std::string::npos);
        }
        // The limit is 64 MiB for the reset and both screens together. One byte for each of the
        // 65535 * 65535 cells would already be about 4 GiB.
        EXPECT_LT(out.size(), 64u << 20);
    }
}

// A size without pixels places the picture by the cell size the terminal
// told at the start, whichever size changes came in between: the host
// takes only the sizes it sees once the terminal has caught up.
TEST(ImagePlacement, ASizeWithoutPixelsFallsBackOnTheStartingCellSize) {
    const picture::Size cells{120, 40};
    const picture::Size start_cell{166, 500};
    const picture::Size between[] = {{1, 1}, {8, 16}, {546, 1638}, {65535, 65535}};
    for (const hosts::Graphics_protocol protocol : {hosts::Graphics_protocol::kitty, hosts::Graphics_protocol::sixel}) {
        hosts::Terminal_graphics g;
        g.protocol = protocol;
        g.cell_px = start_cell;
        hosts::Terminal_view view(hosts::Color_depth::truecolor, g, picture::Aspect::classic);
        std::string out;
        view.reset(cells, picture::Size{}, out);
        // Taken before another cell size has been seen, so it is the reference for the later
        // placements.
        const hosts::Image_placement want = view.placement();
        for (const picture::Size other : between) {
            SCOPED_TRACE(std::string(protocol_name(protocol)) + ", cells of " + std::to_string(other.width) + "x" +
                         std::to_string(other.height) + " in between");
            // The same view goes through the whole list, so a cell size remembered from an earlier
            // turn would show as well.
            view.reset(cells, other, out);
            view.reset(cells, picture::Size{}, out);
            const hosts::Image_placement got = view.placement();
            EXPECT_EQ(got.scale, want.scale);
            EXPECT_EQ(got.column, want.column);
            EXPECT_EQ(got.row, want.row);
            EXPECT_EQ(got.offset_x_px, want.offset_x_px);
            EXPECT_EQ(got.offset_y_px, want.offset_y_px);
            // Checked by itself because the scale is capped, so two different cell sizes can lead
            // to the same scale.
            EXPECT_EQ(got.cell_px.width, start_cell.width);
            EXPECT_EQ(got.cell_px.height, start_cell.height);
        }
    }
}

// Two programs by four protocol cases give eight tests. The case with 4 colour registers must meet
// the same colour tolerance as the one with 256.
INSTANTIATE_TEST_SUITE_P(
    Demos, Terminal_images,
    // A key takes each from the info screen into the graphics.
    ::testing::Combine(::testing::Values(Program_case{"kob", &cube::main, nullptr, "0.3:x", 6.0},
                                         Program_case{"kob2", &quick::main, nullptr, "0.3:x", 10.0}),
                       ::testing::Values(Protocol_case{platform::hosts::Graphics_protocol::kitty, 256, "kitty"},
                                         Protocol_case{platform::hosts::Graphics_protocol::sixel, 256, "sixel"},
                                         Protocol_case{platform::hosts::Graphics_protocol::sixel, 4, "sixel4"},
                                         Protocol_case{platform::hosts::Graphics_protocol::kitty, 256, "kitty_crt",
                                                       platform::picture::Look::crt})),
    [](const auto& param_info) {
        // Test names must be unique, hence sixel4 beside sixel; the result is, for example,
        // kob2_sixel4.
        return std::string(std::get<0>(param_info.param).name) + "_" + std::get<1>(param_info.param).name;
    });

} // namespace
} // namespace platform
