// One video file made with FFmpeg's libraries: a video stream and a 48 kHz
// mono audio stream, encoded and muxed into the container the format
// names, and written through an Output_file (so a failure leaves no file
// under the final name).
//
// Encoders run with a fixed number of threads and the libraries' bit-exact
// flags, so that the same pictures and samples give the same bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/picture/rect.h"
#include "platform/record/output_file.h"
#include "platform/record/video_timeline.h"

struct AVBufferPool;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace platform::record {

struct Codec_option {
    const char* name;
    const char* value;
};

// What one file ending makes.
struct Video_format {
    const char* ending; // ".mp4"
    const char* muxer;  // FFmpeg's name of the container
    const char* video_encoder;
    std::span<const Codec_option> video_options;
    bool rgb; // lossless RGB pictures; else 4:2:0 BT.709 in limited range
    const char* audio_encoder;
    std::span<const Codec_option> audio_options;
    int audio_bit_rate; // bits per second; 0 for a lossless codec
    // Pictures of more than this many pixels (0: none) take the options
    // below as well: an encoder that keeps frames of its own for each
    // thread, for B-frames and for references takes gigabytes at the
    // largest sizes unless told to keep fewer.
    int large_above_px = 0;
    std::span<const Codec_option> large_video_options = {};
};

// The first encoder or container that `format` needs and the installed
// libraries lack, or empty.
std::string missing_codec(const Video_format& format);

// The video's pictures: their size in pixels, and the sample aspect
// ratio (a pixel's width to its height).
struct Video_picture {
    picture::Size size;
    int aspect_num;
    int aspect_den;
};

struct Frame_deleter {
    void operator()(AVFrame* frame) const;
};
using Frame_ptr = std::unique_ptr<AVFrame, Frame_deleter>;

class Video_encoder {
public:
    static constexpr int sample_rate_hz = 48000;
    // Each encoder's threads, whatever the host has: the bytes depend on it.
    static constexpr int encoder_threads = 8;
    // A key frame at least this often, for seeking.
    static constexpr std::int64_t key_interval_ns = 2'000'000'000;

    // Opens the encoders and writes the header. Throws std::runtime_error
    // with a one-line message.
    Video_encoder(const Video_format& format, const Video_picture& picture, Time_base time_base, Output_file& file);
    ~Video_encoder();
    Video_encoder(const Video_encoder&) = delete;
    Video_encoder& operator=(const Video_encoder&) = delete;

    // A picture of the video's size and pixel format to fill (any thread):
    // planes Y, Cb, Cr, or one plane of B, G, R, 0 bytes for RGB.
    Frame_ptr new_picture() const;

    // The calls below come from one thread at a time, in time order; each
    // throws std::runtime_error with a one-line message.
    // Encodes `picture` as the frame at `pts` lasting `duration` (time base
    // units); a picture may be added again at later times.
    void add_picture(const AVFrame& picture, std::int64_t pts, std::int64_t duration);
    // Appends samples to the sound.
    void add_samples(const std::int16_t* samples, std::size_t count);
    // Flushes the encoders and completes the container.
    void finish();

private:
    void release();
    void open_video(const Video_format& format, const Video_picture& picture, Time_base time_base);
    void open_audio(const Video_format& format);
    void send_audio_frame(std::size_t count);
    void drain(AVCodecContext* codec, AVStream* stream, bool video);
    static int write_packet(void* opaque, std::uint8_t* data, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    [[noreturn]] void fail(const std::string& what, int code) const;

    Output_file& file_;
    Time_base time_base_;
    std::int64_t io_position_ = 0;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* audio_frame_ = nullptr;
    AVBufferPool* picture_pool_ = nullptr;
    bool header_written_ = false;

    std::map<std::int64_t, std::int64_t> durations_; // by pts, until the packet is out
    std::int64_t next_key_ns_ = 0;
    std::vector<std::int16_t> pending_samples_;
    std::size_t audio_frame_samples_ = 0;
    std::int64_t samples_sent_ = 0;
    std::int64_t audio_ts_offset_ = 0; // added to audio timestamps, in samples
};

} // namespace platform::record
