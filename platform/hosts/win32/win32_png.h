// PNG encoding by the Windows Imaging Component. Kept apart from the
// machine's headers: COM's headers declare a `boolean` of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::hosts {

// COM on the calling thread while it lives (the imaging component needs it).
class Com_scope {
public:
    Com_scope();
    ~Com_scope();
    Com_scope(const Com_scope&) = delete;
    Com_scope& operator=(const Com_scope&) = delete;

private:
    bool started_;
};

// A PNG of width x height pixels given as rows of blue, green, red bytes.
// Throws std::runtime_error with one line.
std::vector<std::uint8_t> encode_png_bgr(const std::vector<std::uint8_t>& bgr, int width, int height);

} // namespace platform::hosts
