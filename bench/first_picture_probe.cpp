// Preloaded into a program (LD_PRELOAD) by bench/window_startup.sh: notes
// the host's monotonic time of the first picture SDL puts on the screen,
// in nanoseconds, into the file FIRST_PICTURE_FILE names, and passes every
// call on to SDL. With FIRST_PICTURE_STAGES naming a file it also notes
// there, one "stage ns cpu_ns" line each (the process's CPU time so far), when start-up reaches its stages: the
// libraries loaded (this library's constructor), main entered, SDL's video
// started, the window made, its surface had; so that a slow start-up shows
// where its time goes.
#include <SDL.h>
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> noted{false};

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

long long process_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void note_stage(const char* stage) {
    const long long t_ns = now_ns();
    const long long cpu_ns = process_cpu_ns();
    const char* path = std::getenv("FIRST_PICTURE_STAGES");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %lld %lld\n", stage, t_ns, cpu_ns);
        std::fclose(f);
    }
}

// Each stage once: the first time it is reached.
void note_stage_once(std::atomic<bool>& seen, const char* stage) {
    if (!seen.exchange(true)) note_stage(stage);
}

void note_first_picture() {
    if (noted.exchange(true)) return;
    const long long t_ns = now_ns();
    note_stage("picture");
    const char* path = std::getenv("FIRST_PICTURE_FILE");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%lld\n", t_ns);
        std::fclose(f);
    }
}

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

[[gnu::constructor]] void loaded() { note_stage("libraries"); }

using Main = int (*)(int, char**, char**);
Main real_main = nullptr;

int noted_main(int argc, char** argv, char** envp) {
    note_stage("main");
    return real_main(argc, argv, envp);
}

std::atomic<bool> video_seen{false}, window_seen{false}, surface_seen{false};

} // namespace

extern "C" {

// glibc's entry into main, taken over to note when main begins.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                      void* stack_end) {
    using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
    static const auto real = next_symbol<Start>("__libc_start_main");
    real_main = main;
    return real(&noted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

int SDL_Init(Uint32 flags) {
    static const auto real = next_symbol<int (*)(Uint32)>("SDL_Init");
    const int result = real(flags);
    if ((flags & SDL_INIT_VIDEO) != 0) note_stage_once(video_seen, "video");
    return result;
}

int SDL_InitSubSystem(Uint32 flags) {
    static const auto real = next_symbol<int (*)(Uint32)>("SDL_InitSubSystem");
    const int result = real(flags);
    if ((flags & SDL_INIT_VIDEO) != 0) note_stage_once(video_seen, "video");
    return result;
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    static const auto real = next_symbol<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
    SDL_Window* window = real(title, x, y, w, h, flags);
    note_stage_once(window_seen, "window");
    return window;
}

SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) {
    static const auto real = next_symbol<SDL_Surface* (*)(SDL_Window*)>("SDL_GetWindowSurface");
    SDL_Surface* surface = real(window);
    note_stage_once(surface_seen, "surface");
    return surface;
}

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
