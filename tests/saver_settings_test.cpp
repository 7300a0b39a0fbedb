// The screen saver's stored settings: what a run gets from them, checked
// by the same rows as the environment's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/screensaver/saver_settings.h"

using namespace platform::hosts;
namespace pc = platform::pc;

namespace {

// The rows as the table has them; the test does not depend on which hosts
// this build has.
const pc::Setting rows[] = {
    {"KOB_SCALE", "1..16", "", "", pc::Value_rule::whole_number(1, 16)},
    {"KOB_ASPECT", "4:3 | square", "4:3", "", pc::Value_rule::choice("4:3", "square")},
    {"KOB_VOLUME", "0..100", "50", "", pc::Value_rule::whole_number(0, 100)},
};

// Joins the settings in the order they come back, so the expected strings check that order too. An
// empty list gives "".
std::string shown(const std::vector<Given_setting>& given) {
    std::string text;
    for (const Given_setting& g : given) text += g.name + "=" + g.value + " ";
    return text;
}

// Sound has no row of its own and acts through the volume: "0" gives KOB_VOLUME=0 even beside a
// stored 70, while "1" leaves the 70 alone. An empty stored string counts as nothing stored, so an
// empty Scale gives no setting.
TEST(SaverSettings, StoredValuesBecomeTheirSettings) {
    const struct {
        Stored_saver_values stored;
        const char* given;
    } cases[] = {
        {{}, ""},
        {{{"Scale", "3"}, {"Aspect", "square"}, {"Volume", "70"}, {"Sound", "1"}},
         "KOB_ASPECT=square KOB_SCALE=3 KOB_VOLUME=70 "},
        {{{"Volume", "70"}, {"Sound", "0"}}, "KOB_VOLUME=0 "},
        {{{"Sound", "0"}}, "KOB_VOLUME=0 "},
        {{{"Scale", ""}, {"Aspect", "4:3"}}, "KOB_ASPECT=4:3 "},
        {{{"Sound", ""}, {"Volume", "0"}}, "KOB_VOLUME=0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(saver_given_settings(c.stored, rows)), c.given);
}

// Several numbers sit just outside their row's range, such as 0 and 17 for 1..16. Names are
// checked too: KOB_VOLUME is refused because the stored name is Volume.
TEST(SaverSettings, BadStoredValuesAreRefusedByTheRowsRules) {
    const Stored_saver_values cases[] = {
        {{"Scale", "0"}},   {{"Scale", "17"}},  {{"Scale", "2.5"}}, {{"Aspect", "wide"}},  {{"Volume", "101"}},
        {{"Volume", "-1"}}, {{"Sound", "yes"}}, {{"Sound", "2"}},   {{"Colours", "many"}}, {{"KOB_VOLUME", "10"}},
    };
    for (const Stored_saver_values& stored : cases) {
        // Each case stores exactly one value, so the first entry is the one refused.
        const std::string name = stored.begin()->first;
        try {
            saver_given_settings(stored, rows);
            ADD_FAILURE() << name << "=" << stored.begin()->second << " was taken";
        } catch (const pc::Settings_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("HKCU\\Software\\KOB\\Screen saver\\" + name), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

// Scale 99 breaks the 1..16 rule, yet nothing is thrown: without its row the value is dropped, not
// judged.
TEST(SaverSettings, AValueWithoutItsRowInThisBuildIsLeftOut) {
    const pc::Setting only_volume[] = {rows[2]};
    EXPECT_EQ(shown(saver_given_settings({{"Scale", "99"}, {"Volume", "20"}}, only_volume)), "KOB_VOLUME=20 ");
}

} // namespace
