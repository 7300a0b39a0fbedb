/*
 * Turns mode 13h frames into kitty graphics escape sequences appended to the caller's string.
 * draw() reads the new frame into now_, compares it with shown_ and has send() emit either the
 * whole picture or the part that differs. send() enlarges those pixels, compresses them, encodes
 * them as base64 and splits the result into chunks. An empty shown_ means no image to edit, so
 * place(), set_look() and erase() clear it, which makes the next draw() send everything.
 */
#include "platform/hosts/terminal/kitty_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "platform/hosts/terminal/base64.h"
#include "platform/picture/render.h"

namespace platform::hosts {

namespace {

// The protocol's largest payload per escape sequence.
constexpr std::size_t chunk_bytes = 4096;
// Fast compression: the picture is flat colour, and frames come 70 a second.
constexpr int zlib_level = 1;

void append_apc(std::string& out, const std::string& keys, std::string_view payload) {
    out += "\x1b_G";
    out += keys;
    if (!payload.empty()) {
        out += ';';
        out += payload;
    }
    out += "\x1b\\";
}

} // namespace

std::string Kitty_encoder::delete_command() {
    std::string out;
    append_apc(out, "a=d,d=I,i=" + std::to_string(image_id) + ",q=2", {});
    return out;
}

// Once shown_ is cleared, erase() appends nothing; a caller that wants the old image removed has
// to call erase() before this, or use delete_command().
void Kitty_encoder::place(const Image_placement& placement) {
    placement_ = placement;
    shown_.clear();
}

void Kitty_encoder::set_look(picture::Look look) {
    look_ = picture::Look_renderer(look);
    shown_.clear();
}

void Kitty_encoder::erase(std::string& out) {
    if (shown_.empty()) return;
    out += delete_command();
    shown_.clear();
}

void Kitty_encoder::draw(const pc::Screen_state& state, std::string& out) {
    graphics_pixels(state, now_);
    const Image_placement& p = placement_;
    if (shown_.empty()) {
        // Cells count from 0 here and from 1 in the terminal: row 2, column 5 becomes "3;6H". C=1
        // below keeps the image from moving the cursor.
        out += "\x1b[" + std::to_string(p.row + 1) + ';' + std::to_string(p.column + 1) + 'H';
        std::string keys = "a=T,f=24,o=z,i=" + std::to_string(image_id) + ",s=" + std::to_string(p.width_px) +
                           ",v=" + std::to_string(p.height_px) + ",C=1,q=2";
        if (p.offset_x_px > 0) keys += ",X=" + std::to_string(p.offset_x_px);
        if (p.offset_y_px > 0) keys += ",Y=" + std::to_string(p.offset_y_px);
        send(keys, 0, 0, p.width_px, p.height_px, out);
        shown_ = now_;
        return;
    }
    picture::Rect r = changed_rect(shown_, now_);
    if (r.empty()) return;
    int y0 = 0, y1 = 0;
    if (look_.look_at(picture::graphics_height, p.height_px) != picture::Look::sharp) {
        // A look's glow reaches a few source pixels beyond a change.
        const picture::Row_span rows = look_.rows_showing(picture::graphics_height, p.height_px, r.y, r.bottom() - 1);
        y0 = rows.begin;
        y1 = rows.end;
        // The glow spreads sideways too, so the rectangle grows at both sides, clamped to the
        // source's edges. Its height stays, since y0 and y1 are already settled.
        const int left = std::max(r.x - picture::crt_glow_rows, 0);
        r = picture::Rect{left, r.y, std::min(r.right() + picture::crt_glow_rows, picture::graphics_width) - left,
                          r.height};
    } else {
        // The picture rows showing the changed source rows.
        while (p.source_row(y0) < r.y) ++y0;
        y1 = y0;
        while (y1 < p.height_px && p.source_row(y1) < r.bottom()) ++y1;
    }
    // From source columns to picture columns, end exclusive: with scale 3, x 10 and width 2 give
    // 30 to 36, so s=6.
    const int x0 = r.x * p.scale;
    const int x1 = r.right() * p.scale;
    const std::string keys = "a=f,r=1,f=24,o=z,i=" + std::to_string(image_id) + ",x=" + std::to_string(x0) +
                             ",y=" + std::to_string(y0) + ",s=" + std::to_string(x1 - x0) +
                             ",v=" + std::to_string(y1 - y0) + ",q=2";
    send(keys, x0, y0, x1, y1, out);
    // Only after send(), which reads its pixels from now_. The older frame left in now_ is just a
    // buffer for the next draw().
    shown_.swap(now_);
}

// The rectangle is in enlarged picture pixels, with x1 and y1 exclusive, and must match the s and
// v in `keys`. `keys` must begin with "a=f" for a frame edit, because the form of the later chunks
// is chosen by that prefix.
void Kitty_encoder::send(const std::string& keys, int x0, int y0, int x1, int y1, std::string& out) {
    const Image_placement& p = placement_;
    rgb_.resize(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0) * 3);
    unsigned char* d = rgb_.data();
    if (look_.look_at(picture::graphics_height, p.height_px) != picture::Look::sharp) {
        source_.width = picture::graphics_width;
        source_.height = picture::graphics_height;
        source_.pixels = now_;
        // Sized for the whole picture even when few rows are drawn, so that rows can be indexed by
        // their absolute y below.
        enlarged_.resize(static_cast<std::size_t>(p.width_px) * static_cast<std::size_t>(p.height_px));
        look_.draw_rows(source_, p.width_px, p.height_px, enlarged_.data(), p.width_px, y0, y1);
        for (int y = y0; y < y1; ++y) {
            const std::uint32_t* row =
                enlarged_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width_px);
            for (int x = x0; x < x1; ++x) {
                *d++ = static_cast<unsigned char>(row[x] >> 16);
                *d++ = static_cast<unsigned char>(row[x] >> 8);
                *d++ = static_cast<unsigned char>(row[x]);
            }
        }
    } else {
        for (int y = y0; y < y1; ++y) {
            const std::uint32_t* row =
                now_.data() + static_cast<std::size_t>(p.source_row(y) * picture::graphics_width);
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = row[p.source_column(x)];
                *d++ = static_cast<unsigned char>(c >> 16);
                *d++ = static_cast<unsigned char>(c >> 8);
                *d++ = static_cast<unsigned char>(c);
            }
        }
    }
    // compressBound gives the worst case, and compress2 then replaces packed_size with the real
    // length. packed_ keeps its larger size, so only packed_size bytes of it may be encoded.
    uLongf packed_size = compressBound(static_cast<uLong>(rgb_.size()));
    packed_.resize(packed_size);
    if (compress2(packed_.data(), &packed_size, rgb_.data(), static_cast<uLong>(rgb_.size()), zlib_level) != Z_OK)
        throw std::runtime_error("cannot compress the picture");
    // Kitty reads the chunks after the first of a frame edit as a new
    // image unless they name the action again.
    const std::string continuation =
        keys.rfind("a=f", 0) == 0 ? "a=f,r=1,i=" + std::to_string(image_id) + "," : std::string();
    std::string payload;
    append_base64(payload, packed_.data(), packed_size);
    // A payload of 10000 characters goes out as 4096, 4096 and 1808, marked m=1, m=1 and m=0. One
    // of exactly 8192 ends with its second chunk, with no empty one after it.
    for (std::size_t at = 0; at < payload.size() || at == 0; at += chunk_bytes) {
        const bool last = at + chunk_bytes >= payload.size();
        const std::string_view chunk = std::string_view(payload).substr(at, chunk_bytes);
        append_apc(out, (at == 0 ? keys + "," : continuation) + (last ? "m=0" : "m=1"), chunk);
        if (payload.empty()) break;
    }
}

} // namespace platform::hosts
