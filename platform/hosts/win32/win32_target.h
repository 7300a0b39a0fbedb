// Where the Windows window host shows the machine: a window of its own (the
// default), the whole screen as a screen saver, or inside a window that
// another program made (the screen saver settings' preview).
//
// A screen saver gives its target to run_program as a setting that no
// environment variable can name:
//     run_program("kob", main, argc, argv, win32_target_settings(target))
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hosts/host.h"

namespace platform::hosts {

struct Win32_target {
    enum class Kind {
        // Borderless and topmost over every monitor: the picture on the
        // primary one, black elsewhere; no cursor; the first key, mouse
        // button or mouse move of more than a few pixels ends the run as
        // ESC does.
        screen_saver,
        // A child of `parent`, following its size, without sound; ends
        // when `parent` is destroyed.
        preview,
    };
    Kind kind = Kind::screen_saver;
    std::uintptr_t parent = 0; // preview: the parent window's HWND
};

// How far the mouse may move (in pixels, either way) before a screen saver ends.
constexpr int screen_saver_mouse_slack_px = 4;

// What a screen saver gives run_program: the Windows host, drawing to `target`.
std::vector<Given_setting> win32_target_settings(const Win32_target& target);
// The Windows host's reading of them: the target, if a program gave one.
std::optional<Win32_target> win32_target(const pc::Settings& settings);

} // namespace platform::hosts
