// Reading a font file, one source per system (font_file_posix.cpp,
// font_file_win32.cpp; CMake chooses it).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/pc/types.h"

namespace platform::picture::font_file {

// The bytes of the regular file at `path`, at most `max_bytes` of them.
// Throws Console_font_error with a one-line message that calls the file
// `name`; a missing `is_default` file's message says how to get it.
std::vector<byte> read(const std::string& path, const std::string& name, bool is_default, std::size_t max_bytes);

} // namespace platform::picture::font_file
