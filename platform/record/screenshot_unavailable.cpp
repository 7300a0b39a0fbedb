// Screenshots in a build without libpng: asking for one says why there is
// none, and the run goes on.
#include "platform/record/screenshot.h"

#include <stdexcept>

namespace platform::record {

namespace {

[[noreturn]] void no_screenshots() {
    throw std::runtime_error("screenshots need libpng, which this build was made without");
}

} // namespace

std::string save_screenshot(const pc::Screen_state&, const char*, const std::string&, picture::Aspect) {
    no_screenshots();
}

std::string save_screenshot(const pc::Screen_state&, const char*, const picture::Console_font*, picture::Aspect) {
    no_screenshots();
}

std::string save_screenshot(const pc::Screen_state&, const char*, const picture::Console_font*, picture::Aspect,
                            const Screenshot_view&) {
    no_screenshots();
}

bool can_save_screenshots() { return false; }

} // namespace platform::record
