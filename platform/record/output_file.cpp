#include "platform/record/output_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace platform {

Output_file::Output_file(std::string path) : path_(std::move(path)), temp_path_(path_ + ".part") {
    file_ = std::fopen(temp_path_.c_str(), "wb");
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

Output_file::~Output_file() { abandon(); }

void Output_file::fail(const char* reason) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": " + reason;
}

void Output_file::write(const void* data, std::size_t size) {
    if (file_ == nullptr || failed() || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size) fail(std::strerror(errno));
}

void Output_file::seek(long offset) {
    if (file_ == nullptr || failed()) return;
    if (std::fseek(file_, offset, SEEK_SET) != 0) fail(std::strerror(errno));
}

void Output_file::commit() {
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path_ + ": already closed");
    if (std::fclose(file_) != 0) fail(std::strerror(errno));
    file_ = nullptr;
    if (!failed() && std::rename(temp_path_.c_str(), path_.c_str()) != 0) fail(std::strerror(errno));
    if (failed()) {
        std::remove(temp_path_.c_str());
        throw std::runtime_error(error_);
    }
}

void Output_file::abandon() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temp_path_.c_str());
}

} // namespace platform
