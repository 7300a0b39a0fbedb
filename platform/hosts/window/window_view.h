// The SDL side of the window host: the window (one of our own, or a
// foreign X window a screen saver draws into) and the picture in it,
// enlarged on the CPU (nearest-neighbour sampling, or the monitor look of
// KOB_LOOK), so that what reaches the screen is exact: into a texture of the letterboxed size that a GPU
// renderer copies 1:1 with vsync, or (without a GPU, and in a foreign
// window) straight into the window's surface, SDL's software path.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/picture/look.h"
#include "platform/picture/render.h"
#include "platform/hosts/window/window_layout.h"

namespace platform::hosts {

class Window_view {
public:
    // Opens a resizable window titled `title` at KOB_SCALE (or the largest
    // scale that fits the display), full screen with KOB_FULLSCREEN=1.
    // Throws std::runtime_error with a one-line message.
    Window_view(const std::string& title, const Window_settings& settings);
    // Draws into the existing X window `x_window_id` with the software
    // renderer; the window is never resized or made full screen.
    Window_view(unsigned long x_window_id, const Window_settings& settings);
    ~Window_view();
    Window_view(const Window_view&) = delete;
    Window_view& operator=(const Window_view&) = delete;

    // The file descriptor of the X connection the window lives on, or -1
    // (another video driver).
    int x_connection_fd() const;

    void set_title(const std::string& title);
    void toggle_fullscreen();
    // A foreign window's new size (the software renderer's surface follows it).
    void foreign_resized(int width, int height);
    // Looks at an event of the windowing system (SDL_SYSWMEVENT, which the
    // view turns on): true when it changed the size the window really has,
    // after which the picture must be shown again whole.
    bool system_event(const SDL_SysWMmsg* msg);

    // Shows `picture` letterboxed in the window at its display shape.
    // `changed`: the bands of rows in which it may differ from the picture
    // presented before, top to bottom (all of them for a picture of another
    // size); the window is drawn again only there, band by band, where it
    // still holds the picture before.
    void present(const picture::Rgb_image& picture, std::span<const picture::Row_span> changed);
    // Shows `picture` again whole (after a resize or an expose).
    void present_again(const picture::Rgb_image& picture);
    // Where `picture` goes in the window now (its letterboxed rectangle).
    picture::Rect picture_rect(const picture::Rgb_image& picture) const;
    // The look `picture` is drawn with there.
    picture::Look look_at(const picture::Rgb_image& picture) const {
        return look_.look_at(picture.height, picture_rect(picture).height);
    }
    // Once, when the look was drawn sharp for want of room: a line that
    // says so; else empty.
    std::string take_look_notice() { return look_.take_fallback_notice(); }

private:
    static void use_window_surface();
    // The part of a drawing area of width x height (SDL's idea of the
    // window) that the window really covers. SDL takes a window asked to go
    // full screen for the screen's size at once, but without a window
    // manager the window keeps its size; the picture is laid out by the
    // size the X server reports.
    picture::Size visible_size(int width, int height) const;
    void read_real_size();
    // Black borders and the enlarged picture into a 32-bit XRGB buffer.
    void draw(const picture::Rgb_image& picture, std::uint32_t* pixels, int pitch_px, int width, int height);
    // `changed`: the bands of source rows that differ from the picture
    // drawn before; none: draw it whole.
    void present_on_surface(const picture::Rgb_image& picture,
                            std::optional<std::span<const picture::Row_span>> changed);
    void present_with_renderer(const picture::Rgb_image& picture);

    Window_settings settings_;
    picture::Look_renderer look_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr; // none: SDL's software path, the window's surface
    bool rows_from_bottom_ = false;    // the renderer draws with OpenGL
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
    SDL_Surface* staging_ = nullptr; // for a window surface not of 32-bit pixels
    bool foreign_ = false;
    unsigned long own_x_window_ = 0; // 0: not on X (or a foreign window)
    int real_width_ = 0;             // 0: as SDL says
    int real_height_ = 0;
    unsigned long x_window_id_ = 0;
    int foreign_width_ = 0;
    int foreign_height_ = 0;
    // The surface that holds the picture presented last, at which sizes.
    const SDL_Surface* drawn_surface_ = nullptr;
    int drawn_width_ = 0;
    int drawn_height_ = 0;
    int drawn_picture_width_ = 0;
    int drawn_picture_height_ = 0;
};

} // namespace platform::hosts
