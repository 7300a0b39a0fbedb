// The least a window host can spend on its job: an SDL window of the
// demos' size under the same display, a changing 320x200 picture enlarged
// by nearest-neighbour sampling into the window's own surface (SDL's
// software path, as without a GPU) at a given rate, and optionally a
// square wave on the default audio device. Nothing else: no machine, no
// second thread of our own.
//
// Usage: window_floor SCALE PERIOD_US SECONDS [audio]
//   SCALE      window size 320*SCALE x 240*SCALE (the 4:3 shape)
//   PERIOD_US  time between two pictures, in microseconds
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

namespace {

constexpr int picture_width = 320;
constexpr int picture_height = 200;
constexpr int sample_rate_hz = 48000;
constexpr int square_hz = 440;
constexpr std::int16_t square_level = 8231; // about -12 dBFS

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
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// A picture that differs everywhere from the one before: diagonal bands
// that move one pixel a frame, in 32-bit XRGB.
void make_picture(std::vector<std::uint32_t>& picture, int frame) {
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x) {
            const auto v = static_cast<std::uint32_t>((x + y + frame) & 0xFF);
            picture[static_cast<std::size_t>(y * picture_width + x)] = v << 16 | (255 - v) << 8 | (v ^ 0x55);
        }
}

// Each source row is widened once through a column table; the window rows
// that show the same source row are copies of the first.
void enlarge(const std::vector<std::uint32_t>& picture, SDL_Surface* surface, std::vector<int>& columns) {
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    const int pitch_px = surface->pitch / 4;
    if (columns.size() != static_cast<std::size_t>(surface->w)) {
        columns.resize(static_cast<std::size_t>(surface->w));
        for (int x = 0; x < surface->w; ++x) columns[static_cast<std::size_t>(x)] = x * picture_width / surface->w;
    }
    int widened_from = -1;
    const std::uint32_t* widened = nullptr;
    for (int y = 0; y < surface->h; ++y) {
        const int source_y = y * picture_height / surface->h;
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch_px;
        if (source_y == widened_from) {
            std::memcpy(row, widened, static_cast<std::size_t>(surface->w) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint32_t* source = &picture[static_cast<std::size_t>(source_y * picture_width)];
        for (int x = 0; x < surface->w; ++x) row[x] = source[columns[static_cast<std::size_t>(x)]];
        widened_from = source_y;
        widened = row;
    }
}

int usage() {
    std::fputs("usage: window_floor SCALE PERIOD_US SECONDS [audio]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return usage();
    const int scale = std::atoi(argv[1]);
    const long period_us = std::atol(argv[2]);
    const double seconds = std::atof(argv[3]);
    const bool audio = argc == 5 && std::strcmp(argv[4], "audio") == 0;
    if (scale < 1 || scale > 16 || period_us < 1000 || seconds <= 0 || (argc == 5 && !audio)) return usage();

    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | (audio ? SDL_INIT_AUDIO : 0)) != 0) {
        std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          picture_width * scale, picture_height * 6 / 5 * scale, 0);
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

    std::vector<std::uint32_t> picture(static_cast<std::size_t>(picture_width * picture_height));
    std::vector<int> columns;
    const std::int64_t start_ns = now_ns();
    const std::int64_t end_ns = start_ns + static_cast<std::int64_t>(seconds * 1e9);
    std::int64_t next_ns = start_ns;
    bool quit = false;
    for (int frame = 0; !quit && next_ns < end_ns; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
            if (event.type == SDL_QUIT) quit = true;
        make_picture(picture, frame);
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface != nullptr && surface->format->BytesPerPixel == 4) {
            if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
            enlarge(picture, surface, columns);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            SDL_UpdateWindowSurface(window);
        }
        next_ns += period_us * 1000;
        sleep_until_ns(next_ns);
    }
    if (device != 0) SDL_CloseAudioDevice(device);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
