/*
 * Plays the machine's speaker through waveOut on a thread of its own. That thread opens the
 * device, then keeps a ring of small buffers filled from follower_ until the destructor sets
 * stop_event_ or a device call fails. The device signals an event as it finishes a buffer, and the
 * WHDR_DONE flags tell which ones to refill.
 */
#include "platform/hosts/win32/win32_audio.h"

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <cstdio>
#include <string>

namespace platform::hosts {

namespace {

// Four buffers of 480 samples queue at most 40 ms of sound.
constexpr std::size_t buffer_samples = 480; // 10 ms
constexpr std::size_t buffer_count = 4;

std::string wave_error(MMRESULT result) {
    char text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR) {
        std::snprintf(text, sizeof text, "error %u", static_cast<unsigned>(result));
    }
    return text;
}

} // namespace

Win32_audio::Win32_audio(pc::Machine& machine, int volume)
    : follower_(machine, static_cast<std::int64_t>(buffer_samples), volume) {
    // Manual reset: a stop set before the thread first waits still ends it.
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

Win32_audio::~Win32_audio() {
    // Signal, join, close, in this order: play() waits on the handle until it ends.
    if (stop_event_ != nullptr) SetEvent(stop_event_);
    if (thread_.joinable()) thread_.join();
    if (stop_event_ != nullptr) CloseHandle(stop_event_);
}

void Win32_audio::start_opening() {
    // The thread stays joinable after play() returns, so a failed opening is not tried again.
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
            // One wake can stand for several finished buffers, as the event does not count, so
            // each header is checked.
            if ((headers[i].dwFlags & WHDR_DONE) == 0) continue;
            follower_.fill(samples[i].data(), buffer_samples);
            headers[i].dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
            failed = waveOutWrite(device, &headers[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR;
        }
        // When both events are set the lower index, the stop, is reported and ends the loop.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    }
    playing_ = false;
    // Takes back the buffers still queued; a queued one can be neither unprepared nor closed over.
    waveOutReset(device);
    for (WAVEHDR& h : headers)
        if ((h.dwFlags & WHDR_PREPARED) != 0) waveOutUnprepareHeader(device, &h, sizeof(WAVEHDR));
    waveOutClose(device);
    CloseHandle(done);
}

} // namespace platform::hosts
