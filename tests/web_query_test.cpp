/*
 * Checks how the query string of the web page becomes a run: the demo, its arguments, and the
 * settings and machine configuration. Good queries go straight through parse_web_query and the
 * resulting fields are compared. Bad ones go through error_of, which turns the Settings_error into
 * its text, so that the wording a user sees is tested too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/web/web_query.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"

using namespace platform::picture;
using namespace platform::sound;
using namespace platform::hosts;

namespace {

// Gives the message of the Settings_error that the query raises. An accepted query gives "(no
// error)", which begins like none of the expected messages and so fails the comparison. Other
// kinds of exception are not caught here and fail the test by themselves.
std::string error_of(const std::string& query) {
    try {
        parse_web_query(query);
    } catch (const platform::pc::Settings_error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(Web_query, DemoAndArguments) {
    struct Case {
        const char* query;
        const char* demo;
        std::vector<std::string> args;
    };
    // The leading question mark may be left out, the parameters may come in either order, and
    // empty pieces between ampersands are skipped. Arguments are split at spaces after decoding,
    // where both + and %20 stand for a space: a+b%20c gives a, b and c, and %4eOINFO gives NOINFO.
    const Case cases[] = {
        {"?demo=kob", "kob", {}},
        {"demo=kob2", "kob2", {}},
        {"?demo=kob&args=NOINFO", "kob", {"NOINFO"}},
        {"?args=N&demo=kob2", "kob2", {"N"}},
        {"?demo=kob&args=", "kob", {}},
        {"?demo=kob2&args=a+b%20c", "kob2", {"a", "b", "c"}},
        {"?demo=kob&&args=%4eOINFO&", "kob", {"NOINFO"}},
    };
    for (const Case& c : cases) {
        const Web_run run = parse_web_query(c.query);
        EXPECT_EQ(run.demo, c.demo) << c.query;
        EXPECT_EQ(run.args, c.args) << c.query;
    }
}

TEST(Web_query, ParametersAreTheSettingsOfAShownHost) {
    const Web_run defaults = parse_web_query("?demo=kob2");
    EXPECT_EQ(defaults.config.clock, platform::pc::Clock_kind::real);
    EXPECT_EQ(defaults.config.timing.video_byte_ns, platform::pc::Timing::period().video_byte_ns);
    EXPECT_FALSE(defaults.config.quit_at_ns.has_value()); // only the headless host presses ESC by itself
    EXPECT_FALSE(defaults.config.pause_at_ns.has_value());
    EXPECT_EQ(aspect_setting(defaults.settings), Aspect::classic);
    EXPECT_EQ(volume_setting(defaults.settings), 50);

    const Web_run run =
        parse_web_query("?demo=kob2&clock=virtual&aspect=square&volume=30&keys=0.5:x,2:ESC&pause_at=1.25");
    EXPECT_EQ(run.config.clock, platform::pc::Clock_kind::virtual_time);
    EXPECT_TRUE(run.config.pace_to_real); // a virtual clock on a page keeps to the page's time
    EXPECT_EQ(aspect_setting(run.settings), Aspect::square);
    EXPECT_EQ(volume_setting(run.settings), 30);
    // Stops here on a wrong count, since the next lines index into the list. The items are
    // seconds:key, separated by commas, and the times are kept in nanoseconds: 0.5 becomes
    // 500'000'000.
    ASSERT_EQ(run.config.keys.size(), 2u);
    EXPECT_EQ(run.config.keys[0].t_ns, 500'000'000);
    EXPECT_EQ(run.config.keys[0].key.code, 'x');
    EXPECT_EQ(run.config.keys[1].key.code, 27);
    EXPECT_EQ(run.config.pause_at_ns, 1'250'000'000);

    // Full speed is expressed as a cost of 0 ns for each video byte, in place of the period's
    // value that the defaults carry.
    EXPECT_EQ(parse_web_query("?demo=kob&speed=max").config.timing.video_byte_ns, 0);
    EXPECT_FALSE(defaults.config.start_at_ns.has_value());
    EXPECT_EQ(parse_web_query("?demo=kob2&t=131.25").config.start_at_ns, 131'250'000'000);
}

TEST(Web_query, BadQueriesNameTheParameter) {
    // The limits differ between parameters: t must be more than 0, while pause_at takes 0 as well.
    // Values and names are quoted after decoding, with control characters written out, so %0A
    // appears as \x0A. A bad escape is reported with the whole undecoded piece, as in speed=max%2.
    const std::pair<const char*, const char*> cases[] = {
        {"", "the query names no demo: expected ?demo=kob or ?demo=kob2"},
        {"?args=N", "the query names no demo: expected ?demo=kob or ?demo=kob2"},
        {"?demo=dos", "?demo=\"dos\" is not valid: expected kob or kob2"},
        {"?demo=kob&speed=fast", "?speed=\"fast\" is not valid: expected period or max"},
        {"?demo=kob&volume=101", "?volume=\"101\" is not valid: expected a whole number from 0 to 100"},
        {"?demo=kob&aspect=16:9", "?aspect=\"16:9\" is not valid: expected 4:3 or square"},
        {"?demo=kob&clock=wall", "?clock=\"wall\" is not valid: expected real or virtual"},
        {"?demo=kob&pause_at=-1", "?pause_at=\"-1\" is not valid: expected seconds from 0 to 86400"},
        {"?demo=kob&t=0", "?t=\"0\" is not valid: expected seconds, more than 0 and at most 86400"},
        {"?demo=kob&keys=1:NOPE", "?keys item \"1:NOPE\" is not valid: unknown key"},
        {"?demo=kob&host=window", "unknown query parameter \"?host\" (known: demo, args, speed, aspect, volume, clock, "
                                  "keys, pause_at, speaker, t)"},
        {"?demo=kob&demo=kob2", "query parameter ?demo is given twice"},
        {"?demo=k%0Ab%1B[2J", "?demo=\"k\\x0Ab\\x1B[2J\" is not valid: expected kob or kob2"},
        {"?demo=kob&%1B[31m=1", "unknown query parameter \"?\\x1B[31m\" (known: "},
        {"?demo=kob&speed=%zz", "the query has a bad %-escape in \"speed=%zz\""},
        {"?demo=kob&speed=max%2", "the query has a bad %-escape in \"speed=max%2\""},
    };
    for (const auto& [query, message] : cases) {
        const std::string error = error_of(query);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. That lets a row stop early, as the one ending in "(known: " does.
        EXPECT_EQ(error.rfind(message, 0), 0u) << query << ": " << error;
        // A message must stay on one line even when the query carries an encoded line break.
        EXPECT_EQ(error.find('\n'), std::string::npos) << query;
    }
}
