// The PC speaker on the page's sound: the band-limited synthesis of the
// window host, rendered in machine time at each host turn and handed to
// the page, which schedules it on its audio clock. Until the page may play
// sound, the samples are passed over so that the sound starts in step.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound/speaker_synth.h"

namespace platform::hosts {

class Web_audio {
public:
    // Most machine time rendered in one piece; after a longer gap (a
    // throttled background tab) the sound starts again from now.
    static constexpr std::int64_t max_chunk_samples = sound::Speaker_synth::sample_rate_hz / 4;
    // The page gets the sound in pieces of at least this much (43 ms): each
    // piece costs the page a buffer and a node of its audio graph. A piece
    // is handed over at a turn, the machine up to the wait-ahead in front
    // of the page, and is scheduled the page's sound lead (60 ms) from its
    // machine time: it still reaches the audio graph before it is due.
    static constexpr std::size_t min_piece_samples = 2048;

    explicit Web_audio(sound::Speaker speaker = sound::Speaker::ideal)
        : synth_(sound::Speaker_synth::default_volume, speaker) {}

    void set_tone(std::int64_t t_ns, double freq_hz);
    // Renders the sound up to machine time t_ns, and hands the page what
    // makes a piece (everything, with `all`).
    void play_until(std::int64_t t_ns, bool all = false);
    // The sound starts at machine time t_ns (a run shown from a later
    // start): nothing before it is rendered or handed over.
    void start_at(std::int64_t t_ns);

private:
    void hand_over();

    sound::Speaker_synth synth_; // at the default volume; the page's gain sets the volume
    std::vector<std::int16_t> piece_;
    std::int64_t piece_first_ = 0; // sample number of the piece's first sample
};

} // namespace platform::hosts
