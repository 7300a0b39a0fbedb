#include "platform/hosts/window/window_view.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace platform::hosts {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + SDL_GetError()); }

// An OpenGL renderer whose driver rasterises on the CPU (Mesa's llvmpipe,
// as under Xvfb or without a GPU driver) costs far more CPU per frame than
// SDL's software renderer, which hands the finished picture to the X
// server as it is.
bool renders_on_cpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
    const std::string name = info.name;
    if (name.rfind("opengl", 0) != 0) return false;
    using Get_string = const unsigned char* (*)(unsigned int);
    constexpr unsigned int gl_renderer = 0x1F01;
    const auto get_string = reinterpret_cast<Get_string>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    const unsigned char* text = get_string(gl_renderer);
    if (text == nullptr) return false;
    const std::string gl = reinterpret_cast<const char*>(text);
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (gl.find(cpu) != std::string::npos) return true;
    return false;
}

// Whether the X server can hand OpenGL to a GPU driver (DRI or NVIDIA's
// own). A server without (Xvfb, a machine with no GPU driver) leaves
// OpenGL to Mesa's CPU rasteriser, which SDL's software path beats; asking
// the server spares creating an OpenGL renderer only to throw it away,
// with the threads its driver starts and keeps.
bool x_server_may_have_gpu(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (forced != nullptr && *forced != '\0' && std::strcmp(forced, "0") != 0) return false;
    int opcode = 0, event = 0, error = 0;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(info.info.x11.display, extension, &opcode, &event, &error)) return true;
    return false;
}

} // namespace

int Window_view::x_connection_fd() const {
    if (window_ == nullptr) return -1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}

Window_view::Window_view(const std::string& title, const Window_settings& settings)
    : settings_(settings),
      look_(settings.look) {
    int scale = settings.scale;
    if (scale == 0) {
        SDL_Rect room{0, 0, 640, 480};
        if (SDL_GetDisplayUsableBounds(0, &room) != 0) SDL_GetDisplayBounds(0, &room);
        scale = largest_window_scale(room.w, room.h, settings.aspect);
    }
    const picture::Size size = window_size_at_scale(scale, settings.aspect);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
    if (window_ == nullptr) fail("cannot open a window");
    // Smaller, the text screen would lose glyph columns.
    const picture::Size smallest = text_screen_size(settings.aspect);
    SDL_SetWindowMinimumSize(window_, smallest.width, smallest.height);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        own_x_window_ = info.info.x11.window;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        read_real_size();
    }
    if (x_server_may_have_gpu(window_))
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ != nullptr && renders_on_cpu(renderer_)) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (renderer_ != nullptr) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RendererInfo renderer_info{};
        rows_from_bottom_ = SDL_GetRendererInfo(renderer_, &renderer_info) == 0 && renderer_info.name != nullptr &&
                            std::strncmp(renderer_info.name, "opengl", 6) == 0;
        return;
    }
    use_window_surface();
    if (SDL_GetWindowSurface(window_) == nullptr) fail("cannot draw in the window");
}

Window_view::Window_view(unsigned long x_window_id, const Window_settings& settings)
    : settings_(settings),
      look_(settings.look),
      foreign_(true),
      x_window_id_(x_window_id) {
    window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(x_window_id));
    if (window_ == nullptr) fail("cannot draw into the X window");
    SDL_GetWindowSize(window_, &foreign_width_, &foreign_height_);
    use_window_surface();
    if (SDL_GetWindowSurface(window_) == nullptr) fail("cannot draw into the X window");
}

Window_view::~Window_view() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    // For a foreign window this forgets it; the X window stays.
    if (window_ != nullptr) SDL_DestroyWindow(window_);
}

// SDL's software path: the picture goes into the window's own surface,
// which SDL hands to the X server (shared memory where it can). Without
// this hint SDL would keep that surface as a texture of an OpenGL renderer
// of its own.
void Window_view::use_window_surface() { SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); }

void Window_view::set_title(const std::string& title) {
    if (!foreign_) SDL_SetWindowTitle(window_, title.c_str());
}

void Window_view::toggle_fullscreen() {
    if (foreign_) return;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Window_view::foreign_resized(int width, int height) {
    if (!foreign_ || (width == foreign_width_ && height == foreign_height_)) return;
    // SDL sizes the window's surface from what it knows of the window;
    // taking the window up again gives it the new size.
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    drawn_surface_ = nullptr;
    window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(x_window_id_));
    if (window_ == nullptr) return; // gone meanwhile: the host ends the program
    SDL_GetWindowSize(window_, &foreign_width_, &foreign_height_);
}

void Window_view::read_real_size() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (own_x_window_ == 0 || SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE) return;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, own_x_window_, &attributes) == 0) return;
    real_width_ = attributes.width;
    real_height_ = attributes.height;
}

bool Window_view::system_event(const SDL_SysWMmsg* msg) {
    if (own_x_window_ == 0 || msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& e = msg->msg.x11.event;
    if (e.type != ConfigureNotify || e.xconfigure.window != own_x_window_) return false;
    if (e.xconfigure.width == real_width_ && e.xconfigure.height == real_height_) return false;
    real_width_ = e.xconfigure.width;
    real_height_ = e.xconfigure.height;
    return true;
}

picture::Size Window_view::visible_size(int width, int height) const {
    if (real_width_ <= 0 || real_height_ <= 0) return {width, height};
    return {std::min(width, real_width_), std::min(height, real_height_)};
}

void Window_view::draw(const picture::Rgb_image& picture, std::uint32_t* pixels, int pitch_px, int width, int height) {
    const picture::Rect r =
        letterbox(width, height, window_picture_shape(picture.width, picture.height, settings_.aspect));
    auto fill = [&](int x0, int y0, int x1, int y1) {
        if (x1 <= x0) return;
        for (int y = y0; y < y1; ++y)
            std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch_px + x0, x1 - x0, std::uint32_t{0});
    };
    fill(0, 0, width, r.y);                          // above
    fill(0, r.y + r.height, width, height);          // below
    fill(0, r.y, r.x, r.y + r.height);               // left
    fill(r.x + r.width, r.y, width, r.y + r.height); // right
    look_.draw(picture, r.width, r.height, pixels + static_cast<std::ptrdiff_t>(r.y) * pitch_px + r.x, pitch_px);
}

void Window_view::present_on_surface(const picture::Rgb_image& picture,
                                     std::optional<std::span<const picture::Row_span>> changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    const SDL_Surface* held = drawn_surface_;
    // Until this present completes the surface holds no known picture.
    drawn_surface_ = nullptr;
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
    // What lies beyond the window's real size is drawn on nothing.
    const picture::Size area = visible_size(surface->w, surface->h);
    const Uint32 format = surface->format->format;
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    // Only what changed is drawn again when the surface still holds the
    // previous picture at the same place.
    const bool same_surface = direct && surface == held && area.width == drawn_width_ && area.height == drawn_height_ &&
                              picture.width == drawn_picture_width_ && picture.height == drawn_picture_height_;
    if (!same_surface) changed.reset();
    if (changed && changed->empty()) { // nothing new
        drawn_surface_ = held;
        return;
    }
    std::uint32_t* pixels = nullptr;
    int pitch_px = 0;
    if (direct) {
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        pixels = static_cast<std::uint32_t*>(surface->pixels);
        pitch_px = surface->pitch / 4;
    } else { // a display of another depth: drawn at 32 bits, then converted
        if (staging_ == nullptr || staging_->w != surface->w || staging_->h != surface->h) {
            if (staging_ != nullptr) SDL_FreeSurface(staging_);
            staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
            if (staging_ == nullptr) return;
        }
        pixels = static_cast<std::uint32_t*>(staging_->pixels);
        pitch_px = staging_->pitch / 4;
    }
    // One rectangle of the window a band: SDL hands each to the X server.
    std::array<SDL_Rect, picture::Screen_renderer::max_bands> updates{};
    int update_count = 0;
    if (changed && changed->size() <= updates.size()) {
        const picture::Rect r =
            letterbox(area.width, area.height, window_picture_shape(picture.width, picture.height, settings_.aspect));
        std::uint32_t* origin = pixels + static_cast<std::ptrdiff_t>(r.y) * pitch_px + r.x;
        for (const picture::Row_span& band : *changed) {
            const picture::Row_span rows = look_.rows_showing(picture.height, r.height, band.begin, band.end - 1);
            if (rows.empty()) continue;
            look_.draw_rows(picture, r.width, r.height, origin, pitch_px, rows.begin, rows.end);
            updates[static_cast<std::size_t>(update_count++)] =
                SDL_Rect{r.x, r.y + rows.begin, r.width, rows.end - rows.begin};
        }
    } else {
        draw(picture, pixels, pitch_px, area.width, area.height);
        updates[0] = SDL_Rect{0, 0, area.width, area.height};
        update_count = area.width > 0 && area.height > 0 ? 1 : 0;
    }
    if (direct) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
        SDL_BlitSurface(staging_, nullptr, surface, nullptr);
    }
    if (update_count > 0) SDL_UpdateWindowSurfaceRects(window_, updates.data(), update_count);
    drawn_surface_ = surface;
    drawn_width_ = area.width;
    drawn_height_ = area.height;
    drawn_picture_width_ = picture.width;
    drawn_picture_height_ = picture.height;
}

void Window_view::present_with_renderer(const picture::Rgb_image& picture) {
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) SDL_GetWindowSize(window_, &width, &height);
    const picture::Size area = visible_size(width, height);
    const picture::Rect r =
        letterbox(area.width, area.height, window_picture_shape(picture.width, picture.height, settings_.aspect));
    // OpenGL counts rows from the bottom of the real window, which SDL takes
    // for `height` rows tall: SDL's row height - area.height is its top.
    const int top = rows_from_bottom_ ? height - area.height : 0;
    SDL_RenderClear(renderer_);
    if (r.width > 0 && r.height > 0) {
        if (texture_ == nullptr || texture_width_ != r.width || texture_height_ != r.height) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, r.width, r.height);
            texture_width_ = r.width;
            texture_height_ = r.height;
        }
        void* pixels = nullptr;
        int pitch_bytes = 0;
        if (texture_ != nullptr && SDL_LockTexture(texture_, nullptr, &pixels, &pitch_bytes) == 0) {
            look_.draw(picture, r.width, r.height, static_cast<std::uint32_t*>(pixels), pitch_bytes / 4);
            SDL_UnlockTexture(texture_);
            const SDL_Rect dst{r.x, top + r.y, r.width, r.height};
            SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        }
    }
    SDL_RenderPresent(renderer_);
}

picture::Rect Window_view::picture_rect(const picture::Rgb_image& picture) const {
    int width = 0, height = 0;
    if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
        SDL_Surface* surface = renderer_ == nullptr ? SDL_GetWindowSurface(window_) : nullptr;
        if (surface != nullptr) {
            width = surface->w;
            height = surface->h;
        } else {
            SDL_GetWindowSize(window_, &width, &height);
        }
    }
    const picture::Size area = visible_size(width, height);
    return letterbox(area.width, area.height, window_picture_shape(picture.width, picture.height, settings_.aspect));
}

void Window_view::present(const picture::Rgb_image& picture, std::span<const picture::Row_span> changed) {
    if (window_ == nullptr || picture.width == 0) return;
    if (renderer_ == nullptr)
        present_on_surface(picture, changed);
    else if (!changed.empty())
        present_with_renderer(picture);
}

void Window_view::present_again(const picture::Rgb_image& picture) {
    if (window_ == nullptr || picture.width == 0) return;
    if (renderer_ != nullptr)
        present_with_renderer(picture);
    else
        present_on_surface(picture, std::nullopt);
}

} // namespace platform::hosts
