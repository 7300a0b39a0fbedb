// Mode 13h in the kitty graphics protocol: one image of the enlarged
// picture, sent whole at first and then only the rectangle that changed
// (written into the image's frame in place), RGB compressed with zlib.
// Every command asks the terminal not to answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/look.h"
#include "platform/hosts/terminal/image_layout.h"

namespace platform::hosts {

class Kitty_encoder {
public:
    static constexpr int image_id = 3170;

    // The picture is shown at `placement` from the next draw on, sent whole.
    void place(const Image_placement& placement);
    // The image is drawn with `look` (the window's look renderer) from the
    // next draw on, sent whole.
    void set_look(picture::Look look);
    // Appends what makes the image show `state` (mode 13h).
    void draw(const pc::Screen_state& state, std::string& out);
    // Appends what deletes the image, if one is shown.
    void erase(std::string& out);
    bool shown() const { return !shown_.empty(); }

    // What deletes the image and frees its data, whatever was shown.
    static std::string delete_command();

private:
    void send(const std::string& keys, int x0, int y0, int x1, int y1, std::string& out);

    Image_placement placement_;
    std::vector<std::uint32_t> shown_; // source pixels the image shows; empty: no image
    std::vector<std::uint32_t> now_;
    picture::Look_renderer look_;
    picture::Rgb_image source_;           // with a look: the source pixels being sent
    std::vector<std::uint32_t> enlarged_; // with a look: the image, of which rows are drawn as sent
    std::vector<unsigned char> rgb_;
    std::vector<unsigned char> packed_;
};

} // namespace platform::hosts
