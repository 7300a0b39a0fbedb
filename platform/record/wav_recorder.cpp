/*
 * Turns the speaker's tone changes into a 16-bit mono WAV file. The event handlers do no
 * rendering: they queue a change, and the single worker applies the changes in order, first
 * writing the samples up to a change's time and then switching the tone. A header with zero sizes
 * goes in first and is rewritten once the sample count is known, so the exit event has to come
 * last. Reaching the byte limit stops the run, and the file is still completed.
 */
#include "platform/record/wav_recorder.h"

#include "platform/pc/quoted.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace platform::record {

namespace {

constexpr std::size_t header_bytes = 44;
constexpr std::size_t block_samples = 8192;
// Tone changes are few and small: the machine never waits for the renderer.
constexpr std::size_t unlimited_changes = std::size_t{1} << 40;

// Appends the low byte first, as WAV samples are stored: 0x1234 becomes 34 12.
void put16(std::vector<byte>& out, std::uint32_t v) {
    out.push_back(static_cast<byte>(v));
    out.push_back(static_cast<byte>(v >> 8));
}

// Little-endian fields and four-letter tags of the header, in order.
class Header_writer {
public:
    // The array type admits exactly four letters plus the terminating zero, which is not copied;
    // "fmt " therefore needs its trailing space.
    void tag(const char (&t)[5]) {
        for (int i = 0; i < 4; ++i) bytes[at_++] = static_cast<byte>(t[i]);
    }
    void u16(std::uint32_t v) {
        bytes[at_++] = static_cast<byte>(v);
        bytes[at_++] = static_cast<byte>(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }

    std::array<byte, header_bytes> bytes{};

private:
    // Not checked against the array: the fields written in write_header add up to exactly
    // header_bytes, so adding one means raising that constant too.
    std::size_t at_ = 0;
};

} // namespace

Wav_recorder::Wav_recorder(const std::string& path, int volume, std::uint64_t limit_bytes,
                           Output_file::Existing existing, sound::Speaker speaker)
    : File_recorder(path, existing),
      synth_(volume, speaker),
      samples_(block_samples),
      limit_bytes_(limit_bytes / 2 * 2) {
    // Also reserves the first 44 bytes, so that the samples written next follow the header.
    write_header(0); // sizes filled in at the end
    worker_ = std::make_unique<Ordered_workers<Change, Change>>(
        1, unlimited_changes, [](Change& c) { return c; }, [this](Change& c) { apply(c); });
}

void Wav_recorder::write_header(std::uint32_t data_bytes) {
    constexpr std::uint32_t rate = sound::Speaker_synth::sample_rate_hz;
    constexpr std::uint32_t bytes_per_sample = 2;
    Header_writer h;
    h.tag("RIFF");
    // The RIFF size leaves out its own tag and size field: one second of sound, 96000 data bytes,
    // gives 96036.
    h.u32(static_cast<std::uint32_t>(header_bytes - 8) + data_bytes);
    h.tag("WAVE");
    h.tag("fmt ");
    h.u32(16); // format chunk size
    h.u16(1);  // PCM
    h.u16(1);  // mono
    h.u32(rate);
    h.u32(rate * bytes_per_sample); // bytes per second
    h.u16(bytes_per_sample);        // block align
    h.u16(8 * bytes_per_sample);    // bits per sample
    h.tag("data");
    h.u32(data_bytes);
    file_.seek(0);
    file_.write(h.bytes.data(), h.bytes.size());
}

// Writes the samples from the synth's position up to, but not including, `sample`, in blocks: a
// gap of 20000 goes out as 8192, 8192 and 3616.
void Wav_recorder::render_until(std::int64_t sample) {
    while (synth_.position() < sample && !limit_reached_) {
        // Cannot wrap below zero: both values are even and a block never exceeds the room left.
        const std::uint64_t room_samples = (limit_bytes_ - data_bytes_) / 2;
        // Reached only when more samples are wanted, so a recording that exactly fills the limit
        // does not count as cut off.
        if (room_samples == 0) {
            limit_reached_ = true;
            file_.stop_run();
            return;
        }
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::int64_t>({sample - synth_.position(), static_cast<std::int64_t>(block_samples),
                                    static_cast<std::int64_t>(room_samples)}));
        synth_.render(samples_.data(), count);
        bytes_.clear();
        for (std::size_t i = 0; i < count; ++i) put16(bytes_, static_cast<std::uint16_t>(samples_[i]));
        file_.write(bytes_.data(), bytes_.size());
        data_bytes_ += bytes_.size();
    }
}

void Wav_recorder::apply(const Change& c) {
    if (c.start) {
        // Moves the synth ahead without writing, so the file's first sample is the one at the
        // start time.
        synth_.skip_to(sound::Speaker_synth::sample_at(c.t_ns));
        return;
    }
    // Everything before the change first, so samples never pile up in memory.
    render_until(sound::Speaker_synth::sample_at(c.t_ns));
    if (!c.end) synth_.set_tone(c.t_ns, c.freq_hz);
}

void Wav_recorder::on_start(std::int64_t t_ns) {
    if (!finished_) worker_->submit({t_ns, 0.0, false, true});
}

void Wav_recorder::on_tone(std::int64_t t_ns, double freq_hz) {
    if (!finished_) worker_->submit({t_ns, freq_hz, false});
}

void Wav_recorder::on_exit(std::int64_t t_ns, int) {
    if (finished_) return;
    // Set before the final change is queued; later events are then ignored.
    finished_ = true;
    worker_->submit({t_ns, 0.0, true});
    // Must precede the header: data_bytes_ and limit_reached_ belong to the worker until it has
    // finished.
    worker_->finish();
    write_header(static_cast<std::uint32_t>(data_bytes_));
    try {
        file_.commit();
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
    if (limit_reached_) {
        char hours[32];
        std::snprintf(hours, sizeof hours, "%.1f",
                      static_cast<double>(data_bytes_) / 2 / sound::Speaker_synth::sample_rate_hz / 3600);
        error_ = platform::pc::quoted(file_.path()) + " holds only the first " + hours +
                 " hours of sound, as much as a WAV file can; "
                 "the run was ended there";
    }
}

Wav_recorder::~Wav_recorder() = default; // the worker stops first: it is the last member

} // namespace platform::record

namespace platform::record {

namespace {

constexpr pc::Setting wav_rows[] = {
    {"KOB_WAV", "FILE.wav", "none",
     "Records the speaker as 16-bit mono PCM at 48 kHz, in machine time; at most 4 GiB of samples (about 12.4 hours), "
     "where the recording is completed and the run ends.",
     pc::Value_rule::file_ending(".wav")},
};

} // namespace

// A const at namespace scope has internal linkage by default; extern lets other files refer to
// this entry.
extern const Recorder_entry wav_recording = {
    "wav",
    {},
    "",
    wav_rows,
    nullptr,
    [](const pc::Settings& settings) -> std::unique_ptr<Recorder> {
        if (!settings.has("KOB_WAV")) return nullptr;
        return std::make_unique<Wav_recorder>(settings.text("KOB_WAV"), sound::volume_setting(settings),
                                              Wav_recorder::format_limit_bytes, existing_file_rule(settings),
                                              sound::speaker_setting(settings));
    },
};

} // namespace platform::record
