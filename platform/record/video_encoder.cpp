/*
 * Encodes pictures and mono sound with FFmpeg and muxes both into one Output_file. The constructor
 * opens the muxer, the two encoders and the header; then add_picture() and add_samples() feed the
 * encoders, and drain() moves finished packets to the muxer, whose bytes reach the file through
 * write_packet() and seek(). finish() comes last, once: it empties the encoders and writes the
 * trailer, but does not commit the file. The adding calls and finish() share packet_ and the muxer
 * without a lock, so they must not overlap. Errors leave as exceptions made by fail() in nearly
 * every case.
 */
#include "platform/record/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <stdexcept>

namespace platform::record {

namespace {

constexpr int io_buffer_bytes = 1 << 16;
// Rows of a picture start on 64-byte boundaries, as the encoders' vector code likes.
constexpr int picture_align = 64;
constexpr std::int64_t ns_per_s = 1'000'000'000;

// The libraries' own messages would break the one-line rule: they are
// kept, not printed, and the last error among them goes into our message.
std::mutex log_mutex;
// Guarded by log_mutex and shared by all encoders in the process, as FFmpeg has one log callback
// for them all.
std::string last_library_error;

// FFmpeg may call this from its own threads. Lower levels are more severe, so warnings and chatter
// stop at the first test.
void keep_library_errors(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int print_prefix = 0;
    av_log_format_line2(context, level, format, args, line, sizeof line, &print_prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    std::lock_guard lock(log_mutex);
    last_library_error = text;
}

void quiet_libraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&keep_library_errors); });
}

// Taking the text also clears it, so that an old message is not attached to a later failure.
std::string take_library_error() {
    std::lock_guard lock(log_mutex);
    std::string text;
    text.swap(last_library_error);
    return text;
}

std::string error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The caller frees the result. A name given twice keeps its last value.
AVDictionary* dictionary_of(std::span<const Codec_option> options) {
    AVDictionary* d = nullptr;
    for (const Codec_option& o : options) av_dict_set(&d, o.name, o.value, 0);
    return d;
}

// The sample formats this file converts 16-bit samples to, in the order preferred.
bool convertible(AVSampleFormat f) {
    return f == AV_SAMPLE_FMT_S16 || f == AV_SAMPLE_FMT_S16P || f == AV_SAMPLE_FMT_FLT || f == AV_SAMPLE_FMT_FLTP ||
           f == AV_SAMPLE_FMT_S32 || f == AV_SAMPLE_FMT_S32P;
}

AVSampleFormat sample_format_for(const AVCodec* codec) {
    // No list means the codec does not say what it takes; 16-bit is tried then, and opening the
    // encoder decides.
    if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
    // The codec's own order decides, not the order of the tests in convertible().
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (convertible(*f)) return *f;
    return AV_SAMPLE_FMT_NONE;
}

// Mono: planar and packed formats lay the samples out alike.
void convert_samples(const std::int16_t* in, std::size_t count, AVSampleFormat format, std::uint8_t* out) {
    switch (format) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: std::memcpy(out, in, count * sizeof(std::int16_t)); break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: {
        auto* f = reinterpret_cast<float*>(out);
        // Full scale becomes -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
        for (std::size_t i = 0; i < count; ++i) f[i] = static_cast<float>(in[i]) / 32768.0f;
        break;
    }
    default: {
        auto* s = reinterpret_cast<std::int32_t*>(out);
        // Multiplying by 65536 fills the 32-bit range without overflow: -32768 becomes
        // -2147483648, the lowest value.
        for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<std::int32_t>(in[i]) * 65536;
        break;
    }
    }
}

} // namespace

// Drops this frame's reference to its pixels; the last reference gone returns the buffer to the
// pool it came from.
void Frame_deleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }

std::string missing_codec(const Video_format& format) {
    quiet_libraries();
    if (av_guess_format(format.muxer, nullptr, nullptr) == nullptr)
        return std::string("the ") + format.muxer + " container";
    for (const char* name : {format.video_encoder, format.audio_encoder})
        if (avcodec_find_encoder_by_name(name) == nullptr) return std::string("the ") + name + " encoder";
    return {};
}

Video_encoder::Video_encoder(const Video_format& format, const Video_picture& picture, Time_base time_base,
                             Output_file& file)
    : file_(file),
      time_base_(time_base) {
    quiet_libraries();
    // Discards what an earlier encoder left, so that fail() quotes only messages from now on.
    take_library_error();
    try {
        int r = avformat_alloc_output_context2(&format_, nullptr, format.muxer, nullptr);
        if (r < 0) fail(std::string("cannot make a ") + format.muxer + " file", r);
        format_->flags |= AVFMT_FLAG_BITEXACT; // no random identifiers, no library versions
        // Every stream keeps its own timestamps: a shift for the audio
        // encoder's priming would move the pictures too. The containers
        // state the priming themselves (an edit list, a codec delay).
        format_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
        // FFmpeg may replace this buffer with another of its own, so it must come from av_malloc
        // and be freed through io_->buffer.
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_bytes));
        io_ = avio_alloc_context(buffer, io_buffer_bytes, 1, this, nullptr, &Video_encoder::write_packet,
                                 &Video_encoder::seek);
        if (io_ == nullptr) {
            // Without a context nobody else owns the buffer yet.
            av_free(buffer);
            fail("out of memory", AVERROR(ENOMEM));
        }
        format_->pb = io_;
        packet_ = av_packet_alloc();
        open_video(format, picture, time_base);
        open_audio(format);
        // Both streams must exist by now. The muxer may change their time bases here, which is why
        // drain() rescales every packet.
        r = avformat_write_header(format_, nullptr);
        if (r < 0) fail("cannot start the file", r);
        header_written_ = true;
    } catch (...) {
        // A constructor that throws does not get its destructor run, so what was made so far is
        // freed here.
        release();
        throw;
    }
}

Video_encoder::~Video_encoder() { release(); }

// Works on a half-built encoder too: the FFmpeg calls accept null, and those given a pointer's
// address reset it.
void Video_encoder::release() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&audio_frame_);
    av_packet_free(&packet_);
    av_buffer_pool_uninit(&picture_pool_); // freed once the last picture is
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    avformat_free_context(format_);
    format_ = nullptr;
}

void Video_encoder::fail(const std::string& what, int code) const {
    // A failed write comes back from the library as a bare I/O error; the file's own message says
    // more, so it goes first.
    if (file_.failed()) throw std::runtime_error(file_.error());
    std::string message = "video encoding failed: " + what + ": " + error_text(code);
    const std::string library = take_library_error();
    if (!library.empty()) message += " (" + library + ")";
    throw std::runtime_error(message);
}

int Video_encoder::write_packet(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<Video_encoder*>(opaque);
    self->file_.write(data, static_cast<std::size_t>(size));
    // The error code makes the muxer stop, and the call that caused the write then reaches fail().
    if (self->file_.failed()) return AVERROR(EIO);
    self->io_position_ += size;
    return size;
}

std::int64_t Video_encoder::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Video_encoder*>(opaque);
    const auto size = static_cast<std::int64_t>(self->file_.bytes_written());
    // The force flag is only a hint and would upset the comparisons below.
    whence &= ~AVSEEK_FORCE;
    // A question about the size; the position must not move.
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t target = offset;
    // With 1000 bytes in the file and the position at 600, an offset of -100 leads to 500 from the
    // current position and to 900 from the end.
    if (whence == SEEK_CUR)
        target = self->io_position_ + offset;
    else if (whence == SEEK_END)
        target = size + offset;
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    self->file_.seek(static_cast<long>(target));
    if (self->file_.failed()) return AVERROR(EIO);
    self->io_position_ = target;
    return target;
}

void Video_encoder::open_video(const Video_format& format, const Video_picture& picture, Time_base time_base) {
    const AVCodec* codec = avcodec_find_encoder_by_name(format.video_encoder);
    if (codec == nullptr) fail(std::string("no ") + format.video_encoder + " encoder", AVERROR_ENCODER_NOT_FOUND);
    video_ = avcodec_alloc_context3(codec);
    video_->width = picture.size.width;
    video_->height = picture.size.height;
    video_->sample_aspect_ratio = {picture.aspect_num, picture.aspect_den};
    video_->time_base = {time_base.num, time_base.den};
    video_->framerate = {time_base.den, time_base.num};
    // Counts the time base's ticks in one key interval: a base of 1/60 gives 60 for each second of
    // it. Where pictures lie several ticks apart this is more pictures than the interval holds,
    // and add_picture() asks for the key pictures by time.
    video_->gop_size = static_cast<int>(key_interval_ns * time_base.den / (ns_per_s * time_base.num));
    video_->thread_count = encoder_threads;
    video_->flags |= AV_CODEC_FLAG_BITEXACT;
    // Such containers keep the codec's setup data in their header. The flag has to be set before
    // the encoder is opened, since opening produces that data.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (format.rgb) {
        // These tags only describe the pixels and convert nothing: whoever fills a picture must
        // write full-range RGB here, or limited-range BT.709 in the other branch. new_picture()
        // copies them to the frames.
        video_->pix_fmt = AV_PIX_FMT_BGR0;
        video_->colorspace = AVCOL_SPC_RGB;
        video_->color_range = AVCOL_RANGE_JPEG;
        video_->color_primaries = AVCOL_PRI_BT709;
        video_->color_trc = AVCOL_TRC_IEC61966_2_1;
    } else {
        video_->pix_fmt = AV_PIX_FMT_YUV420P;
        video_->colorspace = AVCOL_SPC_BT709;
        video_->color_range = AVCOL_RANGE_MPEG;
        video_->color_primaries = AVCOL_PRI_BT709;
        video_->color_trc = AVCOL_TRC_BT709;
        // A colour sample belongs to the middle of its 2x2 block of pixels.
        video_->chroma_sample_location = AVCHROMA_LOC_CENTER;
    }
    AVDictionary* options = dictionary_of(format.video_options);
    // Set after the ordinary options, so a large picture's value replaces one of the same name. A
    // picture of exactly the limit is not large, and a limit of 0 turns this off.
    if (format.large_above_px > 0 &&
        static_cast<std::int64_t>(picture.size.width) * picture.size.height > format.large_above_px)
        for (const Codec_option& o : format.large_video_options) av_dict_set(&options, o.name, o.value, 0);
    const int r = avcodec_open2(video_, codec, &options);
    // Opening removes the options it recognised; one left over is a name the encoder does not
    // know, which would otherwise be ignored silently. The name is copied because the dictionary
    // is freed before any fail().
    const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unused_name = unused != nullptr ? unused->key : "";
    av_dict_free(&options);
    if (r < 0) fail(std::string("cannot open the ") + format.video_encoder + " encoder", r);
    if (!unused_name.empty())
        fail("the " + std::string(format.video_encoder) + " encoder has no option " + unused_name, AVERROR(EINVAL));
    video_stream_ = avformat_new_stream(format_, nullptr);
    if (video_stream_ == nullptr) fail("out of memory", AVERROR(ENOMEM));
    video_stream_->time_base = video_->time_base;
    video_stream_->sample_aspect_ratio = video_->sample_aspect_ratio;
    const int p = avcodec_parameters_from_context(video_stream_->codecpar, video_);
    if (p < 0) fail("cannot describe the video stream", p);
    // Pictures of a large video are tens of megabytes each; buffers freed on
    // one worker thread and allocated on another would stay behind in the
    // allocator's per-thread arenas, so the pictures reuse buffers of their
    // own and the memory is that of the pictures in flight at once.
    const int picture_bytes =
        av_image_get_buffer_size(video_->pix_fmt, picture.size.width, picture.size.height, picture_align);
    if (picture_bytes < 0) fail("cannot size the pictures", picture_bytes);
    picture_pool_ = av_buffer_pool_init(static_cast<std::size_t>(picture_bytes), nullptr);
    if (picture_pool_ == nullptr) fail("out of memory", AVERROR(ENOMEM));
}

void Video_encoder::open_audio(const Video_format& format) {
    const AVCodec* codec = avcodec_find_encoder_by_name(format.audio_encoder);
    if (codec == nullptr) fail(std::string("no ") + format.audio_encoder + " encoder", AVERROR_ENCODER_NOT_FOUND);
    audio_ = avcodec_alloc_context3(codec);
    audio_->sample_fmt = sample_format_for(codec);
    if (audio_->sample_fmt == AV_SAMPLE_FMT_NONE)
        fail(std::string("the ") + format.audio_encoder + " encoder takes no sample format of ours", AVERROR(EINVAL));
    audio_->sample_rate = sample_rate_hz;
    av_channel_layout_default(&audio_->ch_layout, 1);
    // One tick per sample, so that timestamps are plain sample counts.
    audio_->time_base = {1, sample_rate_hz};
    if (format.audio_bit_rate > 0) audio_->bit_rate = format.audio_bit_rate;
    audio_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = dictionary_of(format.audio_options);
    const int r = avcodec_open2(audio_, codec, &options);
    av_dict_free(&options);
    if (r < 0) fail(std::string("cannot open the ") + format.audio_encoder + " encoder", r);
    audio_stream_ = avformat_new_stream(format_, nullptr);
    if (audio_stream_ == nullptr) fail("out of memory", AVERROR(ENOMEM));
    audio_stream_->time_base = audio_->time_base;
    const int p = avcodec_parameters_from_context(audio_stream_->codecpar, audio_);
    if (p < 0) fail("cannot describe the audio stream", p);
    // Matroska states the encoder's priming as the track's codec delay, to
    // be taken from every audio timestamp. Muxers before 59.31 state it but
    // leave the timestamps as they are and then move every stream forward
    // to keep the first audio packet from starting before zero, so that the
    // pictures come late by the delay; for them the audio timestamps carry
    // the delay from here.
    const bool matroska =
        std::strcmp(format_->oformat->name, "matroska") == 0 || std::strcmp(format_->oformat->name, "webm") == 0;
    // Read after opening the encoder, which is what sets the padding. With 312 samples of it, a
    // packet stamped -312 goes out at 0.
    if (matroska && avformat_version() < AV_VERSION_INT(59, 31, 0)) audio_ts_offset_ = audio_->initial_padding;

    constexpr std::size_t variable_frame_samples = 4800; // 100 ms
    audio_frame_samples_ =
        audio_->frame_size > 0 ? static_cast<std::size_t>(audio_->frame_size) : variable_frame_samples;
    audio_frame_ = av_frame_alloc();
    audio_frame_->format = audio_->sample_fmt;
    audio_frame_->sample_rate = sample_rate_hz;
    av_channel_layout_copy(&audio_frame_->ch_layout, &audio_->ch_layout);
    // The buffer is sized from this count, so it must be set first. Later frames may hold fewer
    // samples, never more.
    audio_frame_->nb_samples = static_cast<int>(audio_frame_samples_);
    const int b = av_frame_get_buffer(audio_frame_, 0);
    if (b < 0) fail("out of memory", b);
}

// Gives a picture whose pixels are not cleared: a reused buffer still shows an earlier picture, so
// the caller must fill all of it.
Frame_ptr Video_encoder::new_picture() const {
    Frame_ptr frame(av_frame_alloc());
    if (!frame) throw std::runtime_error("video encoding failed: out of memory");
    frame->format = video_->pix_fmt;
    frame->width = video_->width;
    frame->height = video_->height;
    frame->sample_aspect_ratio = video_->sample_aspect_ratio;
    frame->colorspace = video_->colorspace;
    frame->color_range = video_->color_range;
    frame->color_primaries = video_->color_primaries;
    frame->color_trc = video_->color_trc;
    frame->chroma_location = video_->chroma_sample_location;
    // With a counted buffer in place, the clone in add_picture() shares the pixels instead of
    // copying them.
    frame->buf[0] = av_buffer_pool_get(picture_pool_);
    if (frame->buf[0] == nullptr) throw std::runtime_error("video encoding failed: out of memory");
    // Points the planes into the one buffer; the alignment must equal the one it was sized with,
    // or the last rows would run past its end.
    av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, video_->pix_fmt, video_->width,
                         video_->height, picture_align);
    return frame;
}

void Video_encoder::add_picture(const AVFrame& picture, std::int64_t pts, std::int64_t duration) {
    // The clone takes the timestamp and type, leaving the caller's picture as it was. The encoder
    // may hold on to the shared pixels, so they must not be changed after this call.
    Frame_ptr frame(av_frame_clone(&picture));
    if (!frame) fail("out of memory", AVERROR(ENOMEM));
    frame->pts = pts;
    // At a base of 1/60, pts 90 is 1'500'000'000 ns. Multiplying first keeps the precision.
    const std::int64_t t_ns = pts * ns_per_s * time_base_.num / time_base_.den;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (t_ns >= next_key_ns_) {
        frame->pict_type = AV_PICTURE_TYPE_I;
        // Counted from the key picture itself and not from a fixed grid: with an interval of 2 s,
        // a key at 2.5 s makes the next one due at 4.5 s.
        next_key_ns_ = t_ns + key_interval_ns;
    }
    // The encoder may return packets later and in another order, so drain() finds the duration by
    // pts; two pictures must not share one.
    durations_[pts] = duration;
    const int r = avcodec_send_frame(video_, frame.get());
    if (r < 0) fail("cannot encode a picture", r);
    drain(video_, video_stream_, true);
}

// Takes any number of samples and encodes whole frames; the rest waits for the next call or
// finish(). With frames of 1024, 700 waiting and 1500 new samples make two frames and leave 152.
void Video_encoder::add_samples(const std::int16_t* samples, std::size_t count) {
    pending_samples_.insert(pending_samples_.end(), samples, samples + count);
    std::size_t used = 0;
    while (pending_samples_.size() - used >= audio_frame_samples_) {
        // The encoder may still refer to the last frame's buffer; this gives the frame a new one
        // in that case, so that samples in use are not overwritten.
        const int w = av_frame_make_writable(audio_frame_);
        if (w < 0) fail("out of memory", w);
        convert_samples(pending_samples_.data() + used, audio_frame_samples_, audio_->sample_fmt,
                        audio_frame_->data[0]);
        send_audio_frame(audio_frame_samples_);
        used += audio_frame_samples_;
    }
    // Removed once after the loop, so the remaining samples are moved a single time.
    pending_samples_.erase(pending_samples_.begin(), pending_samples_.begin() + static_cast<std::ptrdiff_t>(used));
}

void Video_encoder::send_audio_frame(std::size_t count) {
    audio_frame_->nb_samples = static_cast<int>(count);
    // The time is the number of samples sent before, so the sound has no gaps: silence has to be
    // passed in as samples.
    audio_frame_->pts = samples_sent_;
    samples_sent_ += static_cast<std::int64_t>(count);
    const int r = avcodec_send_frame(audio_, audio_frame_);
    if (r < 0) fail("cannot encode the sound", r);
    drain(audio_, audio_stream_, false);
}

void Video_encoder::drain(AVCodecContext* codec, AVStream* stream, bool video) {
    for (;;) {
        const int r = avcodec_receive_packet(codec, packet_);
        // The encoder wants more input, or after the null frame in finish() has nothing left;
        // neither is an error.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) fail(video ? "cannot encode a picture" : "cannot encode the sound", r);
        if (video) {
            const auto it = durations_.find(packet_->pts);
            if (it != durations_.end()) {
                packet_->duration = it->second;
                durations_.erase(it);
            }
        }
        // The offset is in samples, so it is added before the rescaling to the stream's time base.
        if (!video && audio_ts_offset_ != 0) {
            packet_->pts += audio_ts_offset_;
            packet_->dts += audio_ts_offset_;
        }
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // Takes over the packet's data and leaves packet_ blank for the next round. The muxer may
        // hold packets back to put sound and pictures in time order.
        const int w = av_interleaved_write_frame(format_, packet_);
        if (w < 0) fail("cannot write a packet", w);
    }
}

void Video_encoder::finish() {
    if (!pending_samples_.empty()) {
        std::size_t count = pending_samples_.size();
        const int w = av_frame_make_writable(audio_frame_);
        if (w < 0) fail("out of memory", w);
        // With 152 samples left and frames of 1024, 872 zeros of silence are added, unless the
        // encoder accepts a short last frame.
        if ((audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) == 0) {
            pending_samples_.resize(audio_frame_samples_, 0); // the encoder takes whole frames only
            count = audio_frame_samples_;
        }
        convert_samples(pending_samples_.data(), count, audio_->sample_fmt, audio_frame_->data[0]);
        send_audio_frame(count);
        pending_samples_.clear();
    }
    for (const auto& [codec, stream, video] :
         {std::tuple{audio_, audio_stream_, false}, std::tuple{video_, video_stream_, true}}) {
        // A null frame tells the encoder that no more input comes, so that drain() receives the
        // packets it held back.
        const int r = avcodec_send_frame(codec, nullptr);
        if (r < 0 && r != AVERROR_EOF) fail("cannot finish encoding", r);
        drain(codec, stream, video);
    }
    const int t = av_write_trailer(format_);
    if (t < 0) fail("cannot complete the file", t);
    // The trailer's last bytes may still be in the I/O buffer. Flushing returns nothing, so a
    // failed write shows only in the context's error field.
    avio_flush(io_);
    if (io_->error < 0) fail("cannot complete the file", io_->error);
    if (file_.failed()) throw std::runtime_error(file_.error());
}

} // namespace platform::record
