// KOB_WAV: the speaker as a WAV file, 16-bit mono PCM at 48 kHz, rendered
// by the speaker synthesis in machine time: sample n is machine time
// n / 48000 s from the machine's start to the program's end. The file
// appears under its name when the program ends; until then it is
// "<name>.part-kob-XXXXXX". The samples are rendered and written on a
// thread of the recorder's own, so the machine only hands over the tone
// changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/record/file_recorder.h"
#include "platform/record/ordered_workers.h"
#include "platform/sound/speaker_synth.h"

namespace platform::record {

class Wav_recorder : public File_recorder {
public:
    // The most sample bytes a WAV file holds: its sizes are 32-bit, and the
    // RIFF size counts 36 bytes of header too (about 12.4 hours).
    static constexpr std::uint64_t format_limit_bytes = 0xFFFFFFFFull - 36 - 1;

    // Throws std::runtime_error with a one-line message when the file
    // cannot be created. A recording that reaches `limit_bytes` of
    // samples is completed there and stops the run.
    Wav_recorder(const std::string& path, int volume, std::uint64_t limit_bytes = format_limit_bytes,
                 Output_file::Existing existing = Output_file::Existing::replaced,
                 sound::Speaker speaker = sound::Speaker::ideal);
    ~Wav_recorder() override; // abandons an unfinished file
    Wav_recorder(const Wav_recorder&) = delete;
    Wav_recorder& operator=(const Wav_recorder&) = delete;

    void on_start(std::int64_t t_ns) override;
    void on_tone(std::int64_t t_ns, double freq_hz) override;
    void on_exit(std::int64_t t_ns, int status) override;

private:
    struct Change {
        std::int64_t t_ns = 0;
        double freq_hz = 0;
        bool end = false;   // the program ended at t_ns
        bool start = false; // the recording starts at t_ns
    };

    void apply(const Change& change);
    void render_until(std::int64_t sample);
    void write_header(std::uint32_t data_bytes);

    sound::Speaker_synth synth_;
    std::vector<std::int16_t> samples_;
    std::vector<byte> bytes_;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t limit_bytes_;
    bool limit_reached_ = false; // worker thread until the worker finished
    bool finished_ = false;

    // One worker: the samples depend on every change before them.
    std::unique_ptr<Ordered_workers<Change, Change>> worker_;
};

} // namespace platform::record
