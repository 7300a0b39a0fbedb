// What output_file.cpp shares with the system's own source
// (output_file_posix.cpp, output_file_win32.cpp; CMake chooses it).
#pragma once

#include <cstddef>
#include <string>

namespace platform::record::output_file_parts {

// The temporary names are "<path>" + part_marker + six of these: a name
// no other tool makes, so that one left by a killed run can be told from
// a user's own "song.wav.part" (a browser's download, say) and removed.
inline constexpr char part_marker[] = ".part-kob-";
inline constexpr char part_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t part_letter_count = 6;

// Throws Output_file_error: "cannot write "PATH": why".
[[noreturn]] void refuse(const std::string& path, const std::string& why);

// A new temporary name for `path`.
std::string temporary_name(const std::string& path);

// Where the file's own name starts in `path` (after its last folder
// separator, which the system's source knows).
std::size_t name_start(const std::string& path);

// "name-2.wav" for "name.wav" and 2: the number before the ending.
std::string numbered(const std::string& path, int n);

} // namespace platform::record::output_file_parts
