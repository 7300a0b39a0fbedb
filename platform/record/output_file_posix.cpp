#include "platform/record/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/pc/os.h"
#include "platform/pc/quoted.h"
#include "platform/record/output_file_parts.h"

namespace platform::record {

using namespace output_file_parts;

std::size_t output_file_parts::name_start(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

namespace {

constexpr int create_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int attempts_at_a_unique_name = 100;
constexpr int lock_attempts = 1000; // a millisecond apart

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A temporary file that a killed run of ours left: a regular file of our
// own, with no other name, that no live run holds locked. Removed then.
bool removed_stale_part(const std::string& temp_path) {
    const int fd = ::open(temp_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held {};
    bool stale = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() && held.st_nlink == 1 &&
                 ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Still the same file under that name: remove that one only.
    struct stat named {};
    stale = stale && ::lstat(temp_path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino && ::unlink(temp_path.c_str()) == 0;
    ::close(fd);
    return stale;
}

// Removes the temporary files of `path` that killed runs left.
void remove_stale_parts(const std::string& path) {
    const std::string directory = directory_of(path);
    const std::string name = path.substr(name_start(path));
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
        if (is_temporary_file_of(entry->d_name, name)) stale.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& s : stale) removed_stale_part(directory + "/" + s);
}

// What became of an attempt to make a temporary file.
enum class Made { locked, taken, lost, failed };

// Makes `name` anew (never through a link) and takes its lock. A run
// that looks for stale files may find it between the two, unlocked, and
// remove it: once the lock is held, the name must still be this file,
// else it is lost and made again. Its lock is what tells every other run
// that it is alive, from here until it is under its final name.
Made make_locked(const std::string& name, int& fd) {
    fd = ::open(name.c_str(), create_flags, 0666);
    if (fd < 0) return errno == EEXIST || errno == ELOOP ? Made::taken : Made::failed;
    // Another run holds it only while it looks whether it is stale.
    bool locked = false;
    for (int i = 0; i < lock_attempts && !locked; ++i) {
        locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked) ::usleep(1000);
    }
    struct stat held {};
    struct stat named {};
    const bool ours = ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                      named.st_ino == held.st_ino;
    if (locked && ours) return Made::locked;
    if (ours) ::unlink(name.c_str());
    ::close(fd);
    fd = -1;
    return Made::lost;
}

// rename() that fails with EEXIST instead of replacing a file at `to`.
int rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // A file system without it: a new link fails as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

constexpr int numbered_names = 1000;

} // namespace

bool is_read_only_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

void check_output_path(const std::string& path, bool written_in_place) {
    if (path.empty()) refuse(path, "no file name");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) refuse(path, "it is a directory");
        if (!S_ISREG(st.st_mode)) refuse(path, "it is not a regular file");
    } else if (errno != ENOENT) {
        refuse(path, std::strerror(errno));
    }
    const std::string directory = directory_of(path);
    struct stat dir {};
    if (::stat(directory.c_str(), &dir) != 0) refuse(path, std::string("its directory: ") + std::strerror(errno));
    if (!S_ISDIR(dir.st_mode)) refuse(path, platform::pc::quoted(directory) + " is not a directory");
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        refuse(path, std::string("its directory: ") + std::strerror(errno));
    // The temporary file's name is longer than the file's own.
    const std::size_t name_bytes = path.size() - name_start(path);
    const long name_max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    const std::size_t most = name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX;
    const std::size_t temporary_bytes = written_in_place ? 0 : sizeof part_marker - 1 + part_letter_count;
    if (name_bytes + temporary_bytes > most)
        refuse(path, "its name is longer than " + std::to_string(most > temporary_bytes ? most - temporary_bytes : 0) +
                         " bytes" + (written_in_place ? "" : ", which its temporary file's name needs"));
    if (is_read_only_file(path)) refuse(path, "it is read-only, and a read-only file is never replaced");
    // In a directory with the sticky bit (/tmp), only the owner of a file
    // or of the directory may remove or replace it (and root).
    struct stat named {};
    if ((dir.st_mode & S_ISVTX) != 0 && ::lstat(path.c_str(), &named) == 0 && named.st_uid != ::geteuid() &&
        dir.st_uid != ::geteuid() && ::geteuid() != 0)
        refuse(path, "it is another user's file in a directory where only its owner may replace it");
}

Output_file::Output_file(std::string path, Existing existing) : path_(std::move(path)), existing_(existing) {
    check_output_path(path_);
    begun_over_ = pc::os::file_identity(path_);
    remove_stale_parts(path_);
    for (int attempt = 0; attempt < attempts_at_a_unique_name; ++attempt) {
        const std::string name = temporary_name(path_);
        int fd = -1;
        const Made made = make_locked(name, fd);
        fd_ = fd;
        if (made == Made::locked) {
            temp_path_ = name;
            return;
        }
        if (made == Made::failed) refuse(path_, std::strerror(errno));
    }
    refuse(path_, std::strerror(EEXIST));
}

void Output_file::write(const void* data, std::size_t size) {
    if (fd_ < 0 || failed()) return;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? std::strerror(errno) : "nothing written");
            return;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
    }
    if (position_ > size_.load(std::memory_order_relaxed)) size_.store(position_, std::memory_order_relaxed);
}

void Output_file::seek(std::int64_t offset) {
    if (fd_ < 0 || failed()) return;
    if (::lseek(fd(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        fail(std::strerror(errno));
        return;
    }
    position_ = static_cast<std::uint64_t>(offset);
}

void Output_file::commit() {
    if (fd_ < 0) refuse(path_, "already closed");
    // Closing reports what writing back met; a second descriptor keeps the
    // lock until the file is under its name, so that no other run takes
    // the temporary file for a stale one in between.
    const int held = ::fcntl(fd(), F_DUPFD_CLOEXEC, 0);
    if (held < 0) fail(std::strerror(errno));
    if (::close(fd()) != 0) fail(std::strerror(errno));
    fd_ = -1;
    // The target may have become something else while the run went on.
    struct stat st {};
    if (!failed() && ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) fail("it is not a regular file");
    if (!failed()) put_in_place();
    if (failed()) ::unlink(temp_path_.c_str());
    if (held >= 0) ::close(held);
    if (failed()) throw Output_file_error(error());
    if (final_path_ != path_ && existing_ != Existing::numbered)
        refuse(path_, kept_because_ + " during the run; this file is " + platform::pc::quoted(final_path_));
}

void Output_file::put_in_place() {
    const bool begun_over_this =
        existing_ == Existing::replaced && begun_over_ && pc::os::file_identity(path_) == begun_over_;
    kept_because_ = begun_over_this ? "it was made read-only" : "another file took that name";
    if (begun_over_this && !is_read_only_file(path_)) {
        if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) return fail(std::strerror(errno));
        final_path_ = path_;
        return;
    }
    for (int n = 1; n <= numbered_names; ++n) {
        const std::string name = n == 1 ? path_ : numbered(path_, n);
        if (rename_no_replace(temp_path_, name) == 0) {
            final_path_ = name;
            return;
        }
        if (errno != EEXIST) return fail(std::strerror(errno));
    }
    fail("it and the numbered names after it are taken");
}

void Output_file::abandon() {
    if (fd_ < 0) return;
    ::unlink(temp_path_.c_str()); // while the lock is held: no other run touches it
    ::close(fd());
    fd_ = -1;
}

} // namespace platform::record
