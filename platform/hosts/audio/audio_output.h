// The PC speaker on the host's sound device: watches the machine's tone
// changes and plays them through SDL audio, a small fixed latency behind
// machine time. Without a usable device it prints one warning line and
// the machine runs silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/pc/machine.h"
#include "platform/sound/speaker_follower.h"

namespace platform::hosts {

class Audio_output {
public:
    // When the device starts to open: at once, or at start_opening().
    enum class Opening { now, when_asked };
    // Where the warning about a missing device goes: to standard error at
    // once, or kept for warning() (a host that has checks of its own to
    // make first, or that has taken the terminal by then).
    enum class Warning { print, keep };

    // Opens the default audio device on a thread of its own, so that the
    // sound system's start (a second or so of probing where there is no
    // device) holds up nothing else. Make it on the thread that owns SDL,
    // after SDL's video is up and before the program starts on `machine`,
    // then add observer() to the machine. Tones from the start on are kept
    // and played once the device runs.
    Audio_output(pc::Machine& machine, int volume, Opening opening = Opening::now, Warning warning = Warning::print,
                 sound::Speaker speaker = sound::Speaker::ideal);
    ~Audio_output();
    Audio_output(const Audio_output&) = delete;
    Audio_output& operator=(const Audio_output&) = delete;

    // Starts opening the device (once; from the thread that made it). SDL's
    // audio start holds SDL's event handling up for a few milliseconds: a
    // window asks for it only once its first picture is shown.
    void start_opening();
    // Waits until the device is open or known not to be (the warning, if
    // any, is printed by then); starts opening it first if need be.
    void wait_until_open();
    bool playing() const { return device_.load() != 0; }
    // Warning::keep: the warning once wait_until_open() has returned, or
    // empty when the device plays.
    const std::string& warning() const { return warning_; }

    // What the machine tells of its speaker.
    pc::Machine_observer& observer() { return follower_; }

private:
    void open();
    void warn_silent(const char* what);
    static void callback(void* self, unsigned char* stream, int bytes);
    void fill(std::int16_t* out, std::size_t count);
    void pace(std::size_t count);

    std::atomic<std::uint32_t> device_{0};
    bool opening_started_ = false;
    std::thread opener_;
    // Set while the device closes: SDL calls back with the device lock held
    // and takes the lock again at once, so a callback that sleeps (pace) can
    // keep the closing thread from ever getting that lock.
    std::atomic<bool> closing_{false};
    bool subsystem_started_ = false;
    Warning warning_kind_;
    std::string warning_; // opener thread, then read after it is joined

    sound::Speaker_follower follower_;
    // audio thread only (once the device runs)
    std::int64_t device_samples_ = 0;
    std::int64_t device_start_host_ns_ = 0;
    std::int64_t last_callback_host_ns_ = 0;
    bool lead_set_ = false; // the device's start is over
    std::int64_t allowed_lead_ns_ = 0;
};

} // namespace platform::hosts
