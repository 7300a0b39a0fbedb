#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/settings.h"

using namespace platform;

namespace {

// Settings read from a fixed set of variables instead of the environment.
Settings load(const std::map<std::string, std::string>& vars) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& e : entries) environment.push_back(e.data());
    environment.push_back(nullptr);
    return load_settings(
        [&](const char* name) -> const char* {
            const auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        },
        environment.data());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Settings, DefaultsWhenNothingIsSet) {
    const Settings s = load({});
    EXPECT_FALSE(s.host.has_value());
    EXPECT_FALSE(s.clock.has_value());
    EXPECT_EQ(s.speed, Speed::period);
    EXPECT_EQ(s.aspect, Aspect::classic);
    EXPECT_EQ(s.volume, 50);
    EXPECT_EQ(s.scale, 0);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_TRUE(s.record_path.empty());
}

TEST(Settings, ValidValuesAreTaken) {
    const Settings s = load({{"KOB_HOST", "headless"},
                             {"KOB_CLOCK", "virtual"},
                             {"KOB_SPEED", "max"},
                             {"KOB_TIMEOUT", "2.5"},
                             {"KOB_ASPECT", "square"},
                             {"KOB_SCALE", "3"},
                             {"KOB_FULLSCREEN", "1"},
                             {"KOB_VOLUME", "0"},
                             {"KOB_COLORS", "256"},
                             {"KOB_KEYS", "1:ESC"}});
    EXPECT_EQ(s.host, Host_kind::headless);
    EXPECT_EQ(s.clock, Clock_kind::virtual_time);
    EXPECT_EQ(s.speed, Speed::max);
    EXPECT_DOUBLE_EQ(*s.timeout_s, 2.5);
    EXPECT_EQ(s.aspect, Aspect::square);
    EXPECT_EQ(s.scale, 3);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.colors, Color_depth::palette256);
    EXPECT_EQ(s.keys, "1:ESC");
}

TEST(Settings, BadValuesAndUnknownNamesGiveOneLineNamingTheSetting) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"KOB_HOST", "tv"},       {"KOB_CLOCK", "fast"},    {"KOB_SPEED", "turbo"},   {"KOB_TIMEOUT", "0"},
        {"KOB_TIMEOUT", "1s"},    {"KOB_PAUSE_AT", "-1"},   {"KOB_ASPECT", "16:9"},   {"KOB_SCALE", "0"},
        {"KOB_SCALE", "17"},      {"KOB_FULLSCREEN", "2"},  {"KOB_VOLUME", "101"},    {"KOB_VOLUME", "5x"},
        {"KOB_COLORS", "8"},      {"KOB_HSOT", "window"},
    };
    for (const auto& [name, value] : cases) {
        try {
            load({{name, value}});
            ADD_FAILURE() << "accepted " << name << "=" << value;
        } catch (const Settings_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(name), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

TEST(Settings, TheReadmeListsEverySetting) {
    const std::string readme = read_file(std::string(KOB_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    for (const Setting_info& s : setting_table())
        EXPECT_NE(readme.find(std::string("| `") + s.name + "` |"), std::string::npos)
            << s.name << " is missing from the README's settings table";
}

TEST(Settings, ABadValueStopsTheProgramWithStatusTwoBeforeAnythingRuns) {
    const std::string trace = std::string(KOB_BINARY_DIR) + "/settings_test_trace.jsonl";
    std::remove(trace.c_str());
    const std::string command = "KOB_HOST=headless KOB_TRACE=" + trace + " KOB_CLOCK=sundial " +
                                std::string(KOB_BINARY_DIR) + "/bin/kob NOINFO 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) output += buffer;
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(output.find("KOB_CLOCK"), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_FALSE(std::ifstream(trace).good()) << "nothing may start, not even the trace";
}
