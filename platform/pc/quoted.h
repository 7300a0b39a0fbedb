// A value as a message shows it: in double quotes, with control bytes,
// quotes and backslashes escaped as \xHH, so that a message stays one line
// and sends nothing to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform::pc {

std::string quoted(std::string_view value);

} // namespace platform::pc
