#include "platform/hosts/win32/win32_view.h"

#include <algorithm>

namespace platform::hosts {

Win32_view::Win32_view(HWND window, picture::Aspect aspect) : window_(window), aspect_(aspect) {}

Win32_view::~Win32_view() {
    if (memory_dc_ != nullptr) {
        SelectObject(memory_dc_, old_bitmap_);
        DeleteDC(memory_dc_);
    }
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

void Win32_view::set_picture_area(const RECT& area) {
    area_ = area;
    area_set_ = true;
    drawn_ = false;
}

void Win32_view::resized() { drawn_ = false; }

bool Win32_view::make_drawing() {
    RECT client{};
    if (!GetClientRect(window_, &client)) return false;
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return false;
    if (bitmap_ != nullptr && width == width_ && height == height_) return true;
    drawn_ = false;
    if (memory_dc_ == nullptr) {
        memory_dc_ = CreateCompatibleDC(nullptr);
        if (memory_dc_ == nullptr) return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return false;
    HGDIOBJ previous = SelectObject(memory_dc_, bitmap);
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
    } else {
        old_bitmap_ = previous;
    }
    bitmap_ = bitmap;
    pixels_ = static_cast<std::uint32_t*>(bits);
    width_ = width;
    height_ = height;
    return true;
}

picture::Rect Win32_view::picture_rect(const picture::Rgb_image& picture) const {
    const RECT a = area_set_ ? area_ : RECT{0, 0, width_, height_};
    // Within the drawing only: a monitor's area may reach beyond a window
    // that has not grown to it yet.
    const int left = std::clamp<int>(a.left, 0, width_), top = std::clamp<int>(a.top, 0, height_);
    const int right = std::clamp<int>(a.right, left, width_), bottom = std::clamp<int>(a.bottom, top, height_);
    picture::Rect r =
        letterbox(right - left, bottom - top, window_picture_shape(picture.width, picture.height, aspect_));
    r.x += left;
    r.y += top;
    return r;
}

void Win32_view::copy_to_window(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    HDC dc = GetDC(window_);
    if (dc == nullptr) return;
    BitBlt(dc, x, y, width, height, memory_dc_, x, y, SRCCOPY);
    ReleaseDC(window_, dc);
}

void Win32_view::draw_whole(const picture::Rgb_image& picture) {
    std::fill_n(pixels_, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), std::uint32_t{0});
    const picture::Rect r = picture_rect(picture);
    enlarge_nearest(picture, r.width, r.height, pixels_ + static_cast<std::ptrdiff_t>(r.y) * width_ + r.x, width_);
    drawn_ = true;
    drawn_picture_width_ = picture.width;
    drawn_picture_height_ = picture.height;
}

void Win32_view::present(const picture::Rgb_image& picture, std::span<const picture::Row_span> changed) {
    if (picture.width == 0 || !make_drawing()) return;
    // The DIB's pixels are written directly: GDI must be done with it.
    GdiFlush();
    if (!drawn_ || picture.width != drawn_picture_width_ || picture.height != drawn_picture_height_) {
        draw_whole(picture);
        copy_to_window(0, 0, width_, height_);
        return;
    }
    const picture::Rect r = picture_rect(picture);
    std::uint32_t* origin = pixels_ + static_cast<std::ptrdiff_t>(r.y) * width_ + r.x;
    for (const picture::Row_span& band : changed) {
        const picture::Row_span rows = rows_showing(picture.height, r.height, band.begin, band.end - 1);
        if (rows.empty()) continue;
        enlarge_nearest_rows(picture, r.width, r.height, origin, width_, rows.begin, rows.end);
        copy_to_window(r.x, r.y + rows.begin, r.width, rows.end - rows.begin);
    }
}

void Win32_view::present_again(const picture::Rgb_image& picture) {
    if (picture.width == 0 || !make_drawing()) return;
    GdiFlush();
    draw_whole(picture);
    copy_to_window(0, 0, width_, height_);
}

void Win32_view::paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window_, &ps);
    if (dc == nullptr) return;
    const RECT& p = ps.rcPaint;
    if (drawn_ && memory_dc_ != nullptr)
        BitBlt(dc, p.left, p.top, p.right - p.left, p.bottom - p.top, memory_dc_, p.left, p.top, SRCCOPY);
    else
        FillRect(dc, &p, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(window_, &ps);
}

} // namespace platform::hosts
