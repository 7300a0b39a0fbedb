#include "platform/hosts/setting_files.h"

#include <sys/stat.h>

#include <optional>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/os.h"
#include "platform/pc/os.h"
#include "platform/pc/quoted.h"
#include "platform/picture/console_font.h"
#include "platform/record/output_file.h"

namespace platform::hosts {

namespace {

struct Named_file {
    const char* setting;
    std::string path;
    bool written;
    bool exists = false;
    pc::os::File_identity identity;
    std::string resolved; // the directory resolved, then the name
};

bool same_file(const Named_file& a, const Named_file& b) {
    return a.resolved == b.resolved || (a.exists && b.exists && a.identity == b.identity);
}

[[noreturn]] void refuse(const Named_file& f, const std::string& why) {
    throw pc::Settings_error(std::string(f.setting) + "=" + pc::quoted(f.path) + ": " + why);
}

constexpr pc::Setting file_rows[] = {
    {"KOB_OVERWRITE", "0 | 1", "0",
     "1: KOB_RECORD, KOB_WAV and KOB_TRACE may replace a file that is there already; 0: such a file is refused before "
     "the run. A read-only file is never replaced.",
     pc::Value_rule::choice("0", "1")},
};

} // namespace

std::span<const pc::Setting> setting_file_rows() { return file_rows; }

void check_setting_files(const pc::Settings& settings, std::span<const pc::Setting> table) {
    std::vector<Named_file> files;
    for (const pc::Setting& row : table) {
        const bool written = row.rule.kind == pc::Value_rule::Kind::file;
        if ((!written && row.rule.kind != pc::Value_rule::Kind::input_file) || !settings.has(row.name)) continue;
        Named_file f{row.name, settings.text(row.name), written};
        // A file the run writes replaces what is at its name, and follows
        // no link there: the name itself is what two settings may not share.
        if (const std::optional<pc::os::File_identity> named = pc::os::file_identity(f.path)) {
            f.exists = true;
            f.identity = *named;
        }
        struct stat st {};
        const bool readable = ::stat(f.path.c_str(), &st) == 0;
        const int stat_errno = errno;
        f.resolved = os::resolved_path(f.path);
        if (written) {
            try {
                // The trace is written in place, so that it can be followed as the run goes.
                record::check_output_path(f.path, std::string_view(row.name) == "KOB_TRACE");
            } catch (const record::Output_file_error& e) {
                throw pc::Settings_error(e.what());
            }
            if (f.exists && settings.text("KOB_OVERWRITE") != "1")
                refuse(f, "the file exists; set KOB_OVERWRITE=1 to replace it, or choose another name");
        } else {
            if (!readable) refuse(f, std::strerror(stat_errno));
            if (!S_ISREG(st.st_mode)) refuse(f, "it is not a regular file");
            if (static_cast<std::uint64_t>(st.st_size) > picture::Console_font::max_file_bytes)
                refuse(f, "it is larger than " + std::to_string(picture::Console_font::max_file_bytes) + " bytes");
        }
        for (const Named_file& other : files) {
            if (!f.written && !other.written) continue;
            if (same_file(f, other))
                throw pc::Settings_error(std::string(other.setting) + " and " + f.setting + " name the same file " +
                                         pc::quoted(f.path));
            // A written file's temporary name beside it is taken too.
            using Pair = std::pair<const Named_file*, const Named_file*>;
            for (const auto& [a, b] : {Pair{&f, &other}, Pair{&other, &f}})
                if (a->written && record::is_temporary_file_of(b->resolved, a->resolved))
                    throw pc::Settings_error(std::string(b->setting) + "=" + pc::quoted(b->path) +
                                             " is the temporary file of " + a->setting + "; choose another name");
        }
        files.push_back(f);
    }
    // A file read (the console font) is read now, so that one that is no
    // font stops the run before it starts rather than when text is drawn.
    for (const Named_file& f : files) {
        if (f.written) continue;
        try {
            picture::Console_font::load(f.path);
        } catch (const picture::Console_font_error& e) {
            throw pc::Settings_error(std::string(f.setting) + ": " + e.what());
        }
    }
}

} // namespace platform::hosts
