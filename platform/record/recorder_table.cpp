// The recorder table: one line a recorder. A recorder that this build
// leaves out (its library was not found) has no line.
#include "platform/record/recorder.h"

namespace platform {

extern const Recorder_entry gif_recording, wav_recording;

namespace {

const Recorder_entry* const entries[] = {
#if KOB_HAVE_GIF
    &gif_recording,
#endif
    &wav_recording,
};

} // namespace

std::span<const Recorder_entry* const> recorder_table() { return entries; }

} // namespace platform
