// A library for LD_PRELOAD that holds a program inside one call, so that
// a test can act in exactly that gap. HOLD_SHIM_CALL names the call
// (rename: rename, renameat or renameat2; flock); at its first use the
// shim creates HOLD_SHIM_DIR/held, waits until HOLD_SHIM_DIR/go exists,
// and then makes the call. Every later call goes through at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> held_once{false};

void hold_if_first(const char* call) {
    const char* wanted = std::getenv("HOLD_SHIM_CALL");
    const char* dir = std::getenv("HOLD_SHIM_DIR");
    if (wanted == nullptr || dir == nullptr || std::strcmp(wanted, call) != 0 || held_once.exchange(true)) return;
    const std::string held = std::string(dir) + "/held";
    const std::string go = std::string(dir) + "/go";
    const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    // A test that never says go (it failed) must not leave the program held.
    for (int i = 0; i < 120'000 && ::access(go.c_str(), F_OK) != 0; ++i) ::usleep(1000);
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int rename(const char* from, const char* to) {
    hold_if_first("rename");
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    hold_if_first("rename");
    return real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    hold_if_first("rename");
    return real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(from_dir, from, to_dir, to,
                                                                                        flags);
}

int flock(int fd, int operation) {
    hold_if_first("flock");
    return real<int (*)(int, int)>("flock")(fd, operation);
}

} // extern "C"
