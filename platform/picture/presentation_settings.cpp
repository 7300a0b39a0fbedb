/*
 * Holds the table of the settings that shape how the picture is shown, and turns their text values
 * into the types the drawing code takes. The table gives each setting's name, default and rule;
 * the functions below look the value up again by the same name, so a renamed key or choice must
 * change in both places.
 */
#include "platform/picture/presentation_settings.h"

namespace platform::picture {

namespace {

// Static storage keeps the span from presentation_settings() valid for the whole run.
constexpr pc::Setting rows[] = {
    {"KOB_ASPECT", "4:3 | square", "4:3",
     "Pixels 1.2 times as tall as wide, as on the monitors of the time, or square.",
     pc::Value_rule::choice("4:3", "square")},
    {"KOB_LOOK", "sharp | scanlines | crt", "sharp",
     "How the enlarged picture looks in the window and its F12 screenshots, in MP4 and WebM videos and in kitty "
     "terminal images: sharp pixels, the VGA's scan lines (each source row's lower half darker), or a CRT (the "
     "beam's line profile, a shadow mask from 4 times up, a slight glow). Below 2 times it is drawn sharp; GIF, "
     "MKV, sixel images and the page stay sharp.",
     pc::Value_rule::choice("sharp", "scanlines", "crt")},
    {"KOB_FONT", "FILE", "/usr/share/consolefonts/default8x16.psf.gz",
     "The console font (PSF1, 8x16) for text mode, from Debian's console-data: a regular file of at most 1 MiB, "
     "read and checked before anything starts.",
     pc::Value_rule::input_file()},
};

} // namespace

std::span<const pc::Setting> presentation_settings() { return rows; }

Aspect aspect_setting(const pc::Settings& settings) {
    return settings.text("KOB_ASPECT") == "square" ? Aspect::square : Aspect::classic;
}

// Text that matches neither name falls through to sharp, which is also the table's default.
Look look_setting(const pc::Settings& settings) {
    const std::string look = settings.text("KOB_LOOK");
    if (look == "scanlines") return Look::scanlines;
    if (look == "crt") return Look::crt;
    return Look::sharp;
}

std::string font_setting(const pc::Settings& settings) { return settings.text("KOB_FONT"); }

} // namespace platform::picture
