// The least a window host can spend on its job: an SDL window of the size
// ours opens under the same display, an 8-bit 320x200 picture in which one
// scene's rows change at its rate, those rows (and no others) expanded
// through a 256-colour palette and enlarged by nearest-neighbour sampling
// into the window's own surface (SDL's software path, as without a GPU),
// each band handed to the X server as one rectangle, and optionally a square
// wave on the default audio device. Nothing else: no machine, no second
// thread of our own.
//
// Usage: window_floor SCENE SCALE SECONDS [audio]
//   SCENE      the rows that change and how often, as in the demos:
//              scroller  rows 10-17 every 30 ms (KOB2's scroller)
//              flag      rows 10-17 and 94-165 every 30 ms (KOB2's flag)
//              kob       rows 94-170 every 1/70 s (KOB)
//   SCALE      window size 320*SCALE x 240*SCALE (the 4:3 shape), but at
//              least 720x540, as the window host opens it
//   SECONDS    how long to run
//   audio      also play a square wave of 440 Hz at 48 kHz
#include <SDL.h>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>
#include <array>

namespace {

constexpr int picture_width = 320;
constexpr int picture_height = 200;
constexpr int sample_rate_hz = 48000;
constexpr int square_hz = 440;
constexpr std::int16_t square_level = 8231; // about -12 dBFS

constexpr int min_width = 720; // the text screen's size: the window is never smaller
constexpr int min_height = 540;

struct Band {
    int begin; // source rows [begin, end)
    int end;
};

struct Scene {
    const char* name;
    std::vector<Band> bands;
    long period_us;
};

const std::array<Scene, 3> scenes = {{
    {"scroller", {{10, 18}}, 30000},
    {"flag", {{10, 18}, {94, 166}}, 30000},
    {"kob", {{94, 171}}, 14286},
}};

struct Square_wave {
    int phase_samples = 0;
};

void fill_square(void* userdata, Uint8* stream, int bytes) {
    auto* wave = static_cast<Square_wave*>(userdata);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    const int count = bytes / static_cast<int>(sizeof(std::int16_t));
    const int period = sample_rate_hz / square_hz;
    for (int i = 0; i < count; ++i) {
        out[i] = wave->phase_samples < period / 2 ? square_level : static_cast<std::int16_t>(-square_level);
        if (++wave->phase_samples == period) wave->phase_samples = 0;
    }
}

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_ns(std::int64_t t_ns) {
    const timespec ts{static_cast<time_t>(t_ns / 1'000'000'000), static_cast<long>(t_ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {}
}

// The scene's rows change everywhere from one frame to the next.
void change_rows(std::vector<std::uint8_t>& picture, const Scene& scene, int frame) {
    for (const Band& band : scene.bands)
        for (int y = band.begin; y < band.end; ++y)
            for (int x = 0; x < picture_width; ++x)
                picture[static_cast<std::size_t>(y * picture_width + x)] = static_cast<std::uint8_t>(x + y + frame);
}

// The window rows that show a changed source row: the first of each is
// widened through the palette (each pixel repeated for a whole multiple of
// the width, else through a column table), the others are copies of it.
int present_bands(const std::vector<std::uint8_t>& picture, const std::array<std::uint32_t, 256>& palette,
                  const Scene& scene, SDL_Surface* surface, std::vector<int>& columns, std::vector<SDL_Rect>& rects) {
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    const int pitch_px = surface->pitch / 4;
    const int width = surface->w;
    const int height = surface->h;
    const int factor = width % picture_width == 0 ? width / picture_width : 0;
    if (factor == 0 && columns.size() != static_cast<std::size_t>(width)) {
        columns.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            columns[static_cast<std::size_t>(x)] = (2 * x + 1) * picture_width / (2 * width);
    }
    rects.clear();
    for (const Band& band : scene.bands) {
        int y = std::max(band.begin * height / picture_height - 1, 0); // at or just above the first showing band.begin
        while (y < height && (2 * y + 1) * picture_height / (2 * height) < band.begin) ++y;
        const int top = y;
        int widened_from = -1;
        const std::uint32_t* widened = nullptr;
        for (; y < height; ++y) {
            const int source_y = (2 * y + 1) * picture_height / (2 * height);
            if (source_y >= band.end) break;
            std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch_px;
            if (source_y == widened_from) {
                std::memcpy(row, widened, static_cast<std::size_t>(width) * sizeof(std::uint32_t));
                continue;
            }
            const std::uint8_t* source = &picture[static_cast<std::size_t>(source_y * picture_width)];
            if (factor > 0) {
                std::uint32_t* o = row;
                for (int x = 0; x < picture_width; ++x, o += factor) std::fill_n(o, factor, palette[source[x]]);
            } else {
                for (int x = 0; x < width; ++x) row[x] = palette[source[columns[static_cast<std::size_t>(x)]]];
            }
            widened_from = source_y;
            widened = row;
        }
        if (y > top) rects.push_back(SDL_Rect{0, top, width, y - top});
    }
    return static_cast<int>(rects.size());
}

int usage() {
    std::fputs("usage: window_floor scroller|flag|kob SCALE SECONDS [audio]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return usage();
    const Scene* scene = nullptr;
    for (const Scene& s : scenes)
        if (std::strcmp(argv[1], s.name) == 0) scene = &s;
    const int scale = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const bool audio = argc == 5 && std::strcmp(argv[4], "audio") == 0;
    if (scene == nullptr || scale < 1 || scale > 16 || seconds <= 0 || (argc == 5 && !audio)) return usage();
    const long period_us = scene->period_us;

    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | (audio ? SDL_INIT_AUDIO : 0)) != 0) {
        std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          std::max(picture_width * scale, min_width),
                                          std::max(picture_height * 6 / 5 * scale, min_height), 0);
    if (window == nullptr) {
        std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
        return 1;
    }
    Square_wave wave;
    SDL_AudioDeviceID device = 0;
    if (audio) {
        SDL_AudioSpec want{};
        want.freq = sample_rate_hz;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &fill_square;
        want.userdata = &wave;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device == 0) {
            std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
            return 1;
        }
        SDL_PauseAudioDevice(device, 0);
    }

    std::vector<std::uint8_t> picture(static_cast<std::size_t>(picture_width * picture_height));
    std::array<std::uint32_t, 256> palette{};
    for (int i = 0; i < 256; ++i)
        palette[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i) << 16 |
                                               static_cast<std::uint32_t>(255 - i) << 8 |
                                               static_cast<std::uint32_t>(i ^ 0x55);
    std::vector<int> columns;
    std::vector<SDL_Rect> rects;
    bool drawn_whole = false;
    const std::int64_t start_ns = now_ns();
    const std::int64_t end_ns = start_ns + static_cast<std::int64_t>(seconds * 1e9);
    std::int64_t next_ns = start_ns;
    bool quit = false;
    for (int frame = 0; !quit && next_ns < end_ns; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
            if (event.type == SDL_QUIT) quit = true;
        change_rows(picture, *scene, frame);
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface != nullptr && surface->format->BytesPerPixel == 4) {
            if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
            const int count = present_bands(picture, palette, *scene, surface, columns, rects);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            // The rest of the window once, as ours draws its first picture whole.
            if (!drawn_whole)
                SDL_UpdateWindowSurface(window);
            else if (count > 0)
                SDL_UpdateWindowSurfaceRects(window, rects.data(), count);
            drawn_whole = true;
        }
        next_ns += period_us * 1000;
        sleep_until_ns(next_ns);
    }
    if (device != 0) SDL_CloseAudioDevice(device);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
