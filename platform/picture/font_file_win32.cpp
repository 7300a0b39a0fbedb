/*
 * Supplies the Windows side of font loading: the default path beside the program, and a read that
 * opens the file, checks its kind and size, and only then allocates and fills the buffer.
 */
#include "platform/picture/font_file.h"

#include <windows.h>

#include "platform/picture/console_font.h"

namespace platform::picture {

namespace {

// The system's message for `error`, on one line.
std::string message_of(DWORD error) {
    char text[256] = {};
    // No arguments are passed, so placeholders in the system's text must be left as they are.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    // No text was found, or trimming left none: code 5 then reads "error 5".
    if (n == 0) return "error " + std::to_string(error);
    return std::string(text, n);
}

// Closes the file on every way out of read(). CreateFileA reports failure as INVALID_HANDLE_VALUE,
// not null.
struct Handle {
    HANDLE handle;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

} // namespace

// The programs ship with the font beside them.
std::string Console_font::default_path() {
    char program[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, program, MAX_PATH);
    // A result of MAX_PATH means the name was cut off, and 0 that the call failed; both leave an
    // empty path, so the bare font file name is returned.
    std::string path(program, n < MAX_PATH ? n : 0);
    const std::size_t slash = path.find_last_of("\\/");
    // Keeps the separator: C:\demo\run.exe gives C:\demo\default8x16.psf.
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    return path + "default8x16.psf";
}

std::vector<byte> font_file::read(const std::string& path, const std::string& name, bool is_default,
                                  std::size_t max_bytes) {
    const Handle file{CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        // Fetched at once, before another call can overwrite it.
        const DWORD error = GetLastError();
        if (is_default)
            throw Console_font_error("console font " + name +
                                     " not found: it belongs beside the program (or set KOB_FONT)");
        throw Console_font_error("cannot open console font " + name + ": " + message_of(error));
    }
    LARGE_INTEGER size{};
    // Pipes and consoles are not FILE_TYPE_DISK, so they are refused here.
    if (GetFileType(file.handle) != FILE_TYPE_DISK || !GetFileSizeEx(file.handle, &size) ||
        (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw Console_font_error("console font " + name + " is not a regular file");
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
        throw Console_font_error("console font " + name + " is larger than " + std::to_string(max_bytes) + " bytes");
    std::vector<byte> data(static_cast<std::size_t>(size.QuadPart));
    std::size_t have = 0;
    while (have < data.size()) {
        DWORD n = 0;
        if (!ReadFile(file.handle, data.data() + have, static_cast<DWORD>(data.size() - have), &n, nullptr))
            throw Console_font_error("cannot read console font " + name + ": " + message_of(GetLastError()));
        // The file ended before the size found above; the resize below drops the unfilled rest.
        if (n == 0) break;
        have += n;
    }
    data.resize(have);
    return data;
}

} // namespace platform::picture
