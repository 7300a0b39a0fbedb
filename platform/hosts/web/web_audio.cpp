/*
 * Turns tones stamped with machine time into numbered runs of samples for the page. play_until
 * renders from the synthesizer's position to the time asked for and collects the result in piece_,
 * which hand_over sends and empties. Where nothing is to be heard, the position is moved on
 * without rendering.
 */
#include "platform/hosts/web/web_audio.h"

#include "platform/hosts/web/web_page.h"

namespace platform::hosts {

void Web_audio::set_tone(std::int64_t t_ns, double freq_hz) {
    synth_.set_tone(t_ns, freq_hz);
    if (freq_hz > 0.0 && !web_page::sound_allowed()) web_page::sound_blocked();
}

void Web_audio::hand_over() {
    if (!piece_.empty())
        web_page::play(piece_.data(), static_cast<int>(piece_.size()), static_cast<double>(piece_first_));
    piece_.clear();
}

void Web_audio::start_at(std::int64_t t_ns) {
    piece_.clear();
    const std::int64_t sample = sound::Speaker_synth::sample_at(t_ns);
    if (sample > synth_.position()) synth_.skip_to(sample);
}

void Web_audio::play_until(std::int64_t t_ns, bool all) {
    const std::int64_t target = sound::Speaker_synth::sample_at(t_ns);
    if (target > synth_.position()) {
        if (!web_page::sound_allowed()) {
            piece_.clear();
            synth_.skip_to(target);
            return;
        }
        if (target - synth_.position() > max_chunk_samples) {
            hand_over();
            // A piece has a single first sample number and cannot span this jump, so the pending
            // one went out beforehand. Of a gap of one second, the last quarter is rendered.
            synth_.skip_to(target - max_chunk_samples);
        }
        if (piece_.empty()) piece_first_ = synth_.position();
        const std::size_t from = piece_.size();
        piece_.resize(from + static_cast<std::size_t>(target - synth_.position()));
        synth_.render(piece_.data() + from, piece_.size() - from);
    }
    if (all || piece_.size() >= min_piece_samples) hand_over();
}

} // namespace platform::hosts
