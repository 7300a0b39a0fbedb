/*
 * Holds each screen state back until the next one arrives, since its delay is the distance between
 * the two, then hands it to the workers together with the state shown before it. Workers encode in
 * parallel; their results reach write_frame in order, which interleaves giflib's control
 * extensions with finished image blocks in one file. At the end on_exit submits the last state,
 * drains the workers, closes the encoder and commits the file, and that order matters.
 */
#include "platform/record/gif_recorder.h"

#include "platform/pc/quoted.h"
#include "platform/picture/presentation_settings.h"

#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>

namespace platform::record {

namespace {

constexpr std::int64_t ns_per_cs = 10'000'000;
constexpr std::int64_t longest_delay_cs = 65535;
constexpr std::size_t jobs_per_worker = 4;

int write_to_file(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<Output_file*>(gif->UserData)->write(data, static_cast<std::size_t>(length));
    return length;
}

} // namespace

Gif_recorder::Gif_recorder(const std::string& path, const picture::Console_font& font, int workers,
                           Output_file::Existing existing)
    : File_recorder(path, existing),
      font_(font),
      blank_image_(encode_gif_blank_image()) {
    int error = 0;
    gif_ = EGifOpen(&file_, &write_to_file, &error);
    if (gif_ == nullptr)
        throw std::runtime_error("cannot write " + platform::pc::quoted(path) + ": " + GifErrorString(error));
    // Selects GIF89a, the version that has the graphics control extensions write_frame needs.
    EGifSetGifVersion(gif_, true);
    if (put_gif_screen_descriptor(gif_) != GIF_OK) {
        // The destructor does not run when a constructor throws, so the encoder is closed here.
        close_gif();
        throw std::runtime_error("cannot write " + platform::pc::quoted(path) + ": GIF encoding failed");
    }
    const int count = worker_count(workers);
    // Started last, because the callbacks use gif_, font_ and blank_image_ from other threads.
    workers_ = std::make_unique<Ordered_workers<Job, Encoded>>(
        count, jobs_per_worker * static_cast<std::size_t>(count),
        [this](Job& job) {
            return Encoded{encode_gif_image(*job.screen, changed_rect(job.base.get(), *job.screen), font_),
                           job.delay_cs};
        },
        [this](Encoded& e) { write_frame(e.image, e.delay_cs); });
}

Gif_recorder::~Gif_recorder() {
    // Workers write through gif_, so they are joined before it is closed.
    workers_.reset();
    close_gif();
}

void Gif_recorder::close_gif() {
    if (gif_ == nullptr) return;
    int error = 0;
    EGifCloseFile(gif_, &error); // writes the trailer
    gif_ = nullptr;
}

// With frames at 0, 16,666,667, 33,333,333 and 50,000,000 ns the results are 0, 2, 3 and 5, so the
// delays are 2, 1 and 2.
std::int64_t Gif_recorder::centiseconds(std::int64_t t_ns) const {
    return (t_ns - first_t_ns_ + ns_per_cs / 2) / ns_per_cs;
}

void Gif_recorder::on_frame(const pc::Screen_state& state) {
    if (finished_) return;
    if (!pending_.now()) first_t_ns_ = state.t_ns;
    const std::shared_ptr<const Recorded_screen> shown = pending_.replace(state);
    if (!shown) return;
    const std::int64_t delay_cs = centiseconds(pending_.now()->t_ns) - centiseconds(shown->t_ns);
    if (delay_cs > 0) submit(shown, delay_cs); // else that state is never seen
}

void Gif_recorder::submit(const std::shared_ptr<const Recorded_screen>& screen, std::int64_t delay_cs) {
    workers_->submit(Job{screen, submitted_, delay_cs});
    // Moves on only with submitted states: one dropped for lack of time was never drawn, so it
    // cannot be the base of the next difference.
    submitted_ = screen;
}

void Gif_recorder::on_exit(std::int64_t t_ns, int) {
    if (finished_) return;
    finished_ = true;
    // The last state is submitted even with delay 0, so the file ends on it.
    if (const auto& last = pending_.now())
        submit(last, std::max<std::int64_t>(0, centiseconds(t_ns) - centiseconds(last->t_ns)));
    workers_->finish();
    close_gif();
    error_ = file_.commit_unless(workers_->error());
}

void Gif_recorder::write_graphics_control(int delay_cs, bool transparent) {
    // DISPOSE_DO_NOT keeps the earlier picture, on which a frame that holds just its changed
    // rectangle depends.
    const GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay_cs, transparent ? 0 : NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension);
}

void Gif_recorder::write_frame(const std::vector<byte>& image, std::int64_t delay_cs) {
    // The image block goes straight into the file, behind what giflib wrote.
    std::int64_t chunk = std::min(delay_cs, longest_delay_cs);
    write_graphics_control(static_cast<int>(chunk), false);
    file_.write(image.data(), image.size());
    // A delay of 70,000 gives 65,535 with the image, then 4,465 with a blank one.
    for (delay_cs -= chunk; delay_cs > 0; delay_cs -= chunk) {
        chunk = std::min(delay_cs, longest_delay_cs);
        write_graphics_control(static_cast<int>(chunk), true);
        file_.write(blank_image_.data(), blank_image_.size());
    }
}

} // namespace platform::record

namespace platform::record {

namespace {

constexpr const char* gif_endings[] = {".gif"};

} // namespace

extern const Recorder_entry gif_recording = {
    "gif",
    gif_endings,
    "an animated GIF (no sound)",
    {},
    nullptr,
    [](const pc::Settings& settings) -> std::unique_ptr<Recorder> {
        const std::string path = record_path(settings, gif_recording);
        // Without a path no recorder is made and the font is not loaded.
        if (path.empty()) return nullptr;
        return std::make_unique<Gif_recorder>(path, picture::Console_font::load(picture::font_setting(settings)), 0,
                                              existing_file_rule(settings));
    },
};

} // namespace platform::record
