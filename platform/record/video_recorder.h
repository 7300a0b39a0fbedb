// KOB_RECORD=FILE.mp4, .webm or .mkv: everything the screen shows, with the
// speaker's sound, as a video in machine time.
//
// Each picture that differs from the one before becomes frames on the
// timeline (video_timeline.h); the sound is the speaker synthesis of the
// WAV recording, sample n at machine time n / 48000 s, so that sound and
// pictures keep the machine's own timing.
//
// The machine thread only keeps each new picture and hands it on; worker
// threads enlarge pictures to the video's size and colour form, and the
// results go to the encoders strictly in order, so that a virtual-clock
// run gives the same file every time. The file appears under its name
// when the program ends; until then it is "<name>.part-kob-XXXXXX".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/picture/console_font.h"
#include "platform/picture/look.h"
#include "platform/sound/speaker_synth.h"
#include "platform/record/ordered_workers.h"
#include "platform/record/recorded_screen.h"
#include "platform/record/file_recorder.h"
#include "platform/record/video_encoder.h"
#include "platform/record/video_scaler.h"
#include "platform/record/video_timeline.h"

namespace platform::record {

struct Video_options {
    const Video_format* format;
    Video_picture picture;
    int fps = 0; // 0: frames on the refresh grid
    int volume = sound::Speaker_synth::default_volume;
    sound::Speaker speaker = sound::Speaker::ideal;
    // How the lossy videos show the picture (the lossless one is always
    // sharp).
    picture::Look look = picture::Look::sharp;
    int workers = 0;                                                  // 0: chosen by the number of cores
    Output_file::Existing existing = Output_file::Existing::replaced; // a file at the path
};

class Video_recorder : public File_recorder {
public:
    // Throws std::runtime_error with a one-line message when the file
    // cannot be created or the encoders cannot start.
    Video_recorder(const std::string& path, const Video_options& options, const picture::Console_font& font);
    ~Video_recorder() override; // abandons an unfinished file
    Video_recorder(const Video_recorder&) = delete;
    Video_recorder& operator=(const Video_recorder&) = delete;

    void on_frame(const pc::Screen_state& state) override;
    void on_start(std::int64_t t_ns) override;
    void on_tone(std::int64_t t_ns, double freq_hz) override;
    void on_exit(std::int64_t t_ns, int status) override;

private:
    enum class Kind { start, tone, picture, end };
    struct Job {
        Kind kind = Kind::tone;
        std::int64_t t_ns = 0;                         // start, tone, end
        double freq_hz = 0.0;                          // tone
        std::shared_ptr<const Recorded_screen> screen; // picture
        Frame_run run;                                 // picture
    };
    struct Prepared {
        Job job;
        Frame_ptr picture; // picture: at the video's size and colour form
    };

    Prepared prepare(Job& job) const;
    void prepare_with_look(const Recorded_screen& screen, Prepared& p) const;
    void write(Prepared& prepared);
    void write_in_order(Prepared& prepared);
    void render_sound_until(std::int64_t sample);

    picture::Console_font font_;
    Video_options options_;
    Video_scaler scaler_;
    std::unique_ptr<Video_encoder> encoder_;

    // machine thread
    Video_timeline timeline_;
    Pending_screen pending_; // its frames are known when it gives way
    bool finished_ = false;

    // the writing thread
    sound::Speaker_synth synth_;
    std::vector<std::int16_t> samples_;

    std::unique_ptr<Ordered_workers<Job, Prepared>> workers_;
};

} // namespace platform::record
