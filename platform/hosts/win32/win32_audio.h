// The PC speaker through waveOut: watches the machine's tone changes and
// plays them a small fixed latency behind machine time, from a thread of
// its own that refills the device's buffers as each one finishes. Without
// a usable device it prints one warning line and the machine runs silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/pc/machine.h"
#include "platform/sound/speaker_follower.h"

namespace platform::hosts {

class Win32_audio {
public:
    // Make it before the program starts on `machine`, then add observer()
    // to the machine; the device opens at start_opening(). Tones from the
    // start on are kept and played once the device runs.
    Win32_audio(pc::Machine& machine, int volume);
    ~Win32_audio();
    Win32_audio(const Win32_audio&) = delete;
    Win32_audio& operator=(const Win32_audio&) = delete;

    // Opens the device on the sound thread (once), so that its start holds
    // up nothing else.
    void start_opening();
    bool playing() const { return playing_.load(); }

    // What the machine tells of its speaker.
    pc::Machine_observer& observer() { return follower_; }

private:
    void play();

    sound::Speaker_follower follower_; // filled on the sound thread
    std::thread thread_;
    void* stop_event_ = nullptr; // a HANDLE
    std::atomic<bool> playing_{false};
};

} // namespace platform::hosts
