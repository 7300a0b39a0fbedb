/*
 * Shows pictures in an SDL window, either one created here or an existing X window taken over by
 * its id. Both constructors end with a window and a renderer or throw. Each picture is kept,
 * fitted into the current output size, enlarged on the CPU into a texture of exactly that size and
 * copied to the screen, so it can be drawn again without the caller. A resize of a foreign window
 * rebuilds window and renderer, and may leave either null, which drawing tolerates.
 */
#include "platform/window_view.h"

#include <stdexcept>

namespace platform {

namespace {

// Takes SDL's latest error text, so call it before another SDL call can replace that text.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + SDL_GetError()); }

// An OpenGL renderer whose driver rasterises on the CPU (Mesa's llvmpipe,
// as under Xvfb or without a GPU driver) costs far more CPU per frame than
// SDL's software renderer, which hands the finished picture to the X
// server as it is.
bool renders_on_cpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
    const std::string name = info.name;
    // Searching backwards from position 0 tests the prefix only: opengl and opengles2 go on,
    // software stops here.
    if (name.rfind("opengl", 0) != 0) return false;
    using Get_string = const unsigned char* (*)(unsigned int);
    constexpr unsigned int gl_renderer = 0x1F01;
    const auto get_string = reinterpret_cast<Get_string>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    // glGetString answers for the current GL context, which is this renderer's when asked right
    // after its creation.
    const unsigned char* text = get_string(gl_renderer);
    if (text == nullptr) return false;
    const std::string gl = reinterpret_cast<const char*>(text);
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (gl.find(cpu) != std::string::npos) return true;
    return false;
}

} // namespace

Window_view::Window_view(const std::string& title, const Settings& settings) : settings_(settings) {
    int scale = settings.scale;
    // A scale of 0 means the largest that suits the first display: its usable area if known,
    // otherwise its full bounds, with 640x480 as the starting value.
    if (scale == 0) {
        SDL_Rect room{0, 0, 640, 480};
        if (SDL_GetDisplayUsableBounds(0, &room) != 0) SDL_GetDisplayBounds(0, &room);
        scale = largest_window_scale(room.w, room.h, settings.aspect);
    }
    const Window_shape size = window_size_at_scale(scale, settings.aspect);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
    if (window_ == nullptr) fail("cannot open a window");
    SDL_SetWindowMinimumSize(window_, graphics_width / 2, graphics_height / 2);
    create_renderer(SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ != nullptr && renders_on_cpu(renderer_)) {
        // SDL allows one renderer per window, so the rejected one has to go before the software
        // one is created. The null pointer then leads into the same fallback as a failed creation.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (renderer_ == nullptr) create_renderer(SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) fail("cannot draw in the window");
}

Window_view::Window_view(unsigned long x_window_id, const Settings& settings)
    : settings_(settings), foreign_(true), x_window_id_(x_window_id) {
    window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(x_window_id));
    if (window_ == nullptr) fail("cannot draw into the X window");
    SDL_GetWindowSize(window_, &foreign_width_, &foreign_height_);
    create_renderer(SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) fail("cannot draw into the X window");
}

Window_view::~Window_view() {
    // Texture, renderer, window: each depends on the next, and destroying the renderer first would
    // already free the texture.
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    // For a foreign window this forgets it; the X window stays.
    if (window_ != nullptr) SDL_DestroyWindow(window_);
}

void Window_view::create_renderer(Uint32 flags) {
    // SDL's software renderer draws into the window's surface, which SDL
    // would otherwise keep as a texture of an OpenGL renderer of its own.
    if ((flags & SDL_RENDERER_SOFTWARE) != 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Index -1 takes the first driver that supports the flags. Failure leaves a null renderer_ for
    // the caller to handle.
    renderer_ = SDL_CreateRenderer(window_, -1, flags);
    if (renderer_ != nullptr) SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
}

void Window_view::set_title(const std::string& title) {
    if (!foreign_) SDL_SetWindowTitle(window_, title.c_str());
}

void Window_view::toggle_fullscreen() {
    if (foreign_) return;
    // The desktop fullscreen flag includes the plain fullscreen bit, so either kind counts as
    // full.
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Window_view::foreign_resized(int width, int height) {
    if (!foreign_ || (width == foreign_width_ && height == foreign_height_)) return;
    // The software renderer draws into a surface that SDL sizes from what
    // it knows of the window; taking the window up again gives the new size.
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    // Cleared at once, so that the early return below leaves null pointers that present can test,
    // not dangling ones.
    texture_ = nullptr;
    texture_width_ = texture_height_ = 0;
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(x_window_id_));
    if (window_ == nullptr) return; // gone meanwhile: the host ends the program
    // Stores the size SDL reports, not the arguments, as this is what the new surface is built
    // from and what the next resize is compared with.
    SDL_GetWindowSize(window_, &foreign_width_, &foreign_height_);
    create_renderer(SDL_RENDERER_SOFTWARE);
}

void Window_view::output_size(int& width, int& height) const {
    // On a high-DPI display the output can have more pixels than the window size says, so the
    // window size is only the fallback.
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) SDL_GetWindowSize(window_, &width, &height);
}

void Window_view::present(const Rgb_image& picture) {
    // present_again passes last_ itself, which needs no copy. Storing comes before the check
    // below, so a picture that arrives while there is no window is still kept.
    if (&picture != &last_) last_ = picture;
    if (window_ == nullptr || renderer_ == nullptr || last_.width == 0) return;
    int width = 0, height = 0;
    output_size(width, height);
    const Window_rect r = letterbox(width, height, window_picture_shape(last_.width, last_.height, settings_.aspect));
    // Clears the whole output to black each time, which gives the bars around the picture; the old
    // contents cannot be relied on after a present.
    SDL_RenderClear(renderer_);
    if (r.width > 0 && r.height > 0) {
        // The texture has the size of the target rectangle, not of the picture, so the final copy
        // is one to one. It is rebuilt when that size changes, or when an earlier creation failed.
        if (texture_ == nullptr || texture_width_ != r.width || texture_height_ != r.height) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, r.width, r.height);
            texture_width_ = r.width;
            texture_height_ = r.height;
        }
        void* pixels = nullptr;
        int pitch_bytes = 0;
        if (texture_ != nullptr && SDL_LockTexture(texture_, nullptr, &pixels, &pitch_bytes) == 0) {
            // The pitch comes in bytes and a pixel takes 4, so 2560 bytes make a row step of 640
            // pixels. It may exceed the visible width.
            enlarge_nearest(last_, r.width, r.height, static_cast<std::uint32_t*>(pixels), pitch_bytes / 4);
            SDL_UnlockTexture(texture_);
            const SDL_Rect dst{r.x, r.y, r.width, r.height};
            SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        }
    }
    SDL_RenderPresent(renderer_);
}

void Window_view::present_again() { present(last_); }

} // namespace platform
