// Model terminals for the image protocols, for tests: they read what a
// terminal host sends and keep the pixels a terminal would show. The
// kitty model reads the graphics commands (base64, zlib, chunks, frame
// edits, deletion); the sixel model paints DCS sixel images onto a pixel
// canvas. Both follow cursor moves, and record anything unexpected.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace image_stream {

// Pixels are stored row by row, and `pixels` must hold width * height entries. `at` does not check
// its arguments, so callers test the bounds first, as `Sixel_terminal::paint` does.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Four characters make 24 bits, which give three bytes, less one for each '='. "TWE=" has the
// values 19, 22, 4 and 0, so the bits are 0x4D6100 and the result is "Ma". Problems are written to
// `error`, and what was decoded so far is still returned.
inline std::string decode_base64(const std::string& text, std::string& error) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    if (text.size() % 4 != 0) error = "base64 length not a multiple of 4";
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // Padding counts only in the last two places of the last group. Anywhere else '=' goes
            // to `value`, which gives -1 and ends the decoding.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if ((v[k] = value(c)) < 0) {
                error = "bad base64 character";
                return out;
            }
        }
        const unsigned bits = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
        out += static_cast<char>(bits >> 16);
        if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

// `uncompress` needs the room for the output beforehand and writes the length it really produced
// into `size`. Comparing that with `expected` catches data that unpacks cleanly but is too short.
// The result has `expected` bytes even on failure, so callers must look at `error`.
inline std::string inflate_all(const std::string& packed, std::size_t expected, std::string& error) {
    std::string out(expected, '\0');
    uLongf size = static_cast<uLongf>(expected);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        size != expected)
        error = "zlib data does not unpack to the image's size";
    return out;
}

// Cursor moves (CUP) and the few other CSI sequences a host sends around
// its images, and the one string sequence (ESC `introducer` ... ST) that
// carries a model's images; everything else is text the models do not draw.
class Cursor_model {
public:
    // Each call must hold complete sequences, as no partial one is kept for the next call. The
    // cursor position does carry over. Plain text is skipped without moving the cursor, so a
    // position is right only if a cursor move came before the image.
    void feed(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
                ++i;
                continue;
            }
            if (bytes[i + 1] == '[') {
                i = csi(bytes, i);
            } else if (bytes[i + 1] == introducer_) {
                const std::size_t end = bytes.find("\x1b\\", i);
                if (end == std::string::npos) {
                    errors.push_back(std::string("unfinished ") + sequence_name_);
                    return;
                }
                string_sequence(bytes.substr(i + 2, end - i - 2));
                i = end + 2;
            } else {
                // Skips just the ESC of an unknown sequence; its remaining bytes are then passed
                // over as text.
                ++i;
            }
        }
    }

    std::vector<std::string> errors;

protected:
    // `sequence_name`: what errors call the string sequence ("APC").
    Cursor_model(char introducer, const char* sequence_name) : introducer_(introducer), sequence_name_(sequence_name) {}
    // Being protected, it prevents deleting a model through a pointer to this base class.
    virtual ~Cursor_model() = default;

    // The body of one string sequence, between its introducer and ST.
    virtual void string_sequence(const std::string& body) = 0;
    // Called when the screen is erased with CSI 2 J. The default does nothing, so the kitty model
    // keeps its images; the sixel model wipes its canvas.
    virtual void cleared() {}

    // Counted from 0, whereas the cursor sequence counts from 1: ESC [ 5;10 H gives row 4 and
    // column 9.
    int row_ = 0;
    int column_ = 0;

private:
    // Handles a CSI sequence starting at bytes[i] (ESC); returns its end.
    std::size_t csi(const std::string& bytes, std::size_t i) {
        std::size_t k = i + 2;
        while (k < bytes.size() && static_cast<unsigned char>(bytes[k]) >= 0x30 &&
               static_cast<unsigned char>(bytes[k]) <= 0x3F)
            ++k;
        // A sequence cut off by the end of the input returns the input's size, which ends the loop
        // in `feed`.
        if (k >= bytes.size()) return k;
        const std::string params = bytes.substr(i + 2, k - i - 2);
        const char f = bytes[k];
        if (f == 'H' && (params.empty() || params[0] != '?')) {
            // `sscanf` leaves a missing number at its default, so ESC [ H goes to the top left
            // corner and ESC [ 5 H to the first column of the fifth row.
            int row = 1, column = 1;
            std::sscanf(params.c_str(), "%d;%d", &row, &column);
            row_ = row - 1;
            column_ = column - 1;
        } else if (f == 'J' && params == "2") {
            cleared();
        }
        return k + 1;
    }

    char introducer_;
    // Only the pointer is kept, so the text must outlive the model; both subclasses pass string
    // literals.
    const char* sequence_name_;
};

class Kitty_terminal final : public Cursor_model {
public:
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
        int left_px = 0; // where it shows on the terminal
        int top_px = 0;
    };

    Kitty_terminal(int cell_width_px, int cell_height_px)
        : Cursor_model('_', "APC"),
          cell_w_(cell_width_px),
          cell_h_(cell_height_px) {}

    std::map<int, Image> images; // by id
    // Counts each APC string, malformed ones and continuation chunks included: an image sent in
    // three chunks adds 3.
    int commands = 0;

private:
    // One graphics command.
    void string_sequence(const std::string& body) override {
        ++commands;
        if (body.empty() || body[0] != 'G') return errors.push_back("APC that is not a graphics command");
        const std::size_t semicolon = body.find(';');
        // For "Ga=T,i=1,m=1;AAAA" the control part is "a=T,i=1,m=1" and the payload "AAAA".
        // Without a semicolon all after the G is control and the payload is empty.
        const std::string control = body.substr(1, semicolon == std::string::npos ? std::string::npos : semicolon - 1);
        const std::string payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
        std::map<std::string, std::string> keys;
        for (std::size_t at = 0; at < control.size();) {
            std::size_t comma = control.find(',', at);
            if (comma == std::string::npos) comma = control.size();
            const std::string kv = control.substr(at, comma - at);
            const std::size_t eq = kv.find('=');
            if (eq == std::string::npos)
                errors.push_back("key without value: " + kv);
            else
                keys[kv.substr(0, eq)] = kv.substr(eq + 1);
            at = comma + 1;
        }
        if (keys.count("q") == 0 && loading_.empty()) errors.push_back("a command that asks for an answer");
        // A non-empty `loading_` means that earlier chunks are waiting for more. It holds the keys
        // of the first chunk, which describe the whole transfer; from later chunks only `a` and
        // `m` are used.
        if (!loading_.empty()) {
            // A continuation chunk: kitty 0.26 needs a frame edit's action again.
            if (loading_.at("a") == "f" && keys["a"] != "f") errors.push_back("frame edit chunk without a=f");
        } else {
            loading_ = keys;
            data_.clear();
        }
        // The chunks are joined before decoding, so '=' may stand only at the end of the joined
        // text.
        data_ += payload;
        if (keys["m"] == "1") return;
        // The keys are copied and `loading_` cleared before the command runs, so the next command
        // starts afresh even when `run` returns early with an error.
        std::map<std::string, std::string> k = loading_;
        loading_.clear();
        run(k);
    }

    // A missing key counts as 0. Text that is not a number throws from `std::stoi` instead of
    // being added to `errors`.
    static int number(std::map<std::string, std::string>& k, const char* key) {
        return k.count(key) ? std::stoi(k[key]) : 0;
    }

    // Decodes the collected `data_` into 0xRRGGBB values. The result has width * height entries
    // whatever arrives, so callers can index it freely; data of the wrong length leaves them all
    // 0.
    std::vector<std::uint32_t> pixels_of(std::map<std::string, std::string>& k, int width, int height) {
        if (k["f"] != "24") errors.push_back("format other than RGB");
        std::string error;
        std::string raw = decode_base64(data_, error);
        if (k["o"] == "z") raw = inflate_all(raw, static_cast<std::size_t>(width * height * 3), error);
        if (!error.empty()) errors.push_back(error);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width * height));
        if (raw.size() != out.size() * 3) return out;
        for (std::size_t p = 0; p < out.size(); ++p)
            out[p] = (std::uint32_t(static_cast<unsigned char>(raw[3 * p])) << 16) |
                     (std::uint32_t(static_cast<unsigned char>(raw[3 * p + 1])) << 8) |
                     std::uint32_t(static_cast<unsigned char>(raw[3 * p + 2]));
        return out;
    }

    void run(std::map<std::string, std::string>& k) {
        const std::string a = k["a"];
        const int id = number(k, "i");
        if (a == "T") {
            // The model leaves its cursor where it was after placing an image, which matches a
            // terminal only when the command carries C=1.
            if (k["C"] != "1") errors.push_back("image placed with cursor movement");
            Image image;
            image.width = number(k, "s");
            image.height = number(k, "v");
            image.pixels = pixels_of(k, image.width, image.height);
            // The place is the cursor's cell plus an offset inside it: column 9 with cells 8
            // pixels wide and X=3 gives 75. It is fixed here, and later edits do not move the
            // image.
            image.left_px = column_ * cell_w_ + number(k, "X");
            image.top_px = row_ * cell_h_ + number(k, "Y");
            if (number(k, "X") >= cell_w_ || number(k, "Y") >= cell_h_) errors.push_back("offset beyond a cell");
            images[id] = std::move(image);
        } else if (a == "f") {
            // This check has to come before `images[id]`, which would otherwise create an empty
            // image under the unknown id.
            if (images.count(id) == 0) return errors.push_back("frame edit of an unknown image");
            if (k["r"] != "1") errors.push_back("frame edit of another frame than the first");
            Image& image = images[id];
            const int x0 = number(k, "x"), y0 = number(k, "y"), w = number(k, "s"), h = number(k, "v");
            // The copy below does not check its indices, so an edit that sticks out is dropped
            // whole. One that ends exactly at the right or bottom edge is accepted.
            if (x0 < 0 || y0 < 0 || x0 + w > image.width || y0 + h > image.height)
                return errors.push_back("frame edit outside the image");
            const std::vector<std::uint32_t> rect = pixels_of(k, w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    image.pixels[static_cast<std::size_t>((y0 + y) * image.width + x0 + x)] =
                        rect[static_cast<std::size_t>(y * w + x)];
        } else if (a == "d") {
            if (k["d"] != "I") errors.push_back("deletion that keeps the image data");
            images.erase(id);
        } else {
            errors.push_back("action " + a);
        }
    }

    int cell_w_;
    int cell_h_;
    std::map<std::string, std::string> loading_;
    std::string data_;
};

class Sixel_terminal final : public Cursor_model {
public:
    Sixel_terminal(int columns, int rows, int cell_width_px, int cell_height_px, int color_registers)
        : Cursor_model('P', "DCS"),
          rows_(rows),
          cell_w_(cell_width_px),
          cell_h_(cell_height_px),
          registers_(color_registers) {
        canvas.width = columns * cell_width_px;
        canvas.height = rows * cell_height_px;
        canvas.pixels.assign(static_cast<std::size_t>(canvas.width * canvas.height), background);
    }
    // Picture colours leave the top byte 0, so this value never equals one of them, and a painted
    // black pixel (0) can be told from an untouched one.
    static constexpr std::uint32_t background = 0xFF000000; // no picture

    Canvas canvas;
    int images = 0;

private:
    void cleared() override { std::fill(canvas.pixels.begin(), canvas.pixels.end(), background); }

    // Moves `i` to the first character that is not a digit. With no digit there it returns 0 and
    // leaves `i` alone.
    static int read_number(const std::string& s, std::size_t& i) {
        int v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
        return v;
    }

    // One sixel image.
    void string_sequence(const std::string& body) override {
        ++images;
        const std::size_t q = body.find('q');
        if (q == std::string::npos) return errors.push_back("DCS that is not sixel");
        if (body.substr(0, q) != "9;1;0") errors.push_back("sixel parameters " + body.substr(0, q));
        std::size_t i = q + 1;
        int declared_height = 0;
        // Reads the raster attributes: "1;1;640;480 gives square pixels and a declared height of
        // 480, while the width is read only to get past it. Without them the height stays 0 and
        // `paint` reports each pixel.
        if (i < body.size() && body[i] == '"') {
            ++i;
            const int pan = read_number(body, i);
            ++i;
            const int pad = read_number(body, i);
            ++i;
            read_number(body, i);
            ++i;
            declared_height = read_number(body, i);
            if (pan != 1 || pad != 1) errors.push_back("pixels not square");
        }
        // Starts empty for each image, so an image must define the colours it uses and cannot rely
        // on those of an earlier one.
        std::map<int, std::uint32_t> colors;
        int color = 0;
        const int left = column_ * cell_w_;
        const int top = row_ * cell_h_;
        int x = 0, y = 0;
        while (i < body.size()) {
            const char c = body[i];
            if (c == '#') {
                ++i;
                color = read_number(body, i);
                // #3;2;100;0;50 defines register 3 and selects it, while #3 alone selects a
                // register that must already be defined.
                if (i < body.size() && body[i] == ';') {
                    ++i;
                    const int kind = read_number(body, i);
                    int v[3] = {0, 0, 0};
                    for (int& component : v) {
                        ++i;
                        component = read_number(body, i);
                    }
                    if (kind != 2) errors.push_back("colour not given as RGB");
                    if (color >= registers_) errors.push_back("colour register beyond the terminal's");
                    // Components come as percentages and are rounded to 0..255: 50 gives (12750 +
                    // 50) / 100 = 128, and 100 gives 255.
                    auto widen = [](int percent) { return static_cast<std::uint32_t>((percent * 255 + 50) / 100); };
                    colors[color] = (widen(v[0]) << 16) | (widen(v[1]) << 8) | widen(v[2]);
                } else if (colors.count(color) == 0) {
                    errors.push_back("colour used before it is defined");
                }
            } else if (c == '$') {
                // Goes back to the left edge of the same band, so that another colour can be laid
                // over it; '-' also moves down to the next band of six rows.
                x = 0;
                ++i;
            } else if (c == '-') {
                x = 0;
                y += 6;
                ++i;
            } else if (c == '!' || (c >= '?' && c <= '~')) {
                int count = 1;
                if (c == '!') {
                    ++i;
                    count = read_number(body, i);
                }
                // A data byte less '?' gives six bits, the lowest for the top row: 'A' is 2, the
                // second row alone, and '~' is 63, all six. "!12~" repeats that for 12 columns.
                // Bits that are 0 paint nothing, so the canvas keeps what it showed there.
                const int bits = body[i] - '?';
                ++i;
                for (int n = 0; n < count; ++n, ++x)
                    for (int b = 0; b < 6; ++b)
                        if ((bits >> b) & 1) paint(left + x, top + y + b, colors[color], declared_height, y + b);
            } else {
                errors.push_back(std::string("sixel byte ") + c);
                ++i;
            }
        }
    }

    // Reports the first rule a pixel breaks and drops that pixel. `image_y` counts from the
    // image's own top: with a declared height of 8, the second band covers rows 6 to 11, and its
    // rows 8 to 11 must stay unset.
    void paint(int x, int y, std::uint32_t color, int declared_height, int image_y) {
        if (image_y >= declared_height) return errors.push_back("sixel below the declared height");
        // With 24 rows of 16 pixels, y may go up to 367, although the canvas is 384 high.
        if (y >= (rows_ - 1) * cell_h_) return errors.push_back("sixel on the last row, where the terminal scrolls");
        if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height)
            return errors.push_back("sixel outside the window");
        canvas.at(x, y) = color;
    }

    int rows_;
    int cell_w_;
    int cell_h_;
    int registers_;
};

} // namespace image_stream
