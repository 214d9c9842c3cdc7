#include "tolvane/file_handlers/pdf_optional_content.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tolvane::file_handlers {

namespace pdf = platform::pdf;

namespace {

// Visibility expressions nest; a deeper one is taken as unreadable.
constexpr int MAX_EXPRESSION_DEPTH = 32;

}  // namespace

OptionalContentVisibility::OptionalContentVisibility(const std::optional<pdf::PdfObject>& properties) {
    if (!properties) return;
    try {
        // Layers without their list or their default configuration are not switched by a viewer.
        const auto listed = properties->get("OCGs");
        const auto configuration = properties->get("D");
        if (!listed || !listed->is_array() || !configuration || !configuration->is_dictionary()) return;
        // Only the groups the document lists are switched; any other is not a layer to a viewer.
        for (const pdf::PdfObject& group : listed->items()) {
            if (const auto id = group.id()) groups_.insert(*id);
        }
        const auto base = configuration->get("BaseState");
        if (base && base->name() == "OFF") off_ = groups_;
        const auto switch_groups = [this](const std::optional<pdf::PdfObject>& list, bool on) {
            if (!list) return;
            for (const pdf::PdfObject& group : list->items()) {
                const auto id = group.id();
                if (!id || groups_.count(*id) == 0) continue;
                if (on) {
                    off_.erase(*id);
                } else {
                    off_.insert(*id);
                }
            }
        };
        // A group named in both lists ends off, the list of those off being read last.
        switch_groups(configuration->get("ON"), true);
        switch_groups(configuration->get("OFF"), false);
        has_layers_ = true;
    } catch (const std::exception&) {
        groups_.clear();
        off_.clear();
    }
}

bool OptionalContentVisibility::hides(const pdf::PdfObject& membership) const {
    if (!has_layers_) return false;
    try {
        return !membership_shows(membership);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<bool> OptionalContentVisibility::group_on(const pdf::PdfObject& group) const {
    const auto id = group.id();
    if (!id || groups_.count(*id) == 0) return std::nullopt;
    return off_.count(*id) == 0;
}

bool OptionalContentVisibility::membership_shows(const pdf::PdfObject& membership) const {
    if (const std::optional<bool> on = group_on(membership)) return *on;
    const auto type = membership.get("Type");
    if (!type || type->name() != "OCMD") return true;
    // An expression decides where there is one; the policy over the groups where there is none.
    if (const auto expression = membership.get("VE"); expression && expression->is_array())
        return expression_shows(*expression, 0);
    return policy_shows(membership);
}

bool OptionalContentVisibility::policy_shows(const pdf::PdfObject& membership) const {
    const auto groups = membership.get("OCGs");
    if (!groups) return true;
    if (!groups->is_array()) return group_on(*groups).value_or(true);
    bool any_on = false;
    bool any_off = false;
    for (const pdf::PdfObject& group : groups->items()) {
        const std::optional<bool> on = group_on(group);
        any_on = any_on || on == true;
        any_off = any_off || on == false;
    }
    const auto policy = membership.get("P");
    const std::string name = policy && policy->name() ? *policy->name() : "AnyOn";
    if (name == "AnyOn") return any_on;
    if (name == "AllOn") return !any_off;
    if (name == "AnyOff") return any_off;
    if (name == "AllOff") return !any_on;
    return true;  // a policy no viewer knows hides nothing
}

bool OptionalContentVisibility::expression_shows(const pdf::PdfObject& expression, int depth) const {
    // A part that cannot be evaluated shows, as it does to the extractor.
    if (depth > MAX_EXPRESSION_DEPTH) return true;
    if (const std::optional<bool> on = group_on(expression)) return *on;
    const std::vector<pdf::PdfObject> items = expression.items();
    if (items.empty()) return true;
    const std::optional<std::string> op = items.front().name();
    if (op == "Not") return items.size() != 2 || !expression_shows(items[1], depth + 1);
    if (op == "And") {
        return std::all_of(items.begin() + 1, items.end(),
                           [&](const pdf::PdfObject& item) { return expression_shows(item, depth + 1); });
    }
    if (op == "Or") {
        return std::any_of(items.begin() + 1, items.end(),
                           [&](const pdf::PdfObject& item) { return expression_shows(item, depth + 1); });
    }
    return true;
}

}  // namespace tolvane::file_handlers
