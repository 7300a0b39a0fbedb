// Properties the fuzz targets check: a broken one stops the run with the
// reason, and libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// A message a user reads: one line, and no byte that a terminal would act on.
inline bool is_one_clean_line(const std::string& message) {
    if (message.empty()) return false;
    for (const unsigned char c : message)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace fuzz
