// KOB_RECORD: everything the screen shows, as an animated GIF of 640x400
// frames in machine time.
//
// Each distinct screen state becomes one frame that lasts until the next
// one (the last until the program's end). GIF delays are whole hundredths
// of a second, so each frame's delay is the difference of its start and
// end rounded to the hundredth, counted from the first frame: the rounding
// carries over and the delays add up to the whole run. A state that would
// get no time at all is left out. Each frame holds only the rectangle that
// changed and leaves the rest of the picture in place.
//
// Frames are encoded on worker threads and written in order, so the file
// depends on machine time alone: a virtual-clock run gives the same bytes
// every time. The file appears under its name when the program ends; until
// then it is "<name>.part-kob-XXXXXX".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture/console_font.h"
#include "platform/record/gif_image.h"
#include "platform/pc/machine.h"
#include "platform/record/file_recorder.h"
#include "platform/record/ordered_workers.h"
#include "platform/record/recorded_screen.h"

struct GifFileType;

namespace platform::record {

class Gif_recorder : public File_recorder {
public:
    // Throws std::runtime_error with a one-line message when the file
    // cannot be created. `workers` 0: chosen by the number of cores.
    Gif_recorder(const std::string& path, const picture::Console_font& font, int workers = 0,
                 Output_file::Existing existing = Output_file::Existing::replaced);
    ~Gif_recorder() override; // abandons an unfinished file
    Gif_recorder(const Gif_recorder&) = delete;
    Gif_recorder& operator=(const Gif_recorder&) = delete;

    void on_frame(const pc::Screen_state& state) override;
    void on_exit(std::int64_t t_ns, int status) override;

private:
    struct Job {
        std::shared_ptr<const Recorded_screen> screen;
        std::shared_ptr<const Recorded_screen> base; // shown before it, null for the first
        std::int64_t delay_cs = 0;
    };
    struct Encoded {
        std::vector<byte> image;
        std::int64_t delay_cs = 0;
    };

    std::int64_t centiseconds(std::int64_t t_ns) const;
    void submit(const std::shared_ptr<const Recorded_screen>& screen, std::int64_t delay_cs);
    void write_frame(const std::vector<byte>& image, std::int64_t delay_cs);
    void write_graphics_control(int delay_cs, bool transparent);
    void close_gif();

    picture::Console_font font_;
    GifFileType* gif_ = nullptr;
    std::vector<byte> blank_image_;

    // machine thread
    Pending_screen pending_;                           // its delay is known when it gives way
    std::shared_ptr<const Recorded_screen> submitted_; // last state handed to the workers
    std::int64_t first_t_ns_ = 0;
    bool finished_ = false;

    std::unique_ptr<Ordered_workers<Job, Encoded>> workers_;
};

} // namespace platform::record
