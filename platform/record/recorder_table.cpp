// The recorder table: one line a recorder. A recorder that this build
// leaves out (its library was not found) has no line.
#include "platform/record/recorder.h"

#include <algorithm>
#include <vector>

#include "platform/pc/quoted.h"

namespace platform {

extern const Recorder_entry gif_recording, video_recording, wav_recording;

namespace {

const Recorder_entry* const entries[] = {
#if KOB_HAVE_GIF
    &gif_recording,
#endif
#if KOB_HAVE_VIDEO
    &video_recording,
#endif
    &wav_recording,
};

// What a build without any screen recorder lacks.
constexpr const char* screen_recorders_need = "giflib and FFmpeg's libraries";

bool records_the_screen() {
    return std::any_of(std::begin(entries), std::end(entries), [](const Recorder_entry* e) { return !e->record_endings.empty(); });
}

// KOB_RECORD's row: its values, help and accepted endings come from the
// entries that make KOB_RECORD files. A build without them keeps the row,
// so that asking it for a recording says it cannot make one.
std::vector<Setting> build_rows() {
    static const std::string values = [] {
        std::string v;
        for (const Recorder_entry* e : entries)
            for (const char* ending : e->record_endings) v += (v.empty() ? "FILE" : " | FILE") + std::string(ending);
        return v;
    }();
    static const std::string help = [] {
        std::string h;
        for (const Recorder_entry* e : entries) {
            if (e->record_endings.empty()) continue;
            std::string endings;
            for (const char* ending : e->record_endings) endings += (endings.empty() ? "" : ", ") + std::string(ending);
            h += (h.empty() ? "" : "; ") + endings + ": " + e->record_help;
        }
        return "Records everything the screen shows, in machine time, as the file's ending asks: " + h + ".";
    }();
    std::vector<Setting> rows;
    Value_rule rule = Value_rule::file();
    std::size_t n = 0;
    for (const Recorder_entry* e : entries)
        for (const char* ending : e->record_endings)
            if (n < rule.choices.size()) rule.choices[n++] = ending;
    if (n > 0) {
        rows.push_back({"KOB_RECORD", values.c_str(), "none", help.c_str(), rule});
    } else {
        static const std::string none = std::string("This build cannot record the screen: it was built without ") +
                                        screen_recorders_need + ".";
        rows.push_back({"KOB_RECORD", "FILE", "none", none.c_str(), Value_rule::file()});
    }
    for (const Recorder_entry* e : entries) rows.insert(rows.end(), e->settings.begin(), e->settings.end());
    return rows;
}

} // namespace

std::span<const Recorder_entry* const> recorder_table() { return entries; }

Output_file::Existing existing_file_rule(const Settings& settings) {
    return settings.text("KOB_OVERWRITE") == "1" ? Output_file::Existing::replaced : Output_file::Existing::refused;
}

std::span<const Setting> recording_settings() {
    static const std::vector<Setting> rows = build_rows();
    return rows;
}

std::string record_path(const Settings& settings, const Recorder_entry& entry) {
    const std::string path = settings.text("KOB_RECORD");
    for (const char* ending : entry.record_endings)
        if (has_ending(path, ending)) return path;
    return {};
}

void check_recording_settings(const Settings& settings) {
    if (settings.has("KOB_RECORD") && !records_the_screen())
        throw Settings_error("KOB_RECORD=" + quoted(settings.text("KOB_RECORD")) +
                             ": this build cannot record the screen to any file (it was built without " +
                             screen_recorders_need + ")");
    for (const Recorder_entry* e : entries)
        if (e->check != nullptr) e->check(settings);
}

} // namespace platform
