// The recorder table itself, recorder_table(), is made by CMake from the
// kob_recorder declarations in platform/record/CMakeLists.txt
// (cmake/plugins.cmake); this is what is built from it.
#include "platform/record/recorder.h"

#include <algorithm>
#include <vector>

#include "platform/pc/entry_table.h"
#include "platform/pc/quoted.h"

namespace platform::record {

namespace {

// What a build without any screen recorder lacks.
constexpr const char* screen_recorders_need = "giflib and FFmpeg's libraries";

bool records_the_screen() {
    const auto entries = recorder_table();
    return std::any_of(entries.begin(), entries.end(),
                       [](const Recorder_entry* e) { return !e->record_endings.empty(); });
}

// KOB_RECORD's row: its values, help and accepted endings come from the
// entries that make KOB_RECORD files. A build without them keeps the row,
// so that asking it for a recording says it cannot make one.
std::vector<pc::Setting> build_rows() {
    static const pc::Word_choice choice = [] {
        std::vector<const char*> endings;
        for (const Recorder_entry* e : recorder_table())
            endings.insert(endings.end(), e->record_endings.begin(), e->record_endings.end());
        return word_choice(endings, pc::Value_rule::file(), "FILE");
    }();
    static const std::string help = [] {
        std::string h;
        for (const Recorder_entry* e : recorder_table()) {
            if (e->record_endings.empty()) continue;
            std::string endings;
            for (const char* ending : e->record_endings) endings += (endings.empty() ? "" : ", ") + std::string(ending);
            h += (h.empty() ? "" : "; ") + endings + ": " + e->record_help;
        }
        return "Records everything the screen shows, in machine time, as the file's ending asks: " + h + ".";
    }();
    std::vector<pc::Setting> rows;
    if (records_the_screen()) {
        rows.push_back({"KOB_RECORD", choice.values.c_str(), "none", help.c_str(), choice.rule});
    } else {
        static const std::string none =
            std::string("This build cannot record the screen: it was built without ") + screen_recorders_need + ".";
        rows.push_back({"KOB_RECORD", "FILE", "none", none.c_str(), pc::Value_rule::file()});
    }
    for (const Recorder_entry* e : recorder_table()) rows.insert(rows.end(), e->settings.begin(), e->settings.end());
    return rows;
}

} // namespace

std::span<const pc::Setting> recording_settings() {
    static const std::vector<pc::Setting> rows = build_rows();
    return rows;
}

void check_recording_settings(const pc::Settings& settings) {
    if (settings.has("KOB_RECORD") && !records_the_screen())
        throw pc::Settings_error("KOB_RECORD=" + pc::quoted(settings.text("KOB_RECORD")) +
                                 ": this build cannot record the screen to any file (it was built without " +
                                 screen_recorders_need + ")");
    for (const Recorder_entry* e : recorder_table())
        if (e->check != nullptr) e->check(settings);
}

} // namespace platform::record
