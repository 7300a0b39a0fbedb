#include "platform/record/video_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/pc/quoted.h"

namespace platform::record {

std::string video_module_path() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (program.parent_path() / KOB_VIDEO_MODULE_FROM_PROGRAM).lexically_normal().string();
}

namespace {

// Why `st` (of `name`) may not hold a module or lead to one, or empty.
std::string ownership_refusal(const std::string& name, const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return pc::quoted(name) + " is owned by user " + std::to_string(st.st_uid) +
               ", neither root nor the user running this";
    if ((st.st_mode & S_IWOTH) != 0) return pc::quoted(name) + " is writable by every user";
    if ((st.st_mode & S_IWGRP) != 0) return pc::quoted(name) + " is writable by its group";
    return {};
}

// Reads `size` bytes at `offset`; false when the file ends before.
bool read_at(int fd, void* out, std::size_t size, off_t offset) {
    return pread(fd, out, size, offset) == static_cast<ssize_t>(size);
}

// Whether the file's headers, program headers, loaded segments and
// section headers all lie inside its `file_size` bytes: a module cut short
// would otherwise be mapped and fault when its missing pages are touched.
std::string extent_refusal(int fd, const std::string& path, off_t file_size) {
    ElfW(Ehdr) header{};
    if (!read_at(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return pc::quoted(path) + " is not a shared object";
    if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return pc::quoted(path) + " is not a shared object for this machine";
    const auto size = static_cast<std::uint64_t>(file_size);
    auto inside = [size](std::uint64_t offset, std::uint64_t count, std::uint64_t each) {
        return offset <= size && count <= (size - offset) / (each == 0 ? 1 : each);
    };
    if (!inside(header.e_phoff, header.e_phnum, header.e_phentsize) ||
        (header.e_shnum != 0 && !inside(header.e_shoff, header.e_shnum, header.e_shentsize)))
        return pc::quoted(path) + " is cut short";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        if (!read_at(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * sizeof segment)))
            return pc::quoted(path) + " is cut short";
        if (segment.p_type == PT_LOAD && !inside(segment.p_offset, segment.p_filesz, 1))
            return pc::quoted(path) + " is cut short";
    }
    return {};
}

} // namespace

namespace {

// As video_module_refusal; `real` becomes the real path of the file
// looked at, which is the one to open.
std::string refusal(const std::string& path, std::string& real) {
    // The real path: the file and the folders checked are those opened,
    // whatever links the way there has.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return pc::quoted(path) + ": " + std::strerror(errno);
    real = resolved;
    std::free(resolved);

    const int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return pc::quoted(real) + ": " + std::strerror(errno);
    struct stat st {};
    std::string why;
    if (fstat(fd, &st) != 0)
        why = pc::quoted(real) + ": " + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = pc::quoted(real) + " is not a regular file";
    else
        why = ownership_refusal(real, st);
    if (why.empty()) why = extent_refusal(fd, real, st.st_size);
    close(fd);
    if (!why.empty()) return why;

    for (std::filesystem::path folder = std::filesystem::path(real).parent_path();; folder = folder.parent_path()) {
        if (stat(folder.c_str(), &st) != 0) return pc::quoted(folder.string()) + ": " + std::strerror(errno);
        why = ownership_refusal(folder.string(), st);
        if (!why.empty()) return why;
        if (folder == folder.root_path()) return {};
    }
}

} // namespace

std::string video_module_refusal(const std::string& path) {
    std::string real;
    return refusal(path, real);
}

namespace {

const Video_module& load() {
    const std::string path = video_module_path();
    if (path.empty()) throw std::runtime_error("the video module cannot be found: /proc/self/exe cannot be read");
    if (access(path.c_str(), F_OK) != 0)
        throw std::runtime_error("the video module cannot be loaded: " + pc::quoted(path) + ": " +
                                 std::strerror(errno));
    std::string real;
    if (const std::string why = refusal(path, real); !why.empty())
        throw std::runtime_error("the video module " + pc::quoted(path) + " is refused: " + why);
    // Its constructors run here: the checks above are what keeps a module
    // that someone else made from getting this far. The file opened is the
    // one checked, at a place only root or this user can change.
    void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        // The loader's reason names the file as it is: it is shown escaped.
        throw std::runtime_error("the video module " + pc::quoted(real) +
                                 " cannot be loaded: " + pc::quoted(why != nullptr ? why : "no reason given"));
    }
    // Stays loaded: FFmpeg's libraries keep state and threads for the
    // process, and a refused module's code is run no further.
    const std::runtime_error foreign("the video module " + pc::quoted(path) + " is from another build of the programs");
    // The identity first, read as data only where the module defines it
    // with the size of ours.
    const void* identity = dlsym(handle, KOB_VIDEO_MODULE_IDENTITY_SYMBOL);
    Dl_info info{};
    void* symbol = nullptr; // the ElfW(Sym) that defines it
    if (identity == nullptr || dladdr1(identity, &info, &symbol, RTLD_DL_SYMENT) == 0 || symbol == nullptr ||
        static_cast<const ElfW(Sym)*>(symbol)->st_size != sizeof(Video_module_identity))
        throw foreign;
    static constexpr Video_module_identity ours = video_module_identity();
    if (std::memcmp(identity, &ours, sizeof ours) != 0) throw foreign;

    using Entry = const Video_module* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, KOB_VIDEO_MODULE_SYMBOL));
    const Video_module* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr || module->interface != video_module_interface) throw foreign;
    return *module;
}

} // namespace

const Video_module& video_module() {
    // A failed load is tried again at the next call, and says why again.
    static std::mutex mutex;
    static const Video_module* loaded = nullptr;
    std::lock_guard lock(mutex);
    if (loaded == nullptr) loaded = &load();
    return *loaded;
}

} // namespace platform::record
