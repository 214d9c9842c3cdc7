#pragma once
// Fills the named fields of an interface-text template: "{count} keywords". A field is only a name
// in braces; "{{" and "}}" stand for literal braces. Pure functions, safe on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::lang {

// One named value; whole numbers are written in decimal.
struct TemplateValue {
    TemplateValue(std::string_view field_name, std::string_view field_text)
        : name(field_name), text(field_text) {}
    TemplateValue(std::string_view field_name, long long number)
        : name(field_name), text(std::to_string(number)) {}

    std::string name;
    std::string text;
};
using TemplateValues = std::vector<TemplateValue>;

// The filled template, or nothing when it does not format: a field that names no given value,
// a brace without its partner, an empty, numbered or otherwise malformed field. Values that the
// template does not name are ignored.
std::optional<std::string> format_template(std::string_view text, const TemplateValues& values);

}  // namespace tolvane::lang
