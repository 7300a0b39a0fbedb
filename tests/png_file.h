// Whether a PNG file that a program writes has been written to its end.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace png_file {

// The signature at the start and the image-end chunk (empty, with its
// fixed CRC) as the last twelve bytes.
inline bool complete(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string signature = "\x89PNG\r\n\x1a\n";
    const std::string end = std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return bytes.size() >= signature.size() + end.size() && bytes.compare(0, signature.size(), signature) == 0 &&
           bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
}

} // namespace png_file
