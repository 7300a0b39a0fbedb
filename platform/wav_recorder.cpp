/*
 * Turns a stream of timed tone changes into a 16-bit mono PCM WAV file. The constructor writes a
 * header with zero sizes, each tone change first renders sound up to its own time and then
 * switches the synth, and the exit renders the remainder, rewrites the header with the final
 * length and commits the file. Events after the exit are ignored.
 */
#include "platform/wav_recorder.h"

#include <algorithm>
#include <limits>

namespace platform {

namespace {

constexpr std::size_t header_bytes = 44;
constexpr std::size_t block_samples = 8192;
constexpr std::uint64_t most_data_bytes = std::numeric_limits<std::uint32_t>::max() - header_bytes;

// Low byte first, as WAV requires: 0x1234 goes out as 34 12. Bits above the low 16 are dropped.
void put16(std::vector<byte>& out, std::uint32_t v) {
    out.push_back(static_cast<byte>(v));
    out.push_back(static_cast<byte>(v >> 8));
}

void put32(std::vector<byte>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put_tag(std::vector<byte>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

} // namespace

Wav_recorder::Wav_recorder(const std::string& path, int volume)
    : file_(path), synth_(volume), samples_(block_samples) {
    write_header(0); // sizes filled in at the end
}

void Wav_recorder::write_header(std::uint32_t data_bytes) {
    constexpr std::uint32_t rate = Speaker_synth::sample_rate_hz;
    constexpr std::uint32_t bytes_per_sample = 2;
    std::vector<byte> h;
    put_tag(h, "RIFF");
    // The RIFF size leaves out its own tag and size field, so 1000 data bytes give 36 + 1000 =
    // 1036.
    put32(h, static_cast<std::uint32_t>(header_bytes - 8) + data_bytes);
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    put32(h, 16);                       // format chunk size
    put16(h, 1);                        // PCM
    put16(h, 1);                        // mono
    put32(h, rate);
    put32(h, rate * bytes_per_sample);  // bytes per second
    put16(h, bytes_per_sample);         // block align
    put16(h, 8 * bytes_per_sample);     // bits per sample
    put_tag(h, "data");
    put32(h, data_bytes);
    // The second call overwrites the first header in place; both are 44 bytes long, so the samples
    // behind it stay untouched.
    file_.seek(0);
    file_.write(h.data(), h.size());
}

void Wav_recorder::render_until(std::int64_t sample) {
    while (synth_.position() < sample && data_bytes_ < most_data_bytes) {
        // A gap of 20000 samples goes out as blocks of 8192, 8192 and 3616.
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::int64_t>(sample - synth_.position(), static_cast<std::int64_t>(block_samples)));
        synth_.render(samples_.data(), count);
        bytes_.clear();
        for (std::size_t i = 0; i < count; ++i) put16(bytes_, static_cast<std::uint16_t>(samples_[i]));
        file_.write(bytes_.data(), bytes_.size());
        data_bytes_ += bytes_.size();
    }
}

void Wav_recorder::on_tone(std::int64_t t_ns, double freq_hz) {
    if (finished_) return;
    // Everything before the change first, so the samples never wait in memory.
    render_until(Speaker_synth::sample_at(t_ns));
    synth_.set_tone(t_ns, freq_hz);
}

void Wav_recorder::on_exit(std::int64_t t_ns, int) {
    if (finished_) return;
    finished_ = true;
    render_until(Speaker_synth::sample_at(t_ns));
    write_header(static_cast<std::uint32_t>(data_bytes_));
    try {
        file_.commit();
    } catch (const std::exception& e) {
        error_ = e.what();
    }
}

} // namespace platform
