/*
 * Fills named placeholders in a catalog text in the manner of format strings: {name} takes the
 * matching value's text, and {{ and }} stand for literal braces. Anything else in braces, or an
 * unpaired brace, makes the whole result nullopt rather than a partly filled text.
 */
#include "tolvane/lang/template_format.h"

#include <algorithm>

namespace tolvane::lang {
namespace {

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// Digits first make a positional field, and format marks or attribute access make another kind
// of field; none of them is a name.
bool is_field_name(std::string_view field) {
    return !field.empty() && is_name_start(field.front()) &&
           std::all_of(field.begin(), field.end(), is_name_char);
}

}  // namespace

std::optional<std::string> format_template(std::string_view text, const TemplateValues& values) {
    std::string out;
    out.reserve(text.size());
    // E.g. "Hi {user}, {{ok}}" with user=Ann gives "Hi Ann, {ok}".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                out.push_back('}');
                ++i;
                continue;
            }
            // A lone } outside a field is malformed.
            return std::nullopt;
        }
        if (c != '{') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            out.push_back('{');
            ++i;
            continue;
        }
        // The field ends at the first }, so "{a}}" yields a's text followed by a lone }, which
        // then fails.
        const std::size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view field = text.substr(i + 1, close - i - 1);
        if (!is_field_name(field)) return std::nullopt;
        // The first value with that name is used; its text is inserted as is, and braces in it are
        // not read again.
        const auto value = std::find_if(values.begin(), values.end(),
                                        [&](const TemplateValue& v) { return v.name == field; });
        if (value == values.end()) return std::nullopt;
        out += value->text;
        i = close;
    }
    return out;
}

}  // namespace tolvane::lang
