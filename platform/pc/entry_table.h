// The shape the host table and the recorder table share: each lists the
// entries (`const Entry` objects with a `name`) that this build has, made
// by CMake from the kob_host and kob_recorder declarations
// (cmake/plugins.cmake), and a setting row chooses among their words
// (KOB_HOST the hosts' names, KOB_RECORD the recorders' file endings).
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/settings.h"

namespace platform::pc {

// The entry of `table` named `name`, or null.
template <typename Entry>
const Entry* find_entry(std::span<const Entry* const> table, std::string_view name) {
    for (const Entry* e : table)
        if (name == e->name) return e;
    return nullptr;
}

// What a row that takes one of `words` shows and checks.
struct Word_choice {
    // As the documentation shows them: each word after `prefix`, joined by
    // " | " ("FILE.gif | FILE.wav").
    std::string values;
    // `rule` with the words as its choices.
    Value_rule rule;
};
// Throws std::logic_error when there are more words than a rule holds:
// a row would show a word that its rule refuses.
inline Word_choice word_choice(const std::vector<const char*>& words, Value_rule rule, std::string_view prefix = "") {
    if (words.size() > rule.choices.size())
        throw std::logic_error("a setting row has room for " + std::to_string(rule.choices.size()) + " choices, not " +
                               std::to_string(words.size()));
    Word_choice choice{{}, rule};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) choice.values += " | ";
        choice.values += std::string(prefix) + words[i];
        choice.rule.choices[i] = words[i];
    }
    return choice;
}

} // namespace platform::pc
