/*
 * Follows one X window from its own connection. The constructor checks that the window exists,
 * asks for its structure events and takes its first size; after that poll turns queued events into
 * a new size or the gone state. Xlib's error handler belongs to the whole process, so the
 * constructor swaps in its own just for the check and then puts the earlier one back.
 */
#include "platform/hosts/screensaver/x11_target.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform::hosts {

namespace {

std::atomic<unsigned long> g_x_errors{0};

int count_x_error(Display*, XErrorEvent*) {
    ++g_x_errors;
    return 0;
}

// Errors while the window is first looked at are expected (a bad id).
std::atomic<bool> g_probe_failed{false};
int note_probe_error(Display*, XErrorEvent*) {
    g_probe_failed = true;
    return 0;
}

} // namespace

X11_target::X11_target(unsigned long window_id) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("cannot open the X display (is DISPLAY set?)");
    window_ = window_id != 0 ? window_id : DefaultRootWindow(display_);
    g_probe_failed = false;
    // Lets errors of earlier requests reach the earlier handler before the probe's is installed.
    XSync(display_, False);
    auto* previous = XSetErrorHandler(&note_probe_error);
    XWindowAttributes attributes{};
    const Status ok = XGetWindowAttributes(display_, window_, &attributes);
    if (ok != 0) XSelectInput(display_, window_, StructureNotifyMask);
    // XSelectInput gets no reply, so its error could arrive after the handler is put back; this
    // waits for it.
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (ok == 0 || g_probe_failed) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        XCloseDisplay(display_);
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window_id);
        throw std::runtime_error(std::string("there is no X window ") + id);
    }
    width_ = attributes.width;
    height_ = attributes.height;
}

X11_target::~X11_target() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

bool X11_target::poll() {
    bool changed = false;
    while (!gone_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window_) {
            gone_ = true;
            changed = true;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == window_) {
            // A window that was merely moved also sends ConfigureNotify; that is not reported as a
            // change.
            if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
                changed = true;
            }
        }
    }
    return changed;
}

void X11_target::tolerate_x_errors() { XSetErrorHandler(&count_x_error); }

} // namespace platform::hosts
