/*
 * Takes a demo program from its command line to its exit status. Requests for information are
 * answered first, without settings or a machine. Otherwise the settings are read, overlaid with
 * the program's own, and used to choose the host and configure the machine; all of this is checked
 * before the host is created. The host then runs the program on the machine while the recordings
 * listen, and errors become one line on standard error and a nonzero status.
 */
#include "platform/hosts/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/hosts/os.h"
#include "platform/hosts/setting_files.h"
#include "platform/hosts/usage.h"
#include "platform/pc/entry_table.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"
#include "platform/record/recordings.h"

extern char** environ;

namespace platform::hosts {

namespace {

// KOB_HOST's row names the hosts of the table.
pc::Setting host_row() {
    // The row holds bare pointers into these strings, so they are static and outlive every copy of
    // the row.
    static const pc::Word_choice choice = [] {
        std::vector<const char*> names;
        for (const Host_entry* e : host_table()) names.push_back(e->name);
        return pc::word_choice(names, pc::Value_rule{pc::Value_rule::Kind::choice});
    }();
    // Reads as the order of choice: a table of a, chosen when "on a desktop", and b gives "a on a
    // desktop, else b".
    static const std::string default_value = [] {
        std::string v;
        const auto table = host_table();
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (i > 0) v += ", else ";
            v += table[i]->name;
            if (*table[i]->chosen_when != '\0') v += std::string(" ") + table[i]->chosen_when;
        }
        return v;
    }();
    return {"KOB_HOST", choice.values.c_str(), default_value.c_str(), "Where the machine is shown.", choice.rule};
}

std::vector<pc::Setting> build_setting_table() {
    std::vector<pc::Setting> rows{host_row()};
    auto add = [&rows](std::span<const pc::Setting> more) {
        for (const pc::Setting& s : more) {
            // Several hosts may bring the same row; the first one added stays, so the order of the
            // add calls below decides which.
            const bool seen = std::any_of(rows.begin(), rows.end(),
                                          [&s](const pc::Setting& r) { return std::string_view(r.name) == s.name; });
            if (!seen) rows.push_back(s);
        }
    };
    add(pc::machine_settings());
    add(picture::presentation_settings());
    add(sound::sound_settings());
    for (const Host_entry* e : host_table()) add(e->settings);
    add(record::recording_settings());
    add(setting_file_rows());
    return rows;
}

} // namespace

std::span<const pc::Setting> all_settings() {
    // Built on the first call and kept, so the returned span stays valid for the rest of the run.
    static const std::vector<pc::Setting> rows = build_setting_table();
    return rows;
}

pc::Settings load_settings_from_environment() {
    return load_settings(
        all_settings(), [](const char* name) { return std::getenv(name); }, environ);
}

const Host_entry& chosen_host(const pc::Settings& settings) {
    if (settings.has("KOB_HOST")) {
        const std::string name = settings.text("KOB_HOST");
        if (const Host_entry* e = find_host(name)) return *e;
        throw pc::Settings_error("this build has no " + name + " host");
    }
    // The table's order is the order of preference. When no host calls itself usable, the last one
    // is taken, so the table must not be empty.
    for (const Host_entry* e : host_table())
        if (e->usable_by_default()) return *e;
    return *host_table().back();
}

namespace {

int run_with_settings(const char* name, Program_main main, int argc, char** argv,
                      std::span<const Given_setting> given) {
    // Comes before anything that may open a file, or that file could take the number of a closed
    // standard stream.
    os::open_closed_standard_streams();
    pc::Settings settings;
    pc::Machine_config config;
    const Host_entry* host_entry = nullptr;
    try {
        settings = load_settings_from_environment();
        // Set after the environment was read, so the program's own value replaces the user's, and
        // before the host is chosen, so it may name the host too.
        for (const Given_setting& g : given) settings.set(g.name, g.value);
        host_entry = &chosen_host(settings);
        config = machine_config_for(settings, host_entry->properties);
        check_setting_files(settings, all_settings());
        record::check_recording_settings(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return settings_error_status;
    }
    try {
        std::unique_ptr<Host> host = host_entry->create(settings);
        record::Recordings recordings(settings,
                                      !host_entry->properties.interactive); // outlives the machine that reports to it
        // Declared after the host and the recordings, so it is destroyed before both.
        pc::Machine machine(config);
        recordings.attach(machine);
        const int status = host->run(machine, Program{name, main, argc, argv});
        // A trace that could not be written fails the run with status 1, even when the program
        // itself returned 0.
        if (const std::string failure = machine.trace_error(); !failure.empty()) throw std::runtime_error(failure);
        recordings.check();
        return status;
    } catch (const pc::Settings_error& e) {
        // A setting the host found it cannot honour, such as an image
        // protocol the terminal lacks.
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return settings_error_status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

} // namespace

int run_program(const char* name, Program_main main, int argc, char** argv, std::span<const Given_setting> given) {
    if (const std::optional<std::string> text = information_text(name, argc, argv)) {
        std::fputs(text->c_str(), stdout);
        // The flush brings out write errors, such as a full disk, that fputs may leave in the
        // buffer.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return run_with_settings(name, main, argc, argv, given);
}

} // namespace platform::hosts
