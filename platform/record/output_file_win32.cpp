// Output_file on Windows. A temporary file is held open without sharing
// deletion from its creation until it is under its final name: that open
// handle is its lock, as no other run can remove it meanwhile, and it is
// renamed through the same handle. A stale one is one that can be removed.
#include "platform/record/output_file.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/pc/quoted.h"
#include "platform/record/output_file_parts.h"

namespace platform::record {

using namespace output_file_parts;

// Either slash separates folders here, so "C:\a/b.wav" gives 5, where "b.wav" starts.
std::size_t output_file_parts::name_start(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) return slash + 1;
    // "C:name" is "name" in the current folder of drive C.
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

namespace {

constexpr int attempts_at_a_unique_name = 100;
constexpr int numbered_names = 1000;

// Asks for the English text first, then for whatever language the system has. The line ending and
// final full stop are cut, since the text goes at the end of a longer message; if nothing remains,
// the number stands in.
std::string message_of(DWORD error) {
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                             MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    if (n == 0)
        n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(error);
    return std::string(text, n);
}

std::string last_error() { return message_of(GetLastError()); }

// Gives a folder that can be joined with a name: "a\b.wav" gives "a", and a bare "b.wav" gives
// ".".
std::string directory_of(const std::string& path) {
    const std::size_t start = name_start(path);
    if (start == 0) return ".";
    // The separator stays on a root, because "C:" alone would mean the current folder of that
    // drive.
    if (start == 1 || (start == 3 && path[1] == ':')) return path.substr(0, start); // "\" or "C:\"
    if (start == 2 && path[1] == ':') return path.substr(0, 2) + ".";
    return path.substr(0, start - 1);
}

// The file's attributes, or INVALID_FILE_ATTRIBUTES.
DWORD attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// A missing folder counts as missing too, so check_output_path goes on to its folder check, which
// words the error better.
bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Removes the temporary files of `path` that killed runs left: a live
// run's is open without shared deletion, so it cannot be removed.
void remove_stale_parts(const std::string& path) {
    const std::string directory = directory_of(path);
    const std::string name = path.substr(name_start(path));
    WIN32_FIND_DATAA found{};
    // The pattern is only a first sieve, as "*" takes endings of any length; is_temporary_file_of
    // then checks the exact count and letters.
    const HANDLE search = FindFirstFileA((directory + "\\" + name + part_marker + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> stale;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            is_temporary_file_of(found.cFileName, name))
            stale.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Deletion waits until the search is closed, so the folder does not change under it. A failure
    // is ignored: the file is then left where it is.
    for (const std::string& s : stale) DeleteFileA((directory + "\\" + s).c_str());
}

// Renames the open file to `to` through its handle, replacing a file
// there only when asked.
bool rename_open(HANDLE file, const std::string& to, bool replace) {
    // The count includes the terminating null, but FileNameLength is in bytes and without it:
    // "a.wav" gives 6 characters and a length of 10. The buffer has room for the null as well,
    // which the second conversion writes.
    const int chars = MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, nullptr, 0);
    if (chars <= 0) return false;
    const std::size_t name_bytes = static_cast<std::size_t>(chars - 1) * sizeof(WCHAR);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, info->FileName, chars);
    // On failure the callers read GetLastError() to tell a taken name from other errors, so
    // nothing may come between that could change it.
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// INVALID_HANDLE_VALUE is -1 as well, so the closed state of fd_ can never be mistaken for an open
// file.
HANDLE handle_of(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

} // namespace

// False for a missing file and for a folder, so a new path passes.
bool is_read_only_file(const std::string& path) {
    const DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

// Each refuse throws, so a later check may count on the earlier ones. GetLastError() is read
// straight after the call that failed, before another call can replace it.
void check_output_path(const std::string& path, bool written_in_place) {
    if (path.empty()) refuse(path, "no file name");
    const DWORD a = attributes(path);
    if (a != INVALID_FILE_ATTRIBUTES) {
        if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) refuse(path, "it is a directory");
        if ((a & FILE_ATTRIBUTE_DEVICE) != 0) refuse(path, "it is not a regular file");
    } else if (!is_missing(GetLastError())) {
        refuse(path, last_error());
    }
    const std::string directory = directory_of(path);
    const DWORD d = attributes(directory);
    if (d == INVALID_FILE_ATTRIBUTES) refuse(path, "its directory: " + last_error());
    if ((d & FILE_ATTRIBUTE_DIRECTORY) == 0) refuse(path, platform::pc::quoted(directory) + " is not a directory");
    // A file name has at most 255 characters.
    constexpr std::size_t most = 255;
    const std::size_t name_bytes = path.size() - name_start(path);
    // The marker's 10 characters and 6 letters make 16, so a name may have 239 bytes: one of 240
    // would need 256 and is refused. The sizeof counts a terminating null, hence the 1 taken off.
    const std::size_t temporary_bytes = written_in_place ? 0 : sizeof part_marker - 1 + part_letter_count;
    if (name_bytes + temporary_bytes > most)
        refuse(path, "its name is longer than " + std::to_string(most > temporary_bytes ? most - temporary_bytes : 0) +
                         " bytes" + (written_in_place ? "" : ", which its temporary file's name needs"));
    if (is_read_only_file(path)) refuse(path, "it is read-only, and a read-only file is never replaced");
}

// The path is checked before anything is touched, and the identity of the file there is noted now
// for put_in_place to compare at the end. The handle asks for DELETE access because both the
// renaming and the removal are done through it. If this throws, no destructor runs, but no file
// has been made either.
Output_file::Output_file(std::string path, Existing existing) : path_(std::move(path)), existing_(existing) {
    check_output_path(path_);
    begun_over_ = pc::os::file_identity(path_);
    remove_stale_parts(path_);
    for (int attempt = 0; attempt < attempts_at_a_unique_name; ++attempt) {
        const std::string name = temporary_name(path_);
        // New (never an existing file, nor through a link), shared for
        // reading only: not for writing, nor for deletion.
        const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            fd_ = reinterpret_cast<std::intptr_t>(file);
            temp_path_ = name;
            return;
        }
        const DWORD error = GetLastError();
        // Only a taken name is worth another try; any other error would meet the next name as
        // well.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) refuse(path_, message_of(error));
    }
    refuse(path_, message_of(ERROR_FILE_EXISTS));
}

// Meant for one writing thread: position_ has no lock, and only size_ may be read from others
// meanwhile.
void Output_file::write(const void* data, std::size_t size) {
    if (fd_ == -1 || failed()) return;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit size, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes two full ones and a half.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD n = 0;
        if (!WriteFile(handle_of(fd_), p, chunk, &n, nullptr) || n == 0) {
            fail(n == 0 && GetLastError() == ERROR_SUCCESS ? "nothing written" : last_error());
            return;
        }
        p += n;
        size -= n;
        position_ += n;
    }
    // The size only grows. After 1000 bytes, a seek to 0 and a write of 44, position_ is 44 but
    // the size stays 1000.
    if (position_ > size_.load(std::memory_order_relaxed)) size_.store(position_, std::memory_order_relaxed);
}

void Output_file::seek(std::int64_t offset) {
    if (fd_ == -1 || failed()) return;
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    if (!SetFilePointerEx(handle_of(fd_), to, nullptr, FILE_BEGIN)) {
        fail(last_error());
        return;
    }
    // Moved only once the system has moved, so that the two agree after a failure.
    position_ = static_cast<std::uint64_t>(offset);
}

// The handle stays open until the file has its final name, since closing it earlier would let
// another run remove the file as stale.
void Output_file::commit() {
    if (fd_ == -1) refuse(path_, "already closed");
    // Brings out errors of delayed writing while the file can still be given up; after the rename
    // it would already stand under its final name.
    if (!FlushFileBuffers(handle_of(fd_))) fail(last_error());
    // The target may have become something else while the run went on.
    const DWORD a = attributes(path_);
    if (!failed() && a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        fail("it is not a regular file");
    if (!failed()) put_in_place();
    if (failed()) {
        abandon();
        throw Output_file_error(error());
    }
    CloseHandle(handle_of(fd_));
    fd_ = -1;
    // This throws although the file is complete and in place: the caller learns that it has
    // another name. error_ stays empty, so failed() is still false.
    if (final_path_ != path_ && existing_ != Existing::numbered)
        refuse(path_, kept_because_ + " during the run; this file is " + platform::pc::quoted(final_path_));
}

// Replaces only the very file that was at the path at the start. In all other cases, a path that
// was free then included, it renames without replacing, so a file that appears at the last moment
// survives.
void Output_file::put_in_place() {
    const HANDLE file = handle_of(fd_);
    const bool begun_over_this =
        existing_ == Existing::replaced && begun_over_ && pc::os::file_identity(path_) == begun_over_;
    // Set before it is known to be needed; commit uses it only when the name ends up different.
    kept_because_ = begun_over_this ? "it was made read-only" : "another file took that name";
    if (begun_over_this && !is_read_only_file(path_)) {
        if (!rename_open(file, path_, true)) return fail(last_error());
        final_path_ = path_;
        return;
    }
    for (int n = 1; n <= numbered_names; ++n) {
        // The first try is the path itself, then "name-2.wav" up to "name-1000.wav". A file that
        // became read-only still holds its name, so the first try fails and the numbers follow.
        const std::string name = n == 1 ? path_ : numbered(path_, n);
        if (rename_open(file, name, false)) {
            final_path_ = name;
            temp_path_ = name;
            return;
        }
        const DWORD error = GetLastError();
        // Only a taken name leads to the next number; another error ends the search at once.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return fail(message_of(error));
    }
    fail("it and the numbered names after it are taken");
}

// Does nothing once the handle is closed, so the destructor leaves a committed file alone and a
// second call is harmless.
void Output_file::abandon() {
    if (fd_ == -1) return;
    // Marked for deletion while it is still ours: it goes when it closes.
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(handle_of(fd_), FileDispositionInfo, &dispose, sizeof dispose);
    CloseHandle(handle_of(fd_));
    fd_ = -1;
}

} // namespace platform::record
