#include "platform/hosts/os.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform::hosts::os {

// A Windows program has no numbered descriptors that a file could take.
void open_closed_standard_streams() {}

// Windows' names compare without case: the resolved one is in lower case.
std::string resolved_path(const std::string& path) {
    const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::vector<char> buffer(needed + 1);
    const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0 || n >= buffer.size()) return path;
    std::string full(buffer.data(), n);
    std::replace(full.begin(), full.end(), '/', '\\');
    std::transform(full.begin(), full.end(), full.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return full;
}

} // namespace platform::hosts::os
