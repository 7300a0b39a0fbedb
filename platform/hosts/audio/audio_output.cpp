#include "platform/hosts/audio/audio_output.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace platform::hosts {

namespace {

constexpr int device_buffer_samples = 512; // about 10.7 ms
// The furthest ahead of real time a device's start may put it.
constexpr std::int64_t max_device_ahead_ns = 100'000'000;
// A device that runs fast is held back this much further than needed, so
// that it sleeps every few buffers instead of a little at every one; its
// lead then varies by this much.
constexpr std::int64_t pace_slack_ns = 3'000'000;
// Callbacks closer together than half a buffer's length are one burst: the
// device filling its buffer at its start.
constexpr std::int64_t burst_gap_ns =
    std::int64_t{device_buffer_samples} * 1'000'000'000 / sound::Speaker_synth::sample_rate_hz / 2;

// alsa-lib prints its own diagnostics on standard error when it finds no
// sound card, several lines before ours (and onto a terminal host's
// screen). SDL loads alsa-lib at run time; loading it first here and
// giving it a quiet error handler leaves our one warning line alone.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quieten_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return;
    using Error_handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using Set_handler = int (*)(Error_handler);
    if (auto set = reinterpret_cast<Set_handler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&ignore_alsa_error);
    // Stays loaded: SDL opens the same library and finds the handler set.
}

} // namespace

void Audio_output::warn_silent(const char* what) {
    warning_ = std::string("warning: ") + what + " (" + SDL_GetError() + "); running without sound";
    if (warning_kind_ == Warning::print) std::fprintf(stderr, "%s\n", warning_.c_str());
}

Audio_output::Audio_output(pc::Machine& machine, int volume, Opening opening, Warning warning, sound::Speaker speaker)
    : warning_kind_(warning),
      follower_(machine, device_buffer_samples, volume, speaker) {
    if (opening == Opening::now) start_opening();
}

void Audio_output::start_opening() {
    if (opening_started_) return;
    opening_started_ = true;
    opener_ = std::thread([this] {
        open();
        SDL_TLSCleanup(); // SDL's error text of this thread, which SDL frees only for threads of its own
    });
}

void Audio_output::open() {
    quieten_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        warn_silent("no audio device");
        return;
    }
    SDL_AudioSpec want{};
    want.freq = sound::Speaker_synth::sample_rate_hz;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = device_buffer_samples;
    want.callback = &Audio_output::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        warn_silent("the audio device cannot be opened");
        // Without a device the subsystem would only keep a thread looking
        // for one to be plugged in.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    subsystem_started_ = true;
    device_ = device;
    SDL_PauseAudioDevice(device, 0);
}

void Audio_output::wait_until_open() {
    start_opening();
    if (opener_.joinable()) opener_.join();
}

Audio_output::~Audio_output() {
    if (opener_.joinable()) opener_.join();
    closing_ = true;
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (subsystem_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Audio_output::callback(void* self, unsigned char* stream, int bytes) {
    static_cast<Audio_output*>(self)->fill(reinterpret_cast<std::int16_t*>(stream),
                                           static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
}

// Paced to real time, then rendered in machine time.
void Audio_output::fill(std::int16_t* out, std::size_t count) {
    pace(count);
    follower_.fill(out, count);
}

// A device that is not paced by a sound card (SDL's disk writer) would ask
// for samples as fast as it can, or a little faster than real time (the
// disk writer sleeps whole milliseconds per buffer); it is kept to real
// time. The lead it may keep over real time is the one its start set: a
// sound card fills its buffer in a burst of callbacks, one after another,
// and from then on asks at the pace it plays. A lead that grows later is
// the device running fast, and the sound would fill it by holding (every
// note longer) if the callback did not wait it out.
void Audio_output::pace(std::size_t count) {
    if (closing_) return;
    const std::int64_t now = pc::Machine_clock::host_ns();
    if (device_samples_ == 0) device_start_host_ns_ = now;
    const std::int64_t ahead_ns = sound::Speaker_synth::time_of_sample(device_samples_) - (now - device_start_host_ns_);
    if (device_samples_ != 0 && !lead_set_ && now - last_callback_host_ns_ >= burst_gap_ns) {
        lead_set_ = true;
        allowed_lead_ns_ = std::clamp<std::int64_t>(ahead_ns, 0, max_device_ahead_ns);
    }
    const std::int64_t allowed_ns = lead_set_ ? allowed_lead_ns_ : max_device_ahead_ns;
    if (ahead_ns > allowed_ns) pc::Machine_clock::sleep_ns(ahead_ns - allowed_ns + pace_slack_ns);
    device_samples_ += static_cast<std::int64_t>(count);
    last_callback_host_ns_ = pc::Machine_clock::host_ns();
}

} // namespace platform::hosts
