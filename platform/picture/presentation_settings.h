// Settings that every host and recording showing the machine reads alike:
// the pixel shape and the console font.
#pragma once

#include <span>
#include <string>

#include "platform/pc/settings.h"

namespace platform {

// Pixel shape: 1.2 times as tall as wide, as on the monitors of the time,
// or square.
enum class Aspect { classic, square };

std::span<const Setting> presentation_settings();

Aspect aspect_setting(const Settings& settings);
std::string font_setting(const Settings& settings);   // empty: the default font

} // namespace platform
