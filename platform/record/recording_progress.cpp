/*
 * Turns the machine's events into a throttled status line. Frames and tones both reach look(),
 * which decides by host time whether show() runs; on_exit() skips that test, so that the last
 * figures are always the final ones.
 */
#include "platform/record/recording_progress.h"

#include <chrono>

namespace platform::record {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

Recording_progress::Recording_progress(std::FILE* out, Bytes bytes, Host_seconds host_seconds)
    : out_(out),
      bytes_(std::move(bytes)),
      host_seconds_(host_seconds ? std::move(host_seconds) : Host_seconds(&steady_seconds)),
      start_s_(host_seconds_()) {}

std::string Recording_progress::line(double machine_s, double host_s, std::uint64_t bytes) {
    char text[128];
    // 30 machine seconds in 10 host seconds give 3.0x; no elapsed time gives 0 instead of a
    // division by zero.
    const double speed = host_s > 0 ? machine_s / host_s : 0.0;
    std::snprintf(text, sizeof text, "recording: %.1f s of machine time, %.1fx real time, %.1f MB", machine_s, speed,
                  static_cast<double>(bytes) / 1e6);
    return text;
}

void Recording_progress::look(std::int64_t t_ns) {
    const double now = host_seconds_();
    // A negative last_shown_s_ means nothing was shown yet. Started at 10.0, looks at 10.9 and
    // 11.2 (after one at 11.0) print nothing.
    if (now - start_s_ < quiet_s || (last_shown_s_ >= 0 && now - last_shown_s_ < every_s)) return;
    last_shown_s_ = now;
    show(t_ns);
}

void Recording_progress::show(std::int64_t t_ns) {
    const std::string text = line(static_cast<double>(t_ns) / 1e9, host_seconds_() - start_s_, bytes_());
    // Back to the start of the line, then the text, then clear what a longer
    // line before left.
    std::fprintf(out_, "\r%s\x1b[K", text.c_str());
    std::fflush(out_);
}

void Recording_progress::on_exit(std::int64_t t_ns, int) {
    // A run too short to show a line gets no stray newline either.
    if (last_shown_s_ < 0) return;
    show(t_ns);
    std::fputc('\n', out_);
    std::fflush(out_);
}

} // namespace platform::record
