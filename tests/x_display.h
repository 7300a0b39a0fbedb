// Test helpers for the window host: a virtual X display of our own
// (Xvfb), programs started on it, windows made and found with Xlib, and
// screenshots read back through ImageMagick's `import`.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "wait_until.h"

extern char** environ;

namespace x_test {

using namespace test_wait;

inline bool have_tool(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Windows of the programs under test come and go while the test looks at
// them; a request on one that has just gone is no failure of the test.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A program started with extra environment variables, its output to a file.
class Process : public test_process::Child_process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
            const std::string& log_path, const std::string& directory = "")
        : Child_process(args, test_process::environment_with(extra_env), log_path, directory) {}
};

// An Xvfb server on a free display number, for the lifetime of the object,
// with a connection of the test's own.
class Xvfb {
public:
    // Xvfb picks a free display number itself and tells it through a pipe,
    // so that tests running side by side never share a server.
    Xvfb(int width, int height) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        server_ = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/env", "Xvfb", "-displayfd",
                                                                     std::to_string(fds[1]), "-screen", "0", screen,
                                                                     "-nolisten", "tcp"},
                                            std::vector<std::string>{}, "/dev/null");
        ::close(fds[1]);
        std::string number;
        const Clock::time_point deadline = deadline_after(10s);
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char c = 0;
                if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
                number += c;
            }
            if (Clock::now() > deadline) break;
        }
        ::close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (display_ != nullptr) XSetErrorHandler(&ignore_x_error);
    }
    ~Xvfb() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    std::string env() const { return "DISPLAY=" + name_; }

    // A plain top-level window (as XScreenSaver makes one), mapped.
    Window create_window(int width, int height) {
        const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, 0x808080);
        XMapWindow(display_, w);
        XSync(display_, False);
        return w;
    }
    void resize(Window w, int width, int height) {
        XResizeWindow(display_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display_, False);
    }
    void destroy(Window w) {
        XDestroyWindow(display_, w);
        XSync(display_, False);
    }

    // A top-level window titled `title`, waited for up to `limit`.
    std::optional<Window> find_window(const std::string& title, Clock::duration limit) {
        std::optional<Window> found;
        wait_for(
            limit,
            [&] {
                Window root = 0, parent = 0;
                Window* children = nullptr;
                unsigned count = 0;
                if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
                    for (unsigned i = 0; i < count && !found; ++i)
                        if (window_title(children[i]) == title) found = children[i];
                    if (children != nullptr) XFree(children);
                }
                return found.has_value();
            },
            20ms);
        return found;
    }
    std::string window_title(Window w) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display_, w, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
        return title;
    }
    // Waits until `w` has the title `title`.
    bool wait_for_title(Window w, const std::string& title, Clock::duration limit) {
        return wait_for(
            limit, [&] { return window_title(w) == title; }, 20ms);
    }
    void size_of(Window w, int& width, int& height) {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, w, &a);
        width = a.width;
        height = a.height;
    }
    // What the window manager's close button sends.
    void send_delete(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &e);
        XSync(display_, False);
    }

    // The window's pixels as 0x00RRGGBB, through ImageMagick's import.
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
        std::uint32_t at(int x, int y) const {
            return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        }
    };
    Image screenshot(Window w) {
        Image image;
        char command[256];
        // import can wait for ever on a window that went away meanwhile.
        std::snprintf(command, sizeof command, "DISPLAY=%s timeout 10 import -window 0x%lx -depth 8 ppm:- 2>/dev/null",
                      name_.c_str(), w);
        FILE* pipe = ::popen(command, "r");
        if (pipe == nullptr) return image;
        int max = 0;
        if (std::fscanf(pipe, "P6 %d %d %d", &image.width, &image.height, &max) == 3 && max == 255) {
            std::fgetc(pipe);
            std::vector<unsigned char> rgb(static_cast<std::size_t>(image.width) *
                                           static_cast<std::size_t>(image.height) * 3);
            if (std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) {
                image.pixels.resize(rgb.size() / 3);
                for (std::size_t i = 0; i < image.pixels.size(); ++i)
                    image.pixels[i] =
                        (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
            } else {
                image = Image{};
            }
        }
        ::pclose(pipe);
        return image;
    }
    // Screenshots of `w` until `wanted` holds for one or `limit` has
    // passed; the last one taken, for the test to look at.
    template <class Wanted>
    Image wait_for_picture(Window w, Clock::duration limit, Wanted&& wanted) {
        Image shot;
        wait_for(
            limit,
            [&] {
                shot = screenshot(w);
                return wanted(shot);
            },
            20ms);
        return shot;
    }

private:
    std::string name_;
    std::unique_ptr<Process> server_;
    Display* display_ = nullptr;
};

} // namespace x_test
