// A progress line for recordings that run with nobody watching: the
// machine seconds done, the speed as a multiple of real time and the size
// of the files so far. Once the run has taken a second of host time the
// line is written, and rewritten in place about four times a second; the
// program's end writes it a last time and ends it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/pc/machine.h"

namespace platform::record {

class Recording_progress : public pc::Machine_observer {
public:
    using Host_seconds = std::function<double()>;
    using Bytes = std::function<std::uint64_t()>;

    static constexpr double quiet_s = 1.0;  // nothing is shown before this
    static constexpr double every_s = 0.25; // then at most this often

    // `host_seconds`: a steady clock (the default reads the host's).
    Recording_progress(std::FILE* out, Bytes bytes, Host_seconds host_seconds = {});

    void on_frame(const pc::Screen_state& state) override { look(state.t_ns); }
    void on_tone(std::int64_t t_ns, double) override { look(t_ns); }
    void on_exit(std::int64_t t_ns, int status) override;

    // The line for `machine_s` seconds done in `host_s`, `bytes` written.
    static std::string line(double machine_s, double host_s, std::uint64_t bytes);

private:
    void look(std::int64_t t_ns);
    void show(std::int64_t t_ns);

    std::FILE* out_;
    Bytes bytes_;
    Host_seconds host_seconds_;
    double start_s_;
    double last_shown_s_ = -1.0;
};

} // namespace platform::record
