// Which frame of which demo an icon shows, and running the demo headless on
// the virtual clock to get that frame.
#pragma once

#include <string>
#include <vector>

#include "platform/hosts/host.h"
#include "tools/icons/icon_image.h"

namespace icons {

// What becomes of the screen's background colour in an icon.
enum class Background {
    transparent,
    // Kept, opaque: dots that would vanish on a light or a dark desktop
    // stay visible on the black of the screen.
    screen,
};

struct Icon_scene {
    const char* name; // the program, and the icon's file name
    platform::hosts::Program_main main;
    std::vector<std::string> arguments; // after the program name
    double frame_at_s;                  // machine time of the frame shown
    Rect flag_window;                   // where the demo draws its flag
    Downscale downscale;
    Background background;
};

// The icon scenes of both demos.
const std::vector<Icon_scene>& icon_scenes();
// The scene named `name`, or nullptr.
const Icon_scene* find_icon_scene(const std::string& name);

// Runs the scene's program on a fresh machine and returns the last screen
// state presented at or before frame_at_s; ESC ends the program right
// after. Throws std::runtime_error when the program ends first.
platform::pc::Screen_state capture_frame(const Icon_scene& scene);

// The icon sizes of the hicolor theme that are made.
constexpr int icon_sizes_px[] = {16, 32, 48, 64, 128, 256};

// The frame's flag, as an icon of `size_px`.
Rgba_image flag_icon(const Icon_scene& scene, const platform::pc::Screen_state& frame, int size_px);

// The whole frame at 640x480, the 4:3 of the monitors of the time.
Rgba_image screenshot(const platform::pc::Screen_state& frame);

} // namespace icons
