// The video module's entry: what video_module.h loads.
#include "platform/record/video_module.h"

namespace platform::record {

namespace {

std::unique_ptr<Recorder> create(const std::string& path, const Video_options& options,
                                 const picture::Console_font& font) {
    return std::make_unique<Video_recorder>(path, options, font);
}

constexpr Video_module module = {video_module_interface, &missing_codec, &create};

} // namespace

} // namespace platform::record

// Plain data made by the compiler (no code runs to make it), read before
// anything else of the module is used.
extern "C" __attribute__((
    visibility("default"))) constinit const platform::record::Video_module_identity kob_video_module_identity =
    platform::record::video_module_identity();

extern "C" __attribute__((visibility("default"))) const platform::record::Video_module* kob_video_module() {
    return &platform::record::module;
}
