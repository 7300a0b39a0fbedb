#include "platform/record/video_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace platform {

std::string video_module_path() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (program.parent_path() / KOB_VIDEO_MODULE_FROM_PROGRAM).lexically_normal().string();
}

namespace {

const Video_module& load() {
    const std::string path = video_module_path();
    if (path.empty()) throw std::runtime_error("the video module cannot be found: /proc/self/exe cannot be read");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error(std::string("the video module cannot be loaded: ") + (why != nullptr ? why : path));
    }
    // Stays loaded: FFmpeg's libraries keep state and threads for the process.
    using Entry = const Video_module* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, KOB_VIDEO_MODULE_SYMBOL));
    const Video_module* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr || module->interface != video_module_interface)
        throw std::runtime_error("the video module " + path + " is from another version of the programs");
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

} // namespace platform
