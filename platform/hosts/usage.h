// What the demo executables answer to a command line of only --help (or
// -h) or --version: a short usage or the version, printed without starting
// anything. Every other command line is the program's own.
#pragma once

#include <optional>
#include <string>

namespace platform::hosts {

// The text to print for such a command line, or none.
std::optional<std::string> information_text(const char* program, int argc, const char* const* argv);

} // namespace platform::hosts
