#include "platform/record/recorder.h"

namespace platform {

std::string record_path(const Settings& settings, const Recorder_entry& entry) {
    const std::string path = settings.text("KOB_RECORD");
    for (const char* ending : entry.record_endings)
        if (has_ending(path, ending)) return path;
    return {};
}

Output_file::Existing existing_file_rule(const Settings& settings) {
    return settings.text("KOB_OVERWRITE") == "1" ? Output_file::Existing::replaced : Output_file::Existing::refused;
}

} // namespace platform
