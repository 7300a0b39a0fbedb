// KOB_KEYS: a script either parses or throws one clean line; a parsed one
// has a key for every item, each in range, in time order, and items of
// equal time in the order they were written.
#include <algorithm>
#include <string>
#include <vector>

#include "check.h"
#include "platform/pc/key_script.h"

using namespace platform::pc;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::vector<Scripted_key> keys;
    try {
        keys = parse_key_script(script);
    } catch (const Key_script_error& e) {
        fuzz::require(fuzz::is_one_clean_line(e.what()), "a key script error is one clean line");
        return 0;
    }
    if (script.empty()) {
        fuzz::require(keys.empty(), "an empty script has no keys");
        return 0;
    }
    // Each item on its own gives the same key as in the whole script.
    std::vector<Scripted_key> one_by_one;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = std::min(script.find(',', start), script.size());
        const std::vector<Scripted_key> item = parse_key_script(script.substr(start, comma - start));
        fuzz::require(item.size() == 1, "every item is one key");
        one_by_one.push_back(item[0]);
        if (comma == script.size()) break;
        start = comma + 1;
    }
    fuzz::require(keys.size() == one_by_one.size(), "one key for each item");
    std::stable_sort(one_by_one.begin(), one_by_one.end(),
                     [](const Scripted_key& a, const Scripted_key& b) { return a.t_ns < b.t_ns; });
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Scripted_key& k = keys[i];
        fuzz::require(k.t_ns >= 0 && k.t_ns <= 86'400'000'000'000, "times from 0 to 86400 s");
        fuzz::require(k.key.code != 0 || k.key.scan != 0, "a key has a code or a scan code");
        fuzz::require(i == 0 || keys[i - 1].t_ns <= k.t_ns, "keys in time order");
        fuzz::require(k.t_ns == one_by_one[i].t_ns && k.key.code == one_by_one[i].key.code &&
                          k.key.scan == one_by_one[i].key.scan,
                      "equal times keep the written order");
    }
    return 0;
}
