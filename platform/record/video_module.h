// The video recorder and FFmpeg's libraries live in a module of their own
// (kob-video.so), which a run loads only when it records a video: every
// other run starts without loading FFmpeg and the hundred libraries it
// brings. The module sits at a fixed place beside the programs (relative
// to the running executable, never found through the environment or the
// current folder), and it comes from the same build as they do.
//
// Loading a module runs its code (its constructors run inside dlopen), so
// the file is looked at before: who owns it and its folders, and whether
// it is whole. Only then is it opened, and only its identity is read before
// its entry is called.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/picture/console_font.h"
#include "platform/record/recorder.h"
#include "platform/record/video_encoder.h"
#include "platform/record/video_module_build.h"
#include "platform/record/video_recorder.h"

namespace platform::record {

// What the module offers; a new member means a new interface number.
struct Video_module {
    int interface;
    // The first encoder or container that `format` needs and the installed
    // FFmpeg libraries lack, or empty.
    std::string (*missing_codec)(const Video_format& format);
    // Throws std::runtime_error with a one-line message (see Video_recorder).
    std::unique_ptr<Recorder> (*create)(const std::string& path, const Video_options& options,
                                        const picture::Console_font& font);
};

constexpr int video_module_interface = 2;

// What a module says it is, as plain data that the programs read before
// anything else of it: the version and a hash of the headers that declare
// what passes between the programs and the module (KOB_VIDEO_MODULE_BUILD,
// made by the build), the interface number, and the sizes and offsets this
// compiler gives that. A module that is not of the programs' own build
// (a stale install, another version) says something else and is refused.
struct Video_module_identity {
    char text[256];
};

namespace video_module_detail {

struct Text {
    char chars[256]{};
    std::size_t size = 0;

    constexpr void add(const char* s) {
        while (*s != '\0') chars[size++] = *s++; // beyond 255 characters: no constant, so no build
    }
    constexpr void add(std::size_t n) {
        char digits[20]{};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0) chars[size++] = digits[--count];
    }
};

} // namespace video_module_detail

constexpr Video_module_identity video_module_identity() {
    video_module_detail::Text t;
    t.add("kob-video ");
    t.add(KOB_VIDEO_MODULE_BUILD);
    t.add(" interface ");
    t.add(static_cast<std::size_t>(video_module_interface));
    t.add(" module ");
    t.add(sizeof(Video_module));
    t.add(":");
    t.add(offsetof(Video_module, missing_codec));
    t.add(",");
    t.add(offsetof(Video_module, create));
    for (const std::size_t size :
         {sizeof(Video_format), sizeof(Video_options), sizeof(Video_picture), sizeof(Codec_option),
          sizeof(picture::Console_font), sizeof(Recorder), sizeof(std::string), sizeof(std::unique_ptr<Recorder>)}) {
        t.add(" ");
        t.add(size);
    }
    Video_module_identity identity{};
    for (std::size_t i = 0; i < t.size; ++i) identity.text[i] = t.chars[i];
    return identity;
}

// The module's exported symbols: its identity, then its entry.
#define KOB_VIDEO_MODULE_IDENTITY_SYMBOL "kob_video_module_identity"
#define KOB_VIDEO_MODULE_SYMBOL "kob_video_module"

// Where the module is: the executable's folder joined with the relative
// path this build was configured with.
std::string video_module_path();

// Why the module at `path` may not be loaded, or empty when it may: the
// file and every folder up to / must be owned by root or by the user
// running the program and writable by no one else (a sticky folder that
// anyone may write to included), as ssh asks of its keys, so that no one
// else can have put it there; and the file must hold every part of itself
// that its headers name, so that a cut-off file is not mapped.
std::string video_module_refusal(const std::string& path);

// The module, loaded on first use. Throws std::runtime_error with a
// one-line message (without a trailing newline) when it is missing,
// refused, or from another build.
const Video_module& video_module();

} // namespace platform::record
