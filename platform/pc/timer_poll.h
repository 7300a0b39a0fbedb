// Recognises a program that waits by reading the 8254 over and over (a
// run of counter reads with nothing between them but the reads' own bus
// cycles), and foretells when such a wait ends from the rhythm of the
// waits before it: a frame loop ends its wait one frame period after it
// ended the last one. The real clock can then sleep most of a wait in one
// go instead of emulating every read.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::pc {

class Timer_poll_predictor {
public:
    // Most charged machine time between two reads of one run.
    static constexpr std::int64_t max_gap_ns = 20'000;
    // A run shorter than this was no wait.
    static constexpr std::int64_t min_run_ns = 1'000'000;
    // How long before the foretold end the sleep stops, so that the
    // program sees its threshold pass at the cost of its own reads.
    static constexpr std::int64_t margin_ns = 500'000;
    // Two periods between run ends this close make a rhythm. Less than the
    // margin: a wait that was slept past its end (a shorter period than
    // foretold) ends a margin short of the old rhythm, which then no
    // longer counts as one.
    static constexpr std::int64_t tolerance_ns = margin_ns / 2;

    // A counter read at machine time t_ns, after `charged_ns` of charged
    // costs in all (machine time less the time the clock moved by itself).
    // Returns the machine time until which the wait may be slept, if the
    // read belongs to a wait whose end is foretold and still ahead.
    std::optional<std::int64_t> on_read(std::int64_t t_ns, std::int64_t charged_ns);

private:
    bool have_read_ = false;
    std::int64_t last_read_ns_ = 0;
    std::int64_t last_read_charged_ns_ = 0;
    std::int64_t run_start_ns_ = 0;
    int ends_known_ = 0; // run ends seen, up to 3
    std::int64_t last_end_ns_ = 0;
    std::int64_t period_ns_ = 0; // between the last two ends
    std::int64_t period_before_ns_ = 0;
};

} // namespace platform::pc
