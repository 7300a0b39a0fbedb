#include "platform/record/recordings.h"

#include <stdexcept>

namespace platform {

Recordings::Recordings(const Settings& settings) {
    for (const Recorder_entry* entry : recorder_table())
        if (std::unique_ptr<Recorder> r = entry->create(settings)) recorders_.push_back(std::move(r));
}

void Recordings::attach(Machine& machine) {
    for (const auto& r : recorders_) {
        machine.add_observer(r.get());
        r->on_failure([&machine] { machine.request_quit(); });
    }
}

void Recordings::check() const {
    for (const auto& r : recorders_)
        if (!r->error().empty()) throw std::runtime_error(r->error());
}

} // namespace platform
