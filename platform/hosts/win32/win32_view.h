// The picture in a window, drawn with GDI: enlarged by nearest-neighbour
// sampling on the CPU into a DIB section the size of the window's client
// area, black around it, and copied to the window with BitBlt, only the
// bands of rows that changed when the window still holds the picture before.
#pragma once

#include <windows.h>

#include <span>

#include "platform/picture/render.h"
#include "platform/hosts/window/window_layout.h"

namespace platform::hosts {

class Win32_view {
public:
    Win32_view(HWND window, picture::Aspect aspect);
    ~Win32_view();
    Win32_view(const Win32_view&) = delete;
    Win32_view& operator=(const Win32_view&) = delete;

    // The part of the client area the picture is laid out in (the whole of
    // it unless set: a screen saver over several monitors uses one).
    void set_picture_area(const RECT& area);
    // The client area changed size: the next present draws it all.
    void resized();

    // Shows `picture` letterboxed at its display shape. `changed`: the
    // bands of rows that may differ from the picture presented before.
    void present(const picture::Rgb_image& picture, std::span<const picture::Row_span> changed);
    // Shows `picture` again whole.
    void present_again(const picture::Rgb_image& picture);
    // WM_PAINT: copies what the window should show from the drawing.
    void paint();

private:
    bool make_drawing();
    void draw_whole(const picture::Rgb_image& picture);
    picture::Rect picture_rect(const picture::Rgb_image& picture) const;
    void copy_to_window(int x, int y, int width, int height);

    HWND window_;
    picture::Aspect aspect_;
    bool area_set_ = false;
    RECT area_{};
    int width_ = 0; // the drawing's size: the client area's when made
    int height_ = 0;
    HDC memory_dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    // What the drawing holds: nothing, or the picture of this size at the
    // current layout.
    bool drawn_ = false;
    int drawn_picture_width_ = 0;
    int drawn_picture_height_ = 0;
};

} // namespace platform::hosts
