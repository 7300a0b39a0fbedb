// Settings that every host and recording showing the machine reads alike:
// the pixel shape, the monitor's look and the console font.
#pragma once

#include <span>
#include <string>

#include "platform/pc/settings.h"
#include "platform/picture/look.h"

namespace platform::picture {

// Pixel shape: 1.2 times as tall as wide, as on the monitors of the time,
// or square.
enum class Aspect { classic, square };

std::span<const pc::Setting> presentation_settings();

Aspect aspect_setting(const pc::Settings& settings);
Look look_setting(const pc::Settings& settings);
std::string font_setting(const pc::Settings& settings); // empty: the default font

} // namespace platform::picture
