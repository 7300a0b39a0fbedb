#include "platform/record/gif_recorder.h"

#include "platform/picture/presentation_settings.h"

#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>

namespace platform {

namespace {

constexpr std::int64_t ns_per_cs = 10'000'000;
constexpr std::int64_t longest_delay_cs = 65535;
constexpr std::size_t jobs_per_worker = 4;
constexpr int most_workers = 8;

int write_to_file(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<Output_file*>(gif->UserData)->write(data, static_cast<std::size_t>(length));
    return length;
}

int worker_count(int asked) {
    if (asked > 0) return asked;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, most_workers); // one core stays with the machine
}

} // namespace

Gif_recorder::Gif_recorder(const std::string& path, const Console_font& font, int workers)
    : font_(font), file_(path), blank_image_(encode_gif_blank_image()) {
    int error = 0;
    gif_ = EGifOpen(&file_, &write_to_file, &error);
    if (gif_ == nullptr) throw std::runtime_error("cannot write " + path + ": " + GifErrorString(error));
    EGifSetGifVersion(gif_, true);
    if (put_gif_screen_descriptor(gif_) != GIF_OK) {
        close_gif();
        throw std::runtime_error("cannot write " + path + ": GIF encoding failed");
    }
    const int count = worker_count(workers);
    max_in_flight_ = jobs_per_worker * static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

Gif_recorder::~Gif_recorder() {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
    }
    stop_workers();
    close_gif();
}

void Gif_recorder::close_gif() {
    if (gif_ == nullptr) return;
    int error = 0;
    EGifCloseFile(gif_, &error); // writes the trailer
    gif_ = nullptr;
}

std::int64_t Gif_recorder::centiseconds(std::int64_t t_ns) const { return (t_ns - first_t_ns_ + ns_per_cs / 2) / ns_per_cs; }

void Gif_recorder::on_frame(const Screen_state& state) {
    if (finished_) return;
    auto screen = std::make_shared<const Recorded_screen>(Recorded_screen::from(state));
    if (!pending_) {
        first_t_ns_ = screen->t_ns;
        pending_ = std::move(screen);
        return;
    }
    if (screen->same_picture(*pending_)) return;
    const std::int64_t delay_cs = centiseconds(screen->t_ns) - centiseconds(pending_->t_ns);
    if (delay_cs > 0) submit(delay_cs); // else the pending state is never seen
    pending_ = std::move(screen);
}

void Gif_recorder::submit(std::int64_t delay_cs) {
    std::unique_lock lock(mutex_);
    space_cv_.wait(lock, [this] { return next_sequence_ - next_to_write_ < max_in_flight_; });
    queue_.push_back(Job{next_sequence_++, pending_, submitted_, delay_cs});
    work_cv_.notify_one();
    submitted_ = pending_;
}

void Gif_recorder::on_exit(std::int64_t t_ns, int) {
    if (finished_) return;
    finished_ = true;
    if (pending_) submit(std::max<std::int64_t>(0, centiseconds(t_ns) - centiseconds(pending_->t_ns)));
    {
        std::unique_lock lock(mutex_);
        space_cv_.wait(lock, [this] { return next_to_write_ == next_sequence_; });
    }
    stop_workers();
    close_gif();
    if (!worker_error_.empty()) {
        error_ = worker_error_;
        file_.abandon();
        return;
    }
    try {
        file_.commit();
    } catch (const std::exception& e) {
        error_ = e.what();
    }
}

void Gif_recorder::stop_workers() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

void Gif_recorder::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            work_cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        std::vector<byte> image;
        std::string failure;
        try {
            image = encode_gif_image(*job.screen, changed_rect(job.base.get(), *job.screen), font_);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        std::lock_guard lock(mutex_);
        if (!failure.empty() && worker_error_.empty()) worker_error_ = failure;
        encoded_.emplace(job.sequence, std::make_pair(std::move(image), job.delay_cs));
        for (auto it = encoded_.find(next_to_write_); it != encoded_.end(); it = encoded_.find(next_to_write_)) {
            if (worker_error_.empty()) write_frame(it->second.first, it->second.second);
            encoded_.erase(it);
            ++next_to_write_;
        }
        space_cv_.notify_all();
    }
}

void Gif_recorder::write_graphics_control(int delay_cs, bool transparent) {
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
    for (delay_cs -= chunk; delay_cs > 0; delay_cs -= chunk) {
        chunk = std::min(delay_cs, longest_delay_cs);
        write_graphics_control(static_cast<int>(chunk), true);
        file_.write(blank_image_.data(), blank_image_.size());
    }
}

} // namespace platform

namespace platform {

namespace {

constexpr Setting gif_rows[] = {
    {"KOB_RECORD", "FILE.gif", "none", "Records everything the screen shows as an animated GIF, in machine time.",
     Value_rule::file()},
};

} // namespace

extern const Recorder_entry gif_recording = {
    "gif",
    gif_rows,
    [](const Settings& settings) -> std::unique_ptr<Recorder> {
        if (!settings.has("KOB_RECORD")) return nullptr;
        return std::make_unique<Gif_recorder>(settings.text("KOB_RECORD"), Console_font::load(font_setting(settings)));
    },
};

} // namespace platform
