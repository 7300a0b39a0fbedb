// Preloaded into a program (LD_PRELOAD) by bench/window_startup.sh: notes
// the host's monotonic time of the first picture SDL puts on the screen,
// in nanoseconds, into the file FIRST_PICTURE_FILE names, and passes every
// call on to SDL.
#include <SDL.h>
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> noted{false};

void note_first_picture() {
    if (noted.exchange(true)) return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const char* path = std::getenv("FIRST_PICTURE_FILE");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%lld\n", static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec);
        std::fclose(f);
    }
}

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static const auto real = next_symbol<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = real(window);
    note_first_picture();
    return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static const auto real = next_symbol<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = real(window, rects, count);
    note_first_picture();
    return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static const auto real = next_symbol<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    real(renderer);
    note_first_picture();
}

} // extern "C"
