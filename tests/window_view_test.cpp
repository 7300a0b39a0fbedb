// The window view on SDL's software path, drawing into an X window of the
// test's own: a present draws the window again only in the bands of rows
// that changed, and what it draws there is the enlarged picture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosts/window/window_layout.h"
#include "platform/hosts/window/window_view.h"
#include "platform/picture/look.h"
#include "platform/record/screenshot.h"
#include "x_display.h"

using namespace platform::hosts;

namespace {

// At this size the 320x200 picture fills the window without bars, so an enlargement to the full
// window is directly comparable with it. A source column covers 4 window pixels and a source row
// 4.8 on average, so band edges do not fall on whole multiples.
constexpr int window_width = 1280; // mode 13h at scale 4, 4:3
constexpr int window_height = 960;
constexpr std::uint32_t marker = 0x13579B; // what the window shows where the view has not drawn

// The same seed gives the same picture again. The multiplier is odd, so different values of 7x +
// 3y stay different in the low 24 bits: neighbours in a row or column never match, and a picture
// shifted by one pixel is noticed.
platform::picture::Rgb_image picture_with(std::uint32_t seed) {
    platform::picture::Rgb_image image{platform::picture::graphics_width, platform::picture::graphics_height, {}};
    image.pixels.resize(static_cast<std::size_t>(platform::picture::graphics_width) *
                        platform::picture::graphics_height);
    for (int y = 0; y < platform::picture::graphics_height; ++y)
        for (int x = 0; x < platform::picture::graphics_width; ++x)
            image.pixels[static_cast<std::size_t>(y * platform::picture::graphics_width + x)] =
                (static_cast<std::uint32_t>(x * 7 + y * 3) * 2654435761u + seed) & 0xFFFFFF;
    return image;
}

// Holds a virtual X server and a window on it, which the test reads and paints through its own
// connection while the view draws into it through SDL.
class Window_view_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_test::have_tool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        x_ = std::make_unique<x_test::Xvfb>(window_width, window_height);
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
        window_ = x_->create_window(window_width, window_height);
        ::setenv("DISPLAY", x_->env().substr(8).c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        // SDL picks its driver and display while video starts, so both variables must be set
        // before this call. The substr(8) above drops the leading "DISPLAY=" from the server's
        // setting.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        // This also runs after a skipped or failed SetUp, when video may not have been started.
        // The X server, a member, is still alive here and goes only when the fixture is destroyed,
        // so SDL can close its connection first.
        if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Covers the whole window with the marker, through the test's own
    // connection: only what the view draws afterwards replaces it.
    void paint_marker() {
        Display* d = x_->display();
        GC gc = XCreateGC(d, window_, 0, nullptr);
        XSetForeground(d, gc, marker);
        XFillRectangle(d, window_, gc, 0, 0, window_width, window_height);
        XFreeGC(d, gc);
        // Xlib queues requests. Without waiting for the server here, the fill could arrive after
        // the view's next drawing, which comes over another connection, and cover it.
        XSync(d, False);
    }
    // Returns the window row by row as 0xRRGGBB, or nothing if the server gives no image; the
    // empty result then differs in size from the expected picture.
    std::vector<std::uint32_t> window_pixels() {
        Display* d = x_->display();
        XSync(d, False);
        XImage* image = XGetImage(d, window_, 0, 0, window_width, window_height, AllPlanes, ZPixmap);
        std::vector<std::uint32_t> pixels;
        if (image == nullptr) return pixels;
        pixels.resize(static_cast<std::size_t>(window_width) * window_height);
        // The mask drops what lies above the 24 colour bits, so the values compare directly with
        // the picture's pixels.
        for (int y = 0; y < window_height; ++y)
            for (int x = 0; x < window_width; ++x)
                pixels[static_cast<std::size_t>(y * window_width + x)] = XGetPixel(image, x, y) & 0xFFFFFF;
        XDestroyImage(image);
        return pixels;
    }

    std::unique_ptr<x_test::Xvfb> x_;
    Window window_ = 0;
};

} // namespace

// Two bands change (the flag's rows): the window shows the new picture in
// them and keeps what it had between, where nothing was drawn again.
TEST_F(Window_view_test, PresentDrawsOnlyTheChangedBandsAndThemExactly) {
    Window_view view(window_, Window_settings{});
    const platform::picture::Rgb_image before = picture_with(0);
    // Nothing has been drawn yet, so the first present names all rows as changed.
    const std::vector<platform::picture::Row_span> all = {{0, platform::picture::graphics_height}};
    view.present(before, all);
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(window_width) * window_height);
    enlarge_nearest(before, window_width, window_height, expected.data(), window_width);
    ASSERT_TRUE(window_pixels() == expected) << "the first picture is not drawn whole";

    paint_marker();
    platform::picture::Rgb_image after = picture_with(0);
    // The bands are half-open source rows. Rows 10 to 17 appear in window rows 48 to 85 and rows
    // 94 to 165 in 451 to 796; window row 47 samples 95 * 200 / 1920 = 9.9 and must keep the
    // marker.
    const std::vector<platform::picture::Row_span> bands = {{10, 18}, {94, 166}};
    // Flipping red and blue changes every pixel of the bands, so a band row left undrawn cannot
    // pass for a new one.
    for (const platform::picture::Row_span& band : bands)
        for (int y = band.begin; y < band.end; ++y)
            for (int x = 0; x < platform::picture::graphics_width; ++x)
                after.pixels[static_cast<std::size_t>(y * platform::picture::graphics_width + x)] ^= 0xFF00FF;
    view.present(after, bands);
    enlarge_nearest(after, window_width, window_height, expected.data(), window_width);

    const std::vector<std::uint32_t> shown = window_pixels();
    // The loop below indexes by window position, so an empty readback has to stop the test here.
    ASSERT_EQ(shown.size(), expected.size());
    for (int y = 0; y < window_height; ++y) {
        const int source_row =
            (2 * y + 1) * platform::picture::graphics_height / (2 * window_height); // nearest sampling
        const bool in_band = (source_row >= 10 && source_row < 18) || (source_row >= 94 && source_row < 166);
        for (int x = 0; x < window_width; ++x) {
            const std::uint32_t want = in_band ? expected[static_cast<std::size_t>(y * window_width + x)] : marker;
            const std::uint32_t got = shown[static_cast<std::size_t>(y * window_width + x)];
            if (got != want) {
                ADD_FAILURE() << "window pixel " << x << "," << y << " (source row " << source_row << ") is "
                              << std::hex << got << ", not " << want
                              << (in_band ? " (the new picture)" : " (left as it was)");
                // One wrong pixel is enough; going on could report more than a million.
                return;
            }
        }
    }
}

namespace {

// Reads a PNG with libpng's simplified interface into 0xRRGGBB values, the form window_pixels
// returns. A file that cannot be read gives an empty vector.
std::vector<std::uint32_t> read_png(const std::string& path, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    // The format must be set between the two read steps: it sets the buffer size computed next and
    // makes libpng convert to three bytes per pixel, whatever the file stores.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back((std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2]);
    return out;
}

} // namespace

// With a look the window shows what the look renderer draws, also after a
// present of bands only (the glow reaches past them), and F12's screenshot
// of the same state is the window's picture, pixel for pixel.
TEST_F(Window_view_test, EachLookIsTheLookRenderersPictureInTheWindowAndItsScreenshot) {
    using platform::picture::Look;
    // The state is made by formula, so the view's picture and the screenshot start from the same
    // screen. DAC values stay below 64, as the VGA's colour registers hold 6 bits.
    platform::pc::Screen_state state;
    state.mode = 0x13;
    for (std::size_t i = 0; i < state.vram.size(); ++i) state.vram[i] = static_cast<byte>((i * 37 / 5) ^ (i >> 9));
    for (std::size_t i = 0; i < state.dac.size(); ++i) state.dac[i] = static_cast<byte>((i * 11) % 64);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("window_view_look_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path was = std::filesystem::current_path();
    // Relative file names now resolve in this directory, whose name carries the process id so that
    // simultaneous runs do not share it.
    std::filesystem::current_path(dir);
    for (const Look look : {Look::scanlines, Look::crt}) {
        Window_settings settings;
        settings.look = look;
        Window_view view(window_, settings);
        platform::picture::Rgb_image picture;
        platform::picture::render_screen(state, platform::picture::Console_font{}, {}, picture);
        view.present(picture, std::vector<platform::picture::Row_span>{{0, picture.height}});
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(window_width) * window_height);
        // The expected picture comes from a fresh renderer each time, so nothing kept from an
        // earlier picture can enter it.
        platform::picture::Look_renderer(look).draw(picture, window_width, window_height, expected.data(),
                                                    window_width);
        EXPECT_TRUE(window_pixels() == expected) << look_name(look) << ": the first picture";

        const std::vector<platform::picture::Row_span> bands = {{10, 18}, {94, 166}};
        for (const platform::picture::Row_span& band : bands)
            for (int y = band.begin; y < band.end; ++y)
                for (int x = 0; x < picture.width; ++x)
                    picture.pixels[static_cast<std::size_t>(y * picture.width + x)] ^= 0xFF00FF;
        // The view is told of the bands alone, yet the result is compared with a complete drawing:
        // rows outside the bands that the look alters must be right too.
        view.present(picture, bands);
        platform::picture::Look_renderer(look).draw(picture, window_width, window_height, expected.data(),
                                                    window_width);
        EXPECT_TRUE(window_pixels() == expected) << look_name(look) << ": after the bands changed";

        // The flipped pixels exist in the picture alone, not in the state. The screenshot is made
        // from the state, so the window has to return to it before the two are compared.
        platform::picture::render_screen(state, platform::picture::Console_font{}, {}, picture);
        view.present_again(picture);
        // The screenshot takes its size from this rectangle and is compared with the whole window,
        // so the picture must fill the window without bars.
        const platform::picture::Rect r = view.picture_rect(picture);
        ASSERT_EQ(r.width, window_width);
        ASSERT_EQ(r.height, window_height);
        // Ensures that the view really uses the requested look at this size, since the screenshot
        // below is made with that look.
        ASSERT_EQ(view.look_at(picture), look);
        const std::string file = platform::record::save_screenshot(
            state, "look", nullptr, platform::picture::Aspect::classic, {look, r.width, r.height, {}});
        EXPECT_TRUE(read_png(file, window_width, window_height) == window_pixels())
            << look_name(look) << ": the screenshot";
        std::filesystem::remove(file);
    }
    // Leave the directory before removing it, so the process does not stay in one that is gone.
    std::filesystem::current_path(was);
    std::filesystem::remove_all(dir);
}
