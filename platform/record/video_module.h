// The video recorder and FFmpeg's libraries live in a module of their own
// (kob-video.so), which a run loads only when it records a video: every
// other run starts without loading FFmpeg and the hundred libraries it
// brings. The module sits at a fixed place beside the programs (relative
// to the running executable, never found through the environment or the
// current folder), and it comes from the same build as they do.
#pragma once

#include <memory>
#include <string>

#include "platform/picture/console_font.h"
#include "platform/record/recorder.h"
#include "platform/record/video_encoder.h"
#include "platform/record/video_recorder.h"

namespace platform {

// What the module offers; a new member means a new interface number.
struct Video_module {
    int interface;
    // The first encoder or container that `format` needs and the installed
    // FFmpeg libraries lack, or empty.
    std::string (*missing_codec)(const Video_format& format);
    // Throws std::runtime_error with a one-line message (see Video_recorder).
    std::unique_ptr<Recorder> (*create)(const std::string& path, const Video_options& options, const Console_font& font);
};

constexpr int video_module_interface = 2;

// The module's one exported symbol.
#define KOB_VIDEO_MODULE_SYMBOL "kob_video_module"

// Where the module is: the executable's folder joined with the relative
// path this build was configured with.
std::string video_module_path();

// The module, loaded on first use. Throws std::runtime_error with a
// one-line message (without a trailing newline) when it is missing or
// from another build.
const Video_module& video_module();

} // namespace platform
