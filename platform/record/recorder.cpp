/*
 * Reads the two settings recorders share: KOB_RECORD's file name, matched against an entry's
 * endings, and KOB_OVERWRITE, where a text other than "1" refuses existing files.
 */
#include "platform/record/recorder.h"

namespace platform::record {

std::string record_path(const pc::Settings& settings, const Recorder_entry& entry) {
    const std::string path = settings.text("KOB_RECORD");
    for (const char* ending : entry.record_endings)
        if (pc::has_ending(path, ending)) return path;
    return {};
}

Output_file::Existing existing_file_rule(const pc::Settings& settings) {
    return settings.text("KOB_OVERWRITE") == "1" ? Output_file::Existing::replaced : Output_file::Existing::refused;
}

} // namespace platform::record
