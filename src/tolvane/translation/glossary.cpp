/*
 * Applies glossary entries to text as literal replacements. apply_post makes a Rule for each
 * entry, holding the term's character count and a pointer to its value, and orders the rules
 * longest term first. For each rule, replacement_for picks the value for the target language, and
 * every occurrence is replaced in the running result. Each rule therefore sees the text left by
 * the rules before it.
 */
#include "tolvane/translation/glossary.h"

#include <algorithm>
#include <vector>

#include "tolvane/text_utils.h"

namespace tolvane::translation {
namespace {

// Points into entries_ and lives only for one apply_post call.
struct Rule {
    std::string_view term;
    std::size_t length;
    const Json* entry;
};

// The replacement for the target language, falling back to the all-languages one; null to skip.
const std::string* replacement_for(const Json& entry, std::string_view target_language) {
    if (!entry.is_object()) return nullptr;
    const std::string target(target_language);
    // A non-empty target-specific string wins; an empty or non-string one falls through to the ""
    // entry, whose value is returned even when empty.
    if (const auto own = entry.find(target); own != entry.end() && own->is_string()) {
        const std::string& value = own->get_ref<const std::string&>();
        if (!value.empty()) return &value;
    }
    const auto all = entry.find("");
    if (all == entry.end() || !all->is_string()) return nullptr;
    return &all->get_ref<const std::string&>();
}

}  // namespace

Glossary::Glossary(Json entries) : entries_(std::move(entries)) {}

std::string Glossary::apply_post(std::string_view text, std::string_view target_language) const {
    std::string result(text);
    if (!entries_.is_object()) return result;
    std::vector<Rule> rules;
    rules.reserve(entries_.size());
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        rules.push_back({it.key(), character_count(it.key()), &it.value()});
    }
    // Lengths are characters, not bytes. Longest first means "New York" is replaced before "York"
    // can split it, and stable_sort keeps map order among equal lengths.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const Rule& a, const Rule& b) { return a.length > b.length; });
    for (const Rule& rule : rules) {
        if (rule.term.empty()) continue;
        const std::string* value = replacement_for(*rule.entry, target_language);
        if (value) result = replace_all(result, rule.term, *value);
    }
    return result;
}

}  // namespace tolvane::translation
