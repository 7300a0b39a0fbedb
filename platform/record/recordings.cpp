/*
 * Owns the recorders the settings ask for, hooks them to the machine and reports the first failure
 * after the run.
 */
#include "platform/record/recordings.h"

#include <stdexcept>

#include "platform/record/os.h"

namespace platform::record {

Recordings::Recordings(const pc::Settings& settings, bool unwatched) {
    for (const Recorder_entry* entry : recorder_table())
        if (std::unique_ptr<Recorder> r = entry->create(settings)) recorders_.push_back(std::move(r));
    if (unwatched && !recorders_.empty() && os::stderr_is_terminal())
        progress_ = std::make_unique<Recording_progress>(stderr, [this] {
            std::uint64_t bytes = 0;
            for (const auto& r : recorders_) bytes += r->bytes_written();
            return bytes;
        });
}

void Recordings::attach(pc::Machine& machine) {
    for (const auto& r : recorders_) {
        // The machine gets plain pointers: this object must outlive its use of them.
        machine.add_observer(r.get());
        r->on_failure([&machine] { machine.request_quit(); });
    }
    if (progress_) machine.add_observer(progress_.get()); // last: it reports the files' sizes at the end
}

void Recordings::check() const {
    for (const auto& r : recorders_)
        if (!r->error().empty()) throw std::runtime_error(r->error());
}

} // namespace platform::record
