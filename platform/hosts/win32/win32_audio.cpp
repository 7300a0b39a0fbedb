#include "platform/hosts/win32/win32_audio.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace platform::hosts {

namespace {

constexpr std::size_t buffer_samples = 480; // 10 ms
constexpr std::size_t buffer_count = 4;
// Further behind machine time than this (after the machine stood still for
// a while), the sound jumps ahead instead of keeping the extra delay.
constexpr std::int64_t jump_samples = 2 * static_cast<std::int64_t>(buffer_samples);
// A jump leaves this much sound in hand, so that a buffer made a little
// early does not find nothing made yet and hold the tone.
constexpr std::int64_t jump_reserve_samples = static_cast<std::int64_t>(buffer_samples) / 2;

std::string wave_error(MMRESULT result) {
    char text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR) {
        std::snprintf(text, sizeof text, "error %u", static_cast<unsigned>(result));
    }
    return text;
}

} // namespace

Win32_audio::Win32_audio(pc::Machine& machine, int volume) : machine_(machine), synth_(volume) {
    stamp_machine_ns_ = machine.now_ns();
    stamp_host_ns_ = pc::Machine_clock::host_ns();
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

Win32_audio::~Win32_audio() {
    if (stop_event_ != nullptr) SetEvent(stop_event_);
    if (thread_.joinable()) thread_.join();
    if (stop_event_ != nullptr) CloseHandle(stop_event_);
}

void Win32_audio::start_opening() {
    if (thread_.joinable() || stop_event_ == nullptr) return;
    thread_ = std::thread([this] { play(); });
}

void Win32_audio::play() {
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr) return;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = sound::Speaker_synth::sample_rate_hz;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    HWAVEOUT device = nullptr;
    const MMRESULT opened =
        waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "warning: the audio device cannot be opened (%s); running without sound\n",
                     wave_error(opened).c_str());
        CloseHandle(done);
        return;
    }
    playing_ = true;
    std::array<std::array<std::int16_t, buffer_samples>, buffer_count> samples{};
    std::array<WAVEHDR, buffer_count> headers{};
    bool failed = false;
    for (std::size_t i = 0; i < buffer_count && !failed; ++i) {
        headers[i].lpData = reinterpret_cast<LPSTR>(samples[i].data());
        headers[i].dwBufferLength = static_cast<DWORD>(buffer_samples * sizeof(std::int16_t));
        failed = waveOutPrepareHeader(device, &headers[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR;
        // Marked done: the loop below fills and queues it at once.
        headers[i].dwFlags |= WHDR_DONE;
    }
    const HANDLE waits[2] = {stop_event_, done};
    while (!failed) {
        for (std::size_t i = 0; i < buffer_count && !failed; ++i) {
            if ((headers[i].dwFlags & WHDR_DONE) == 0) continue;
            fill(samples[i].data(), buffer_samples);
            headers[i].dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
            failed = waveOutWrite(device, &headers[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR;
        }
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    }
    playing_ = false;
    waveOutReset(device);
    for (WAVEHDR& h : headers)
        if ((h.dwFlags & WHDR_PREPARED) != 0) waveOutUnprepareHeader(device, &h, sizeof(WAVEHDR));
    waveOutClose(device);
    CloseHandle(done);
}

// With the real clock a machine time has its host time, which the stamp
// takes rather than the moment the event arrives.
void Win32_audio::stamp(std::int64_t t_ns) {
    stamp_machine_ns_ = t_ns;
    stamp_host_ns_ = machine_.clock().host_ns_at(t_ns).value_or(pc::Machine_clock::host_ns());
}

void Win32_audio::on_frame(const pc::Screen_state& state) {
    std::lock_guard lock(mutex_);
    stamp(state.t_ns);
}

void Win32_audio::on_tone(std::int64_t t_ns, double freq_hz) {
    std::lock_guard lock(mutex_);
    pending_.push_back({t_ns, freq_hz});
    stamp(t_ns);
}

void Win32_audio::on_exit(std::int64_t t_ns, int) {
    std::lock_guard lock(mutex_);
    stamp(t_ns);
}

std::int64_t Win32_audio::target_sample() {
    std::lock_guard lock(mutex_);
    for (const Tone& t : pending_) synth_.set_tone(t.t_ns, t.freq_hz);
    pending_.clear();
    const std::int64_t since_ns = std::min(pc::Machine_clock::host_ns() - stamp_host_ns_, estimate_limit_ns);
    return sound::Speaker_synth::sample_at(stamp_machine_ns_ + since_ns - latency_ns);
}

// Renders the device's next samples in machine time; samples the machine
// has not reached yet hold the sound as it is, and while the machine is
// paused the sound holds still.
void Win32_audio::fill(std::int16_t* out, std::size_t count) {
    const std::int64_t target = target_sample();
    std::size_t ready = 0;
    if (!machine_.paused()) {
        const auto wanted = static_cast<std::int64_t>(count);
        if (target - synth_.position() > wanted + jump_samples) synth_.skip_to(target - wanted - jump_reserve_samples);
        ready = static_cast<std::size_t>(std::clamp<std::int64_t>(target - synth_.position(), 0, wanted));
    }
    synth_.render(out, ready);
    synth_.hold(out + ready, count - ready);
}

} // namespace platform::hosts
