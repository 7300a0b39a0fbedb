// Files that tests read back whole, and their lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_files {

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The names beside `path` that start as its temporary files do
// ("<name>.part..."): what a recording must not leave behind.
inline std::vector<std::string> temporary_files_of(const std::filesystem::path& path) {
    std::vector<std::string> found;
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    const std::string prefix = path.filename().string() + ".part";
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(directory, error))
        if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().filename().string());
    return found;
}

} // namespace test_files
