// The video recorder's entry: the formats by file ending, its settings,
// and what it looks at before anything starts.
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>

#include "platform/pc/quoted.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"
#include "platform/record/video_module.h"

namespace platform::record {

namespace {

// Quality and speed: presets fast enough for several times real time at
// 1600x1200 (only frames that changed are encoded), at a quality that keeps
// every frame above 45 dB PSNR. The lossless one buys a file half the size
// of a faster preset's with little more time; trellis has nothing to do
// without quantising. A key frame every 2 s lets players seek.
constexpr Codec_option x264_options[] = {{"preset", "superfast"}, {"crf", "26"}, {"forced-idr", "1"}};
constexpr Codec_option vp9_options[] = {{"deadline", "realtime"}, {"cpu-used", "8"}, {"row-mt", "1"},
                                        {"tile-columns", "2"},    {"crf", "38"},     {"b", "0"},
                                        {"lag-in-frames", "0"}};
constexpr Codec_option x264_lossless_options[] = {
    {"preset", "medium"}, {"qp", "0"}, {"trellis", "0"}, {"forced-idr", "1"}};

// Above 3840x2160 (H.264) and 2560x1600 (lossless RGB), x264 would keep
// frames for each of its threads, its B-frames and its references, up to
// 9 GB at 7680x4320: there its threads share each frame as slices, and it
// keeps one reference and no B-frames, which stays under 2 GB at every size.
constexpr Codec_option x264_large_options[] = {{"x264-params", "sliced-threads=1:bframes=0:ref=1"}};

// The speaker's square wave is hard for lossy sound: each note should keep
// the noise between its harmonics 50 dB below its fundamental. FFmpeg's
// AAC encoder with its default coder stays 20 to 40 dB above that at low
// notes whatever the rate; its fast coder at 192 kb/s is 75 dB below on
// most notes and 46 dB below on the worst (311 Hz), where no setting of it
// does better. Opus stops near 39 dB below at high notes whatever the rate
// (its high bands are coded coarsely), while Vorbis at 192 kb/s is 50 dB
// below on every note: WebM takes Vorbis.
constexpr Codec_option aac_options[] = {{"aac_coder", "fast"}};

constexpr Video_format formats[] = {
    {".mp4", "mp4", "libx264", x264_options, false, "aac", aac_options, 192'000, 3840 * 2160, x264_large_options},
    {".webm", "webm", "libvpx-vp9", vp9_options, false, "libvorbis", {}, 192'000},
    {".mkv", "matroska", "libx264rgb", x264_lossless_options, true, "flac", {}, 0, 2560 * 1600, x264_large_options},
};

constexpr const char* endings[] = {".mp4", ".webm", ".mkv"};

constexpr int min_width = 640, min_height = 400;
constexpr int max_width = 7680, max_height = 4320;
// VP9's encoder keeps about 70 bytes a pixel whatever its settings (most of
// it a buffer for the coefficients of a whole frame): beyond 5120x3840
// pixels a recording would take more than 2 GB.
constexpr std::int64_t webm_most_pixels = 5120 * 3840;

// Digits, an x, digits: nothing else.
std::optional<std::pair<int, int>> parse_size(const std::string& text) {
    const std::size_t x = text.find('x');
    auto number = [](const std::string& digits) -> std::optional<int> {
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        int v = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    if (x == std::string::npos) return std::nullopt;
    const std::optional<int> width = number(text.substr(0, x));
    const std::optional<int> height = number(text.substr(x + 1));
    if (!width || !height || *width < min_width || *width > max_width || *height < min_height || *height > max_height ||
        *width % 2 != 0 || *height % 2 != 0)
        return std::nullopt;
    return std::pair{*width, *height};
}

constexpr pc::Setting rows[] = {
    {"KOB_VIDEO_SIZE", "WIDTHxHEIGHT, even, 640x400 to 7680x4320",
     "1600x1200 (.mp4, .webm), 640x400 (.mkv); 1600x1000 for .mp4 and .webm with KOB_ASPECT=square",
     "Video recording: the picture's size (.webm: at most 5120x3840 pixels in all). Each source pixel covers whole "
     "pixels, the remainder spread evenly; the pixel shape makes the picture 4:3 (8:5 with square pixels).",
     pc::Value_rule::custom([](const std::string& v) { return parse_size(v).has_value(); },
                            "WIDTHxHEIGHT, even numbers from 640x400 to 7680x4320")},
    {"KOB_VIDEO_FPS", "1..70", "none: a frame at each refresh (70 Hz) that changed the picture",
     "Video recording: a constant frame rate, each frame showing the screen at its moment (60 for sites that take at "
     "most 60).",
     pc::Value_rule::whole_number(1, 70)},
};

const Video_format* format_for(const std::string& path) {
    for (const Video_format& f : formats)
        if (pc::has_ending(path, f.ending)) return &f;
    return nullptr;
}

Video_picture picture_for(const pc::Settings& settings, const Video_format& format) {
    const bool square = picture::aspect_setting(settings) == picture::Aspect::square;
    int width = format.rgb ? 640 : 1600;
    int height = format.rgb ? 400 : square ? 1000 : 1200;
    if (const auto asked = parse_size(settings.text("KOB_VIDEO_SIZE"))) std::tie(width, height) = *asked;
    // The picture is shown at 4:3 (or 8:5): a pixel's width to its height
    // is (shown width x height) to (shown height x width).
    const int shown_w = square ? 8 : 4, shown_h = square ? 5 : 3;
    const int num = shown_w * height, den = shown_h * width;
    const int g = std::gcd(num, den);
    return {{width, height}, num / g, den / g};
}

} // namespace

extern const Recorder_entry video_recording = {
    "video",
    endings,
    "a video with the sound (.mp4: H.264 and AAC; .webm: VP9 and Vorbis; .mkv: lossless H.264 RGB and FLAC)",
    rows,
    [](const pc::Settings& settings) {
        const std::string path = record_path(settings, video_recording);
        if (path.empty()) return;
        const Video_format& format = *format_for(path);
        const picture::Size size = picture_for(settings, format).size;
        if (std::strcmp(format.ending, ".webm") == 0 && std::int64_t{size.width} * size.height > webm_most_pixels)
            throw pc::Settings_error("KOB_VIDEO_SIZE=" + pc::quoted(settings.text("KOB_VIDEO_SIZE")) +
                                     " is too large for .webm files: at most 19660800 pixels (5120x3840)");
        const Video_module* module = nullptr;
        try {
            module = &video_module();
        } catch (const std::runtime_error& e) {
            throw pc::Settings_error(std::string("KOB_RECORD: cannot record ") + format.ending + " files: " + e.what());
        }
        const std::string missing = module->missing_codec(format);
        if (!missing.empty())
            throw pc::Settings_error(std::string("KOB_RECORD: ") + format.ending + " files need " + missing +
                                     ", which the installed FFmpeg libraries lack");
    },
    [](const pc::Settings& settings) -> std::unique_ptr<Recorder> {
        const std::string path = record_path(settings, video_recording);
        if (path.empty()) return nullptr;
        Video_options options{format_for(path), picture_for(settings, *format_for(path))};
        options.fps = settings.whole_number("KOB_VIDEO_FPS", 0);
        options.volume = sound::volume_setting(settings);
        options.speaker = sound::speaker_setting(settings);
        if (!format_for(path)->rgb) options.look = picture::look_setting(settings);
        options.existing = existing_file_rule(settings);
        return video_module().create(path, options, picture::Console_font::load(picture::font_setting(settings)));
    },
};

} // namespace platform::record
