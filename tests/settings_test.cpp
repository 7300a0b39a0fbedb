/*
 * Checks how KOB_ variables are read into Settings, and how those become a Machine_config or
 * single values such as aspect and volume. Many tests pass a small map to load, which hands it to
 * load_settings as if it were the environment; wrong input must come back as a Settings_error,
 * whose text is checked too. Others hold the settings table against the host and recorder tables
 * and against the README and man pages in the source tree. The last test starts the built program
 * and looks at its exit status, output and trace file.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hosts/run.h"
#include "platform/hosts/settings_doc.h"
#include "platform/pc/entry_table.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"
#include "platform/record/recorder.h"
#include "text_file.h"

using namespace platform::pc;
using namespace platform::picture;
using namespace platform::sound;
using namespace platform::record;
using namespace platform::hosts;

namespace {

// Settings read from a fixed set of variables instead of the environment.
Settings load(const std::map<std::string, std::string>& vars) {
    // entries owns the NAME=value strings and environment points into them, so the pointers are
    // taken in a second loop: a push_back that grows the vector would move short strings and leave
    // earlier pointers dangling. The null at the end closes the list as in the real environ.
    std::vector<std::string> entries;
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& e : entries) environment.push_back(e.data());
    environment.push_back(nullptr);
    // load_settings gets both views of the variables. Looking up known names cannot show a
    // misspelt one like KOB_HSOT; only the full list can.
    return load_settings(
        all_settings(),
        [&](const char* name) -> const char* {
            const auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        },
        environment.data());
}

using test_files::read_file;

// The text between the two marker lines of a generated block.
std::string generated_block(const std::string& text, const std::string& begin, const std::string& end) {
    const std::size_t b = text.find(begin);
    const std::size_t e = text.find(end);
    // A missing or reversed pair of markers gives this placeholder, so the caller's comparison
    // fails instead of working on a wrong piece of text.
    if (b == std::string::npos || e == std::string::npos || e < b) return "(no block)";
    // Only the start of the marker line needs to match; the rest of it is skipped, and the cut
    // ends right where the end marker begins.
    const std::size_t start = text.find('\n', b) + 1;
    return text.substr(start, e - start);
}

// The host has to exist in this build, as find_host returns null for one that does not.
const Host_properties& properties_of(const char* host) { return find_host(host)->properties; }

} // namespace

TEST(Settings, DefaultsWhenNothingIsSet) {
    const Settings s = load({});
    EXPECT_FALSE(s.has("KOB_HOST"));
    const Machine_config headless = machine_config_for(s, properties_of("headless"));
    EXPECT_EQ(headless.clock, Clock_kind::virtual_time);
    EXPECT_EQ(headless.timing.video_byte_ns, Timing::period().video_byte_ns);
    EXPECT_EQ(headless.quit_at_ns, 60'000'000'000);
    EXPECT_FALSE(headless.pace_to_real);
    EXPECT_TRUE(headless.trace_path.empty());
    EXPECT_EQ(aspect_setting(s), Aspect::classic);
    EXPECT_EQ(volume_setting(s), 50);
    EXPECT_TRUE(font_setting(s).empty());
}

TEST(Settings, ValidValuesAreTaken) {
    const Settings s = load({{"KOB_HOST", "headless"},
                             {"KOB_CLOCK", "virtual"},
                             {"KOB_SPEED", "max"},
                             {"KOB_TIMEOUT", "2.5"},
                             {"KOB_ASPECT", "square"},
                             {"KOB_VOLUME", "0"},
                             {"KOB_KEYS", "1:ESC"},
                             {"KOB_TRACE", "t.jsonl"},
                             {"KOB_WAV", "Song.WAV"}});
    EXPECT_STREQ(chosen_host(s).name, "headless");
    const Machine_config c = machine_config_for(s, properties_of("headless"));
    EXPECT_EQ(c.clock, Clock_kind::virtual_time);
    // An explicit KOB_TIMEOUT replaces the limit otherwise worked out from the keys or the start:
    // 2.5 s is kept as 2,500,000,000 ns.
    EXPECT_EQ(c.quit_at_ns, 2'500'000'000);
    ASSERT_EQ(c.keys.size(), 1u);
    EXPECT_EQ(c.keys[0].key.code, 27);
    EXPECT_EQ(c.trace_path, "t.jsonl");
    EXPECT_EQ(aspect_setting(s), Aspect::square);
    EXPECT_EQ(volume_setting(s), 0);
    // The file name keeps its case, though the ending is checked without regard to it.
    EXPECT_EQ(s.text("KOB_WAV"), "Song.WAV");
}

TEST(Settings, HostPropertiesDecideClockPauseAndTimeout) {
    // The last key comes at 70 s, past the 60 s default, so the limit moves to 70 + 5 = 75 s.
    const Settings s = load({{"KOB_PAUSE_AT", "1.5"}, {"KOB_KEYS", "70:ESC"}});
    const Machine_config headless = machine_config_for(s, properties_of("headless"));
    EXPECT_FALSE(headless.pause_at_ns.has_value()) << "a headless run has nobody to resume it";
    EXPECT_EQ(headless.quit_at_ns, 75'000'000'000) << "5 s after the last scripted key";

    const Host_properties shown{.interactive = true, .paced = true};
    const Machine_config window = machine_config_for(s, shown);
    EXPECT_EQ(window.clock, Clock_kind::real);
    EXPECT_EQ(window.pause_at_ns, 1'500'000'000);
    EXPECT_FALSE(window.quit_at_ns.has_value());

    const Settings virtual_shown = load({{"KOB_CLOCK", "virtual"}});
    // Nothing else holds virtual time back, so a paced host has to tie it to the real clock or the
    // animation would run as fast as the computer allows.
    EXPECT_TRUE(machine_config_for(virtual_shown, shown).pace_to_real);

    // A later start is every host's, and a headless run's default end
    // follows it as it follows the keys.
    const Settings late = load({{"KOB_START_AT", "130.5"}, {"KOB_KEYS", "2:x"}});
    // The start at 130.5 s lies after the key at 2 s, so the later of the two counts: 130.5 + 5 =
    // 135.5 s.
    const Machine_config late_headless = machine_config_for(late, properties_of("headless"));
    EXPECT_EQ(late_headless.start_at_ns, 130'500'000'000);
    EXPECT_EQ(late_headless.quit_at_ns, 135'500'000'000) << "5 s after the start";
    EXPECT_EQ(machine_config_for(late, shown).start_at_ns, 130'500'000'000);
    EXPECT_FALSE(headless.start_at_ns.has_value());
}

// KOB_SPEED=max: with the real clock video memory costs nothing; with the
// virtual clock the costs stay (or machine time would hardly move while a
// demo draws) and only the pacing to the host clock is lifted.
TEST(Settings, MaxSpeedLiftsTheBusCostWithTheRealClockAndThePacingWithTheVirtualOne) {
    const Host_properties shown{.interactive = true, .paced = true};
    struct Case {
        const char* clock;
        const char* speed;
        std::int64_t video_byte_ns;
        bool paced;
    };
    const Case cases[] = {
        {"real", "max", 0, false},
        {"real", "period", Timing::period().video_byte_ns, false},
        {"virtual", "max", Timing::period().video_byte_ns, false},
        {"virtual", "period", Timing::period().video_byte_ns, true},
    };
    for (const Case& c : cases) {
        const Machine_config config = machine_config_for(load({{"KOB_CLOCK", c.clock}, {"KOB_SPEED", c.speed}}), shown);
        EXPECT_EQ(config.timing.video_byte_ns, c.video_byte_ns) << c.clock << " " << c.speed;
        // Both costs are lifted together, so the expected console cost follows from the row's
        // video cost.
        EXPECT_EQ(config.timing.console_char_ns, c.video_byte_ns == 0 ? 0 : Timing::period().console_char_ns);
        EXPECT_EQ(config.pace_to_real, c.paced) << c.clock << " " << c.speed;
    }
}

TEST(Settings, BadValuesAndUnknownNamesGiveOneLineNamingTheSetting) {
    // Each pair is loaded alone, so the message can only be about that one setting. The value with
    // a newline and an escape sequence tests that the message stays one printable line whatever
    // the variable holds. 9e-10 s is 0.9 ns, which leaves no whole nanosecond and so counts as 0.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"KOB_HOST", "tv"},
        {"KOB_CLOCK", "fast"},
        {"KOB_SPEED", "turbo"},
        {"KOB_TIMEOUT", "0"},
        {"KOB_TIMEOUT", "1s"},
        {"KOB_TIMEOUT", "86401"},
        {"KOB_PAUSE_AT", "-1"},
        {"KOB_START_AT", "-1"},
        {"KOB_START_AT", "0"},
        {"KOB_START_AT", "9e-10"},
        {"KOB_START_AT", "86401"},
        {"KOB_ASPECT", "16:9"},
        {"KOB_VOLUME", "101"},
        {"KOB_VOLUME", "5x"},
        {"KOB_HSOT", "window"},
        {"KOB_CLOCK", "a\nb\x1b[2J"},
        {"KOB_WAV", "out.mp3"},
        {"KOB_WAV", "out.wav.part"},
        {"KOB_WAV", "wav"},
        // Numbers are plain decimal, and a duration "more than 0" is one in whole nanoseconds.
        {"KOB_TIMEOUT", "1E-12"},
        {"KOB_TIMEOUT", "9e-10"},
        {"KOB_TIMEOUT", " 60"},
        {"KOB_TIMEOUT", "0x1p4"},
        {"KOB_TIMEOUT", "nan"},
        {"KOB_TIMEOUT", "1e"},
        {"KOB_TIMEOUT", "."},
        {"KOB_PAUSE_AT", " 1"},
        {"KOB_PAUSE_AT", "0x1"},
        {"KOB_VOLUME", " 5"},
        {"KOB_VOLUME", "0x10"},
        {"KOB_VOLUME", "\t5"},
    };
    // Settings that belong to one host are tried for their own ranges only if that host is in the
    // build.
    if (find_host("window") != nullptr) {
        cases.insert(cases.end(), {{"KOB_SCALE", "0"}, {"KOB_SCALE", "17"}, {"KOB_FULLSCREEN", "2"}});
    }
    if (find_host("terminal") != nullptr) cases.push_back({"KOB_COLORS", "8"});
    for (const auto& [name, value] : cases) {
        try {
            load({{name, value}});
            ADD_FAILURE() << "accepted " << name << "=" << value;
        } catch (const Settings_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(name), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            EXPECT_EQ(what.find('\x1b'), std::string::npos) << "control bytes reach the terminal: " << what;
        }
    }
}

// A slip in a name (a letter swapped, missing, doubled or in lower case)
// is answered with the name meant; a name near none gets no guess.
TEST(Settings, AnUnknownNameNearAKnownOneSuggestsIt) {
    // A null second field means that no suggestion may be made. KOB_HO is two letters short of
    // KOB_HOST and gets none, while KOB_SPED, one letter short of KOB_SPEED, does. KOB_speed
    // differs in five letters but only by case, and is still matched.
    const std::pair<const char*, const char*> cases[] = {
        {"KOB_SPEDE", "KOB_SPEED"},
        {"KOB_SPED", "KOB_SPEED"},
        {"KOB_HSOT", "KOB_HOST"},
        {"KOB_VOLUMEN", "KOB_VOLUME"},
        {"KOB_speed", "KOB_SPEED"},
        {"KOB_TIMOUT", "KOB_TIMEOUT"},
        {"KOB_RECORDS", "KOB_RECORD"},
        {"KOB_PAUSEAT", "KOB_PAUSE_AT"},
        {"KOB_WAVE", "KOB_WAV"},
        {"KOB_X", nullptr},
        {"KOB_", nullptr},
        {"KOB_NONSENSE", nullptr},
        {"KOB_SPEEDY_GONZALES", nullptr},
        {"KOB_HO", nullptr},
    };
    for (const auto& [name, meant] : cases) {
        try {
            load({{name, "1"}});
            ADD_FAILURE() << "accepted " << name;
        } catch (const Settings_error& e) {
            const std::string expected = std::string("unknown setting \"") + name + "\"" +
                                         (meant != nullptr ? std::string(": did you mean ") + meant + "?" : "") +
                                         " (see the README for the KOB_ settings)";
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

// Decimal numbers in every form people write them are taken as they read,
// down to the shortest duration the machine has.
TEST(Settings, DecimalNumbersAreTakenToTheNanosecond) {
    // Digits below a nanosecond are cut off, not rounded: 1.5E-9 s gives 1 ns. As 9e-10 is refused
    // above, 1e-9 is the shortest duration taken.
    const std::pair<const char*, std::int64_t> timeouts[] = {
        {"1e-9", 1},           {"1.5E-9", 1},         {".5", 500'000'000},
        {"2.", 2'000'000'000}, {"+3", 3'000'000'000}, {"1e3", 1'000'000'000'000},
    };
    for (const auto& [text, ns] : timeouts)
        EXPECT_EQ(machine_config_for(load({{"KOB_TIMEOUT", text}}), properties_of("headless")).quit_at_ns, ns) << text;
    EXPECT_EQ(load({{"KOB_VOLUME", "+7"}}).whole_number("KOB_VOLUME", 0), 7);
}

TEST(Settings, FileEndingsAndOwnChecksAreRulesWithTheirOwnMessages) {
    // Endings match whatever their case, but only at the end of the name: .gif by itself passes,
    // while gif without the dot and a.gif.part do not.
    const Value_rule endings = Value_rule::file_ending(".gif", ".mp4", ".mkv");
    for (const char* good : {"a.gif", "dir/b.MP4", "c.Mkv", ".gif"})
        EXPECT_NO_THROW(endings.check("KOB_X", good)) << good;
    for (const char* bad : {"a.avi", "gif", "a.gif.part", ""}) {
        try {
            endings.check("KOB_X", bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Settings_error& e) {
            EXPECT_EQ(std::string(e.what()), "KOB_X=\"" + std::string(bad) +
                                                 "\" is not valid: expected a file name ending in .gif, .mp4 or .mkv");
        }
    }
    EXPECT_NO_THROW(Value_rule::file().check("KOB_X", "anything"));

    // The custom rule brings its own test and the phrase that the message puts after the word
    // "expected".
    const Value_rule even =
        Value_rule::custom([](const std::string& v) { return v.size() % 2 == 0; }, "an even length");
    EXPECT_NO_THROW(even.check("KOB_Y", "ab"));
    try {
        even.check("KOB_Y", "abc");
        ADD_FAILURE() << "accepted abc";
    } catch (const Settings_error& e) {
        EXPECT_EQ(std::string(e.what()), "KOB_Y=\"abc\" is not valid: expected an even length");
    }
}

TEST(Settings, EachRowsDocumentedValuesAgreeWithItsRule) {
    for (const Setting& s : all_settings()) {
        std::string words;
        switch (s.rule.kind) {
        case Value_rule::Kind::choice:
            // Unused places in the fixed array of choices are null and are passed over; the words
            // a and b must be documented as "a | b".
            for (const char* c : s.rule.choices)
                if (c != nullptr) words += (words.empty() ? "" : " | ") + std::string(c);
            EXPECT_EQ(words, s.values) << s.name;
            break;
        case Value_rule::Kind::whole_number:
            EXPECT_EQ(std::to_string(static_cast<int>(s.rule.min)) + ".." +
                          std::to_string(static_cast<int>(s.rule.max)),
                      s.values)
                << s.name;
            break;
        case Value_rule::Kind::seconds:
            EXPECT_NE(std::string(s.values).find(std::to_string(static_cast<int>(s.rule.max))), std::string::npos)
                << s.name << ": the limit is not documented";
            break;
        case Value_rule::Kind::file:
            for (const char* c : s.rule.choices)
                if (c != nullptr) words += (words.empty() ? "FILE" : " | FILE") + std::string(c);
            // A file rule without endings gives nothing to compare with, so the text of such a row
            // is free.
            if (!words.empty()) {
                EXPECT_EQ(words, s.values) << s.name;
            }
            break;
        default: break;
        }
    }
}

// KOB_HOST takes the names of the host table and KOB_RECORD the endings of
// the recorder table, every one of them and nothing else.
TEST(Settings, TheChoiceRowsTakeTheTablesWords) {
    // The name has to be in the table, as the result of the search is dereferenced at once.
    auto row = [](const char* name) {
        const auto rows = all_settings();
        return *std::find_if(rows.begin(), rows.end(),
                             [name](const Setting& s) { return std::string(s.name) == name; });
    };
    auto choices_of = [](const Setting& s) {
        std::vector<std::string> words;
        for (const char* c : s.rule.choices)
            if (c != nullptr) words.push_back(c);
        return words;
    };
    std::vector<std::string> hosts, endings;
    for (const Host_entry* e : host_table()) hosts.push_back(e->name);
    for (const Recorder_entry* e : recorder_table())
        for (const char* ending : e->record_endings) endings.push_back(ending);
    // Whole vectors are compared, so the order of the words has to agree with the tables too.
    EXPECT_EQ(choices_of(row("KOB_HOST")), hosts);
    EXPECT_EQ(choices_of(row("KOB_RECORD")), endings);
}

TEST(Settings, AWordChoiceShowsEveryWordAndRefusesMoreThanItsRuleHolds) {
    // The shown text puts FILE before each ending, while the rule keeps the bare endings and so
    // accepts a.WAV.
    const Word_choice files = word_choice({".gif", ".wav"}, Value_rule::file(), "FILE");
    EXPECT_EQ(files.values, "FILE.gif | FILE.wav");
    EXPECT_EQ(files.rule.kind, Value_rule::Kind::file);
    EXPECT_NO_THROW(files.rule.check("KOB_X", "a.WAV"));
    EXPECT_THROW(files.rule.check("KOB_X", "a.mp4"), Settings_error);

    // Fills the rule to its exact capacity, read from the array itself. One word more throws
    // std::logic_error, not Settings_error, since the mistake would lie in the program's own
    // tables and not in a user's value.
    std::vector<const char*> words(Value_rule{}.choices.size(), "w");
    EXPECT_NO_THROW(word_choice(words, Value_rule{Value_rule::Kind::choice}));
    words.push_back("seventh");
    EXPECT_THROW(word_choice(words, Value_rule{Value_rule::Kind::choice}), std::logic_error);
}

TEST(Settings, TheReadmeAndTheManPagesShowTheTableAsItIs) {
    // The rows of a host left out of the build would be missing from the generated text, and the
    // comparison would fail with nothing wrong in the documents.
    if (find_host("window") == nullptr || find_host("terminal") == nullptr)
        GTEST_SKIP() << "the documentation describes the build with every host";
    const std::string readme = read_file(std::string(KOB_SOURCE_DIR) + "/README.md");
    // The block is compared character by character, so a change to the table that shows in the
    // generated text needs the script run again.
    EXPECT_EQ(generated_block(readme, "<!-- settings table begin", "<!-- settings table end"), settings_markdown())
        << "run scripts/update-settings-docs";
    for (const char* page : {"/dist/kob.6", "/dist/kob2.6"}) {
        const std::string man = read_file(std::string(KOB_SOURCE_DIR) + page);
        EXPECT_EQ(generated_block(man, ".\\\" settings begin", ".\\\" settings end"), settings_man())
            << page << ": run scripts/update-settings-docs";
    }
}

TEST(Settings, ABadValueStopsTheProgramWithStatusTwoBeforeAnythingRuns) {
    const std::string trace = std::string(KOB_BINARY_DIR) + "/settings_test_trace.jsonl";
    // A trace left by an earlier run would make the last check fail.
    std::remove(trace.c_str());
    // popen gives only standard output, so 2>&1 brings in the error message. As both streams share
    // one pipe, the count of one newline below covers everything the program printed.
    const std::string command = "KOB_HOST=headless KOB_TRACE=" + trace + " KOB_CLOCK=sundial " +
                                std::string(KOB_BINARY_DIR) + "/bin/kob NOINFO 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) output += buffer;
    // pclose returns a wait status, not the exit code, so the code has to be taken out with the
    // macros.
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(output.find("KOB_CLOCK"), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_FALSE(std::ifstream(trace).good()) << "nothing may start, not even the trace";
}
