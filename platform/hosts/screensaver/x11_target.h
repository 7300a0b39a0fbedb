// The X window a screen saver draws into (the root window or one that
// XScreenSaver made), watched on an X connection of its own for size
// changes and for its end.
#pragma once

#include <optional>

struct _XDisplay;

namespace platform::hosts {

class X11_target {
public:
    // Opens the display named by DISPLAY and selects structure events on
    // `window_id` (0: the root window of the default screen). Throws
    // std::runtime_error with a one-line message when either is missing.
    explicit X11_target(unsigned long window_id);
    ~X11_target();
    X11_target(const X11_target&) = delete;
    X11_target& operator=(const X11_target&) = delete;

    unsigned long window_id() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool gone() const { return gone_; }

    // Takes the events that arrived: size changes update width and height,
    // destruction (or the window's becoming unreadable) sets gone. Returns
    // true when something changed. Never blocks.
    bool poll();

    // From now on X protocol errors (a draw on a window that has just gone)
    // are counted instead of ending the process, on every connection.
    static void tolerate_x_errors();

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool gone_ = false;
};

} // namespace platform::hosts
