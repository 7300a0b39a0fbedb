// What the hosts' common code needs of the system it runs on, one source
// per system (os_posix.cpp, os_win32.cpp; CMake chooses it).
#pragma once

#include <string>

namespace platform::hosts::os {

// A program started with standard input, output or error closed would
// give that number to the first file it opens, and its messages would
// then be written into it. Each closed one is opened on the null device.
void open_closed_standard_streams();

// `path` with its folder resolved (links followed, made absolute), then
// its name, so that two spellings of one file compare equal; `path` as it
// is when its folder cannot be resolved.
std::string resolved_path(const std::string& path);

} // namespace platform::hosts::os
