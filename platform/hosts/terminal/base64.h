// Base64 (RFC 4648, with padding), as terminal image protocols carry
// their pixel data.
#pragma once

#include <cstddef>
#include <string>

namespace platform::hosts {

void append_base64(std::string& out, const unsigned char* data, std::size_t size);

} // namespace platform::hosts
