// The parts of Output_file that are the same on every system.
#include "platform/record/output_file.h"

#include <atomic>
#include <random>
#include <utility>

#include "platform/pc/quoted.h"
#include "platform/record/output_file_parts.h"

namespace platform::record {

namespace output_file_parts {

void refuse(const std::string& path, const std::string& why) {
    throw Output_file_error("cannot write " + platform::pc::quoted(path) + ": " + why);
}

// The serial is shared by all threads and moves on with each letter, so that a random_device
// repeating its sequence still gives other letters. A clash remains possible; the caller finds it
// when it creates the file.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    std::string s = path + part_marker;
    for (std::size_t i = 0; i < part_letter_count; ++i)
        s += part_letters[(random() + serial++) % (sizeof part_letters - 1)];
    return s;
}

std::string numbered(const std::string& path, int n) {
    const std::size_t name_at = name_start(path);
    std::size_t dot = path.rfind('.');
    // A dot in a folder's name or at the start of the file's own is no ending: "a.b/c" gives
    // "a.b/c-2" and ".wav" gives ".wav-2".
    if (dot == std::string::npos || dot <= name_at) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

} // namespace output_file_parts

using namespace output_file_parts;

bool is_temporary_file_of(const std::string& file, const std::string& path) {
    const std::string prefix = path + part_marker;
    if (file.size() != prefix.size() + part_letter_count || file.compare(0, prefix.size(), prefix) != 0) return false;
    return file.find_first_not_of(part_letters, prefix.size()) == std::string::npos;
}

Output_file::~Output_file() { abandon(); }

bool Output_file::failed() const {
    std::lock_guard lock(mutex_);
    return !error_.empty();
}

std::string Output_file::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Only the first error is kept and stops the run. The lock is released before stop_run(), which
// takes the same mutex.
void Output_file::fail(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (!error_.empty()) return;
        error_ = "cannot write " + platform::pc::quoted(path_) + ": " + reason;
    }
    stop_run();
}

void Output_file::on_failure(std::function<void()> stop_run) {
    bool already = false;
    {
        std::lock_guard lock(mutex_);
        stop_run_ = std::move(stop_run);
        already = !error_.empty();
    }
    // Makes up for a failure that came before there was a callback to call.
    if (already) this->stop_run();
}

void Output_file::stop_run() {
    std::function<void()> stop;
    {
        std::lock_guard lock(mutex_);
        // Called from a copy, outside the lock, so that the callback may itself ask failed() or
        // error().
        stop = stop_run_;
    }
    if (stop) stop();
}

// Turns commit's exception into a returned text. That text may also mean that the file is complete
// but under a numbered name.
std::string Output_file::commit_unless(const std::string& failure) {
    if (!failure.empty()) {
        abandon();
        return failure;
    }
    try {
        commit();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace platform::record
