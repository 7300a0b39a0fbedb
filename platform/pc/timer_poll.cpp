/*
 * Splits counter reads into runs by the charged time between them and foretells the present run's
 * end once two periods between run ends agree.
 */
#include "platform/pc/timer_poll.h"

namespace platform::pc {

std::optional<std::int64_t> Timer_poll_predictor::on_read(std::int64_t t_ns, std::int64_t charged_ns) {
    const bool same_run = have_read_ && charged_ns - last_read_charged_ns_ <= max_gap_ns;
    if (!same_run) {
        // A run's end is known only when the next run starts: it is the last read before the gap.
        if (have_read_ && last_read_ns_ - run_start_ns_ >= min_run_ns) {
            if (ends_known_ > 0) {
                period_before_ns_ = period_ns_;
                period_ns_ = last_read_ns_ - last_end_ns_;
            }
            if (ends_known_ < 3) ++ends_known_;
            last_end_ns_ = last_read_ns_;
        }
        run_start_ns_ = t_ns;
    }
    have_read_ = true;
    last_read_ns_ = t_ns;
    last_read_charged_ns_ = charged_ns;

    // Three ends give two periods to compare: ends at 0, 20 and 40 ms foretell 60 ms, so the wake
    // is at 59.5 ms.
    if (!same_run || ends_known_ < 3) return std::nullopt;
    const std::int64_t change = period_ns_ - period_before_ns_;
    if (change > tolerance_ns || change < -tolerance_ns) return std::nullopt;
    const std::int64_t wake_ns = last_end_ns_ + period_ns_ - margin_ns;
    if (wake_ns <= t_ns) return std::nullopt;
    return wake_ns;
}

} // namespace platform::pc
