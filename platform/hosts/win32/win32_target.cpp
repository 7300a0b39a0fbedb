#include "platform/hosts/win32/win32_target.h"

#include <string>

namespace platform::hosts {

namespace {

// Not a name an environment variable can have: only the program gives it.
constexpr const char* target_setting = "win32-target";
constexpr const char* screen_saver_value = "screen-saver";
constexpr const char* preview_prefix = "preview:";

} // namespace

std::vector<Given_setting> win32_target_settings(const Win32_target& target) {
    const std::string value = target.kind == Win32_target::Kind::screen_saver
                                  ? std::string(screen_saver_value)
                                  : preview_prefix + std::to_string(static_cast<unsigned long long>(target.parent));
    return {{"KOB_HOST", "win32"}, {target_setting, value}};
}

std::optional<Win32_target> win32_target(const pc::Settings& settings) {
    if (!settings.has(target_setting)) return std::nullopt;
    const std::string value = settings.text(target_setting);
    if (value == screen_saver_value) return Win32_target{Win32_target::Kind::screen_saver, 0};
    const std::string prefix = preview_prefix;
    if (value.rfind(prefix, 0) == 0)
        return Win32_target{Win32_target::Kind::preview,
                            static_cast<std::uintptr_t>(std::stoull(value.substr(prefix.size())))};
    return std::nullopt;
}

} // namespace platform::hosts
