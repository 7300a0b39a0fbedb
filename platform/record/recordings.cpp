#include "platform/record/recordings.h"

#include <stdexcept>

namespace platform {

Recordings::Recordings(const Settings& settings) {
    if (!settings.record_path.empty())
        gif_ = std::make_unique<Gif_recorder>(settings.record_path, Console_font::load(settings.font_path));
    if (!settings.wav_path.empty()) wav_ = std::make_unique<Wav_recorder>(settings.wav_path, settings.volume);
}

void Recordings::attach(Machine& machine) {
    if (gif_) machine.add_observer(gif_.get());
    if (wav_) machine.add_observer(wav_.get());
}

void Recordings::check() const {
    if (gif_ && !gif_->error().empty()) throw std::runtime_error(gif_->error());
    if (wav_ && !wav_->error().empty()) throw std::runtime_error(wav_->error());
}

} // namespace platform
