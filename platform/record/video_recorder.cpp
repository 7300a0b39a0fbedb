#include "platform/record/video_recorder.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

#include "platform/picture/composed_picture.h"
#include "platform/picture/render.h"
#include "platform/picture/text_raster.h"

namespace platform::record {

namespace {

constexpr std::size_t block_samples = 8192;
constexpr std::size_t jobs_per_worker = 3;
// The pictures made and not yet encoded take at most this much, and at
// least two may be (one made while another is encoded): a picture of
// 7680x4320 is 50 MB, or 133 MB in RGB.
constexpr std::size_t pictures_in_flight_bytes = std::size_t{256} << 20;

// How many jobs may wait between the machine thread and the encoders:
// fewer at large sizes, where each picture among them is tens of megabytes.
std::size_t jobs_in_flight(const Video_options& options, int workers) {
    const std::size_t pixels =
        static_cast<std::size_t>(options.picture.size.width) * static_cast<std::size_t>(options.picture.size.height);
    const std::size_t picture_bytes = options.format->rgb ? 4 * pixels : pixels * 3 / 2;
    return std::clamp(pictures_in_flight_bytes / picture_bytes, std::size_t{2},
                      jobs_per_worker * static_cast<std::size_t>(workers));
}

} // namespace

Video_recorder::Video_recorder(const std::string& path, const Video_options& options, const picture::Console_font& font)
    : File_recorder(path, options.existing),
      font_(font),
      options_(options),
      scaler_(options.picture.size.width, options.picture.size.height),
      timeline_(options.fps),
      synth_(options.volume, options.speaker),
      samples_(block_samples) {
    encoder_ = std::make_unique<Video_encoder>(*options.format, options.picture, timeline_.time_base(), file_);
    const int count = worker_count(options.workers);
    workers_ = std::make_unique<Ordered_workers<Job, Prepared>>(
        count, jobs_in_flight(options, count), [this](Job& job) { return prepare(job); },
        [this](Prepared& p) { write(p); });
}

Video_recorder::~Video_recorder() { workers_.reset(); } // before the encoder and the file it writes to

void Video_recorder::on_frame(const pc::Screen_state& state) {
    if (finished_) return;
    const std::shared_ptr<const Recorded_screen> shown = pending_.replace(state);
    if (!shown) return;
    const Frame_run run = timeline_.next_picture(pending_.now()->t_ns);
    if (run.count > 0) workers_->submit(Job{Kind::picture, 0, 0.0, shown, run});
}

void Video_recorder::on_start(std::int64_t t_ns) {
    if (finished_) return;
    timeline_.start_at(t_ns);
    workers_->submit(Job{Kind::start, timeline_.time_ns(0), 0.0, nullptr, {}});
}

void Video_recorder::on_tone(std::int64_t t_ns, double freq_hz) {
    if (!finished_) workers_->submit(Job{Kind::tone, t_ns, freq_hz, nullptr, {}});
}

void Video_recorder::on_exit(std::int64_t t_ns, int) {
    if (finished_) return;
    finished_ = true;
    if (!pending_.now()) pending_.replace(pc::Screen_state{});
    if (const Frame_run run = timeline_.end(t_ns); run.count > 0)
        workers_->submit(Job{Kind::picture, 0, 0.0, pending_.now(), run});
    workers_->submit(Job{Kind::end, t_ns, 0.0, nullptr, {}});
    workers_->finish();
    error_ = file_.commit_unless(workers_->error());
}

Video_recorder::Prepared Video_recorder::prepare(Job& job) const {
    Prepared p{std::move(job), nullptr};
    if (p.job.kind != Kind::picture) return p;
    const Recorded_screen& screen = *p.job.screen;
    if (options_.look != picture::Look::sharp && !options_.format->rgb) {
        prepare_with_look(screen, p);
        return p;
    }
    // The lossy videos show text as the window does, in 9-pixel cells
    // (720x400), where they are wide enough to keep every glyph column;
    // the lossless one keeps the files' 640x400 picture.
    const bool wide_text = !screen.graphics && !options_.format->rgb && options_.picture.size.width >= wide_text_width;
    thread_local std::vector<byte> indices; // each worker thread keeps its own
    if (wide_text) {
        indices.resize(static_cast<std::size_t>(wide_text_width) * picture::composed_height);
        for (int y = 0; y < picture::composed_height; ++y)
            raster_text_line(screen.cells.data(), font_, picture::Cell_width::nine, y, 0, wide_text_width, -1, -1,
                             indices.data() + static_cast<std::ptrdiff_t>(y) * wide_text_width);
    } else {
        compose_indices(screen.graphics, screen.cells.data(), font_, picture::composed_whole, indices);
    }
    const std::array<std::uint32_t, 256> palette = picture::composed_palette(screen.graphics, screen.dac);
    p.picture = encoder_->new_picture();
    AVFrame& f = *p.picture;
    if (options_.format->rgb)
        scaler_.to_bgr0(indices.data(), palette, {f.data[0], f.linesize[0]});
    else
        scaler_.to_yuv420(indices.data(), palette, {f.data[0], f.linesize[0]}, {f.data[1], f.linesize[1]},
                          {f.data[2], f.linesize[2]}, wide_text ? wide_text_width : picture::composed_width);
    return p;
}

// The picture as the window shows it (mode 13h's 320x200, text in 9-pixel
// cells where the video is wide enough for them), drawn with the look at
// the video's size.
void Video_recorder::prepare_with_look(const Recorded_screen& screen, Prepared& p) const {
    const std::array<std::uint32_t, 256> palette = picture::composed_palette(screen.graphics, screen.dac);
    // Each worker thread keeps its own.
    thread_local picture::Rgb_image source;
    thread_local std::vector<byte> indices;
    thread_local std::unique_ptr<picture::Look_renderer> renderer;
    thread_local std::vector<std::uint32_t> rgb;
    if (screen.graphics) {
        source.width = picture::graphics_width;
        source.height = picture::graphics_height;
        source.pixels.resize(static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height));
        for (std::size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = palette[screen.cells[i]];
    } else {
        const bool wide_text = options_.picture.size.width >= wide_text_width;
        source.width = wide_text ? wide_text_width : picture::composed_width;
        source.height = picture::composed_height;
        indices.resize(static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height));
        for (int y = 0; y < source.height; ++y)
            raster_text_line(screen.cells.data(), font_,
                             wide_text ? picture::Cell_width::nine : picture::Cell_width::eight, y, 0, source.width, -1,
                             -1, indices.data() + static_cast<std::ptrdiff_t>(y) * source.width);
        source.pixels.resize(indices.size());
        for (std::size_t i = 0; i < indices.size(); ++i) source.pixels[i] = palette[indices[i]];
    }
    if (!renderer || renderer->look() != options_.look)
        renderer = std::make_unique<picture::Look_renderer>(options_.look);
    const int width = options_.picture.size.width, height = options_.picture.size.height;
    rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    renderer->draw(source, width, height, rgb.data(), width);
    p.picture = encoder_->new_picture();
    AVFrame& f = *p.picture;
    scaler_.rgb_to_yuv420(rgb.data(), {f.data[0], f.linesize[0]}, {f.data[1], f.linesize[1]},
                          {f.data[2], f.linesize[2]});
}

void Video_recorder::render_sound_until(std::int64_t sample) {
    while (synth_.position() < sample) {
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::int64_t>(sample - synth_.position(), static_cast<std::int64_t>(block_samples)));
        synth_.render(samples_.data(), count);
        encoder_->add_samples(samples_.data(), count);
    }
}

void Video_recorder::write(Prepared& p) {
    try {
        write_in_order(p);
    } catch (...) {
        // The file cannot be completed: the run stops here, not at its end.
        file_.stop_run();
        throw;
    }
}

void Video_recorder::write_in_order(Prepared& p) {
    const Job& job = p.job;
    switch (job.kind) {
    case Kind::start: synth_.skip_to(sound::Speaker_synth::sample_at(job.t_ns)); break;
    case Kind::tone:
        render_sound_until(sound::Speaker_synth::sample_at(job.t_ns));
        synth_.set_tone(job.t_ns, job.freq_hz);
        break;
    case Kind::picture:
        // The sound first, so that the file's streams stay close together.
        render_sound_until(sound::Speaker_synth::sample_at(timeline_.time_ns(job.run.first_pts)));
        for (std::int64_t i = 0; i < job.run.count; ++i)
            encoder_->add_picture(*p.picture, job.run.first_pts + i, job.run.duration);
        break;
    case Kind::end:
        render_sound_until(sound::Speaker_synth::sample_at(job.t_ns));
        encoder_->finish();
        break;
    }
}

} // namespace platform::record
