// Reads a video file back with FFmpeg's libraries: what its streams say of
// themselves, every decoded picture with its time, and the sound.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace video_decode {

// Serves both kinds of stream; the fields that belong to the other kind keep their defaults.
struct Stream_info {
    std::string codec;
    int width = 0, height = 0;
    AVRational aspect{0, 1}; // sample aspect ratio
    AVColorSpace color_space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange color_range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    int sample_rate_hz = 0, channels = 0;
};

struct File_info {
    std::string container;
    // -1 when FFmpeg knows no duration, 0 when the file could not be opened or its streams not
    // read.
    double duration_s = 0;
    int video_streams = 0, audio_streams = 0;
    // With several streams of a kind, these describe the last one, which is also the one decoded.
    Stream_info video, audio;
};

struct Sound {
    // Set from the first decoded sound frame, and -1 if that frame has no timestamp. Without any
    // sound frame it keeps the value the caller gave it.
    double start_s = 0; // time of the first sample
    int rate_hz = 0;
    std::vector<double> samples; // -1..1
};

using Picture_callback = std::function<void(const AVFrame& picture, double t_s)>;

namespace detail {

// FFmpeg's freeing functions take the address of a pointer and set it to null; here and in the
// closers below that is the deleter's own parameter.
struct Format_closer {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct Codec_closer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct Frame_closer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct Packet_closer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Gives null when FFmpeg has no decoder for the stream or the decoder does not open.
inline std::unique_ptr<AVCodecContext, Codec_closer> open_decoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    std::unique_ptr<AVCodecContext, Codec_closer> c(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(c.get(), stream->codecpar);
    // The codec parameters carry no time base, so the decoder is told separately which unit the
    // packets' timestamps use.
    c->pkt_timebase = stream->time_base;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
    return c;
}

// Integer samples are divided by the size of their negative limit, so -32768 becomes -1 and 32767
// just under 1; float samples pass unchanged. An unexpected format fails the test but returns 0,
// so decoding goes on.
inline double sample_value(const AVFrame& f, int i) {
    switch (static_cast<AVSampleFormat>(f.format)) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const std::int16_t*>(f.data[0])[i] / 32768.0;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: return reinterpret_cast<const std::int32_t*>(f.data[0])[i] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f.data[0])[i];
    default: ADD_FAILURE() << "unexpected sample format " << f.format; return 0;
    }
}

} // namespace detail

// Decodes the whole file: each picture goes to `on_picture` in order, the
// sound (first channel) into `sound` when given. With neither, only what
// the streams say of themselves is read.
inline File_info read_video(const std::string& path, const Picture_callback& on_picture, Sound* sound) {
    File_info info;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return info;
    }
    // Ownership starts only here: when the open fails, FFmpeg has already freed the context and
    // there is nothing to close.
    std::unique_ptr<AVFormatContext, detail::Format_closer> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        ADD_FAILURE() << "cannot read the streams of " << path;
        return info;
    }
    info.container = format->iformat->name;
    // FFmpeg counts the duration in units of 1 / AV_TIME_BASE second, so 2500000 becomes 2.5 s.
    info.duration_s = format->duration == AV_NOPTS_VALUE ? -1 : static_cast<double>(format->duration) / AV_TIME_BASE;
    int video_index = -1, audio_index = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        Stream_info s;
        s.codec = avcodec_get_name(p->codec_id);
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++info.video_streams;
            video_index = static_cast<int>(i);
            s.width = p->width;
            s.height = p->height;
            s.aspect = p->sample_aspect_ratio;
            s.color_space = p->color_space;
            s.color_range = p->color_range;
            s.primaries = p->color_primaries;
            s.transfer = p->color_trc;
            info.video = s;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++info.audio_streams;
            audio_index = static_cast<int>(i);
            s.sample_rate_hz = p->sample_rate;
            s.channels = p->ch_layout.nb_channels;
            info.audio = s;
        }
    }
    // Decoding needs one stream of each kind: a file without sound returns here, before a picture
    // reaches the callback.
    if (video_index < 0 || audio_index < 0 || (!on_picture && sound == nullptr)) return info;
    AVStream* video_stream = format->streams[video_index];
    AVStream* audio_stream = format->streams[audio_index];
    auto video = detail::open_decoder(video_stream);
    auto audio = detail::open_decoder(audio_stream);
    if (!video || !audio) {
        ADD_FAILURE() << "no decoder for a stream of " << path;
        return info;
    }
    if (sound != nullptr) {
        sound->rate_hz = audio->sample_rate;
        sound->samples.clear();
    }
    bool first_sound = true;
    std::unique_ptr<AVFrame, detail::Frame_closer> frame(av_frame_alloc());
    // Takes out every frame the decoder has ready, as one packet may give none, one or several.
    // Both decoders share the one frame, which is released after each use, so a callback must copy
    // what it wants to keep of a picture.
    auto take = [&](AVCodecContext* c, AVStream* st) {
        while (avcodec_receive_frame(c, frame.get()) == 0) {
            // A timestamp counts units of the stream's time base: 40 at 1/1000 is 0.04 s. A frame
            // without one is given -1.
            const double t = frame->best_effort_timestamp == AV_NOPTS_VALUE
                                 ? -1
                                 : static_cast<double>(frame->best_effort_timestamp) * av_q2d(st->time_base);
            if (st == video_stream) {
                if (on_picture) on_picture(*frame, t);
            } else if (sound != nullptr) {
                if (first_sound) sound->start_s = t;
                first_sound = false;
                for (int i = 0; i < frame->nb_samples; ++i) sound->samples.push_back(detail::sample_value(*frame, i));
            }
            av_frame_unref(frame.get());
        }
    };
    std::unique_ptr<AVPacket, detail::Packet_closer> packet(av_packet_alloc());
    // Packets come in file order, with picture and sound interleaved; those of other streams are
    // dropped.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == video_index) {
            avcodec_send_packet(video.get(), packet.get());
            // Emptying the decoder after each packet leaves it ready to accept the next one.
            take(video.get(), video_stream);
        } else if (packet->stream_index == audio_index) {
            avcodec_send_packet(audio.get(), packet.get());
            take(audio.get(), audio_stream);
        }
        // Each packet read holds a reference that the caller must release, also when the packet
        // was not used.
        av_packet_unref(packet.get());
    }
    // A null packet tells a decoder that the input is over, so it hands out the frames it still
    // holds back; without it the last pictures or samples could be missing.
    avcodec_send_packet(video.get(), nullptr);
    take(video.get(), video_stream);
    avcodec_send_packet(audio.get(), nullptr);
    take(audio.get(), audio_stream);
    return info;
}

} // namespace video_decode
