#include "platform/record/video_recorder.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <thread>

#include "platform/picture/composed_picture.h"

namespace platform {

namespace {

constexpr std::size_t block_samples = 8192;
constexpr std::size_t jobs_per_worker = 3;
constexpr int most_workers = 8;

int worker_count(int asked) {
    if (asked > 0) return asked;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, most_workers); // one core stays with the machine
}

} // namespace

Video_recorder::Video_recorder(const std::string& path, const Video_options& options, const Console_font& font)
    : font_(font),
      options_(options),
      scaler_(options.size.width, options.size.height),
      file_(path, options.existing),
      timeline_(options.fps),
      synth_(options.volume),
      samples_(block_samples) {
    encoder_ = std::make_unique<Video_encoder>(*options.format, options.size, timeline_.time_base(), file_);
    const int count = worker_count(options.workers);
    workers_ = std::make_unique<Ordered_workers<Job, Prepared>>(
        count, jobs_per_worker * static_cast<std::size_t>(count), [this](Job& job) { return prepare(job); },
        [this](Prepared& p) { write(p); });
}

Video_recorder::~Video_recorder() { workers_.reset(); } // before the encoder and the file it writes to

void Video_recorder::on_frame(const Screen_state& state) {
    if (finished_) return;
    auto screen = std::make_shared<const Recorded_screen>(Recorded_screen::from(state));
    if (!pending_) {
        pending_ = std::move(screen);
        return;
    }
    if (screen->same_picture(*pending_)) return;
    const Frame_run run = timeline_.next_picture(screen->t_ns);
    if (run.count > 0) workers_->submit(Job{Kind::picture, 0, 0.0, pending_, run});
    pending_ = std::move(screen);
}

void Video_recorder::on_tone(std::int64_t t_ns, double freq_hz) {
    if (!finished_) workers_->submit(Job{Kind::tone, t_ns, freq_hz, nullptr, {}});
}

void Video_recorder::on_exit(std::int64_t t_ns, int) {
    if (finished_) return;
    finished_ = true;
    if (!pending_) pending_ = std::make_shared<const Recorded_screen>(Recorded_screen::from(Screen_state{}));
    if (const Frame_run run = timeline_.end(t_ns); run.count > 0) workers_->submit(Job{Kind::picture, 0, 0.0, pending_, run});
    workers_->submit(Job{Kind::end, t_ns, 0.0, nullptr, {}});
    workers_->finish();
    error_ = file_.commit_unless(workers_->error());
}

Video_recorder::Prepared Video_recorder::prepare(Job& job) const {
    Prepared p{std::move(job), nullptr};
    if (p.job.kind != Kind::picture) return p;
    const Recorded_screen& screen = *p.job.screen;
    std::vector<byte> indices;
    compose_indices(screen.graphics, screen.cells.data(), font_, Composed_rect{}, indices);
    const std::array<std::uint32_t, 256> palette = composed_palette(screen.graphics, screen.dac);
    p.picture = encoder_->new_picture();
    AVFrame& f = *p.picture;
    if (options_.format->rgb)
        scaler_.to_bgr0(indices.data(), palette, {f.data[0], f.linesize[0]});
    else
        scaler_.to_yuv420(indices.data(), palette, {f.data[0], f.linesize[0]}, {f.data[1], f.linesize[1]},
                          {f.data[2], f.linesize[2]});
    return p;
}

void Video_recorder::render_sound_until(std::int64_t sample) {
    while (synth_.position() < sample) {
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::int64_t>(sample - synth_.position(), static_cast<std::int64_t>(block_samples)));
        synth_.render(samples_.data(), count);
        encoder_->add_samples(samples_.data(), count);
    }
}

void Video_recorder::on_failure(std::function<void()> stop_run) {
    {
        std::lock_guard lock(stop_mutex_);
        stop_run_ = stop_run;
    }
    file_.on_failure(std::move(stop_run));
}

void Video_recorder::write(Prepared& p) {
    try {
        write_in_order(p);
    } catch (...) {
        // The file cannot be completed: the run stops here, not at its end.
        std::function<void()> stop;
        {
            std::lock_guard lock(stop_mutex_);
            stop = stop_run_;
        }
        if (stop) stop();
        throw;
    }
}

void Video_recorder::write_in_order(Prepared& p) {
    const Job& job = p.job;
    switch (job.kind) {
    case Kind::tone:
        render_sound_until(Speaker_synth::sample_at(job.t_ns));
        synth_.set_tone(job.t_ns, job.freq_hz);
        break;
    case Kind::picture:
        // The sound first, so that the file's streams stay close together.
        render_sound_until(Speaker_synth::sample_at(timeline_.time_ns(job.run.first_pts)));
        for (std::int64_t i = 0; i < job.run.count; ++i)
            encoder_->add_picture(*p.picture, job.run.first_pts + i, job.run.duration);
        break;
    case Kind::end:
        render_sound_until(Speaker_synth::sample_at(job.t_ns));
        encoder_->finish();
        break;
    }
}

} // namespace platform
