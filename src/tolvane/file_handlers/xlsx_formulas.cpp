#include "tolvane/file_handlers/xlsx_formulas.h"

#include <algorithm>
#include <optional>

#include "tolvane/text_utils.h"

namespace tolvane::file_handlers::detail {
namespace {

using Columns = std::map<std::string, std::string>;

bool is_name_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '\\' || byte >= 0x80;
}

// A column name may stand alone in a reference (Sales[Unit price]) only when it holds no character
// that has a meaning in formulas; inner brackets (Sales[[Net, in euro]]) always do.
bool needs_inner_brackets(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && c != ' ' && c != '_' &&
               !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    });
}

// Inside brackets an apostrophe makes the next character plain: "Don''t", "Q'[1']".
std::string unescaped(std::string_view name) {
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\'' && i + 1 < name.size()) ++i;
        plain += name[i];
    }
    return plain;
}

std::string escaped(std::string_view name) {
    std::string written;
    for (const char c : name) {
        if (c == '[' || c == ']' || c == '#' || c == '\'') written += '\'';
        written += c;
    }
    return written;
}

// The index just past the bracket that opens at `open`, or npos when it does not close.
std::size_t bracket_end(std::string_view text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '\'') {
            ++i;
        } else if (text[i] == '[') {
            ++depth;
        } else if (text[i] == ']' && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The end of a string literal or quoted sheet name that opens at `open` (its quote doubled inside).
std::size_t quoted_end(std::string_view text, std::size_t open) {
    const char quote = text[open];
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != quote) continue;
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
        } else {
            return i + 1;
        }
    }
    return text.size();
}

// Whether the text holds a bracket that no apostrophe makes plain.
bool has_open_bracket(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            ++i;
        } else if (text[i] == '[') {
            return true;
        }
    }
    return false;
}

std::optional<std::string> new_name(std::string_view written, const Columns& columns) {
    if (written.empty() || written.front() == '#') return std::nullopt;  // #All, #This Row, ...
    const auto renamed = columns.find(name_key(unescaped(written)));
    if (renamed == columns.end()) return std::nullopt;
    return renamed->second;
}

// One bracketed reference after its table name, with its column names renamed.
std::string rename_in_brackets(std::string_view reference, const Columns& columns) {
    const std::string_view inside = reference.substr(1, reference.size() - 2);
    if (!has_open_bracket(inside)) {
        // One specifier: a column, a special item, or "@" and a column of the same row.
        const std::string_view at = inside.substr(0, inside.starts_with('@') ? 1 : 0);
        const auto name = new_name(inside.substr(at.size()), columns);
        if (!name) return std::string(reference);
        const std::string column = escaped(*name);
        return needs_inner_brackets(*name) ? "[" + std::string(at) + "[" + column + "]]"
                                           : "[" + std::string(at) + column + "]";
    }
    // Specifiers in brackets of their own, between commas, colons and white space.
    std::string out = "[";
    for (std::size_t i = 0; i < inside.size();) {
        if (inside[i] != '[') {
            out += inside[i++];
            continue;
        }
        const std::size_t end = bracket_end(inside, i);
        if (end == std::string_view::npos) return std::string(reference);
        const std::string_view written = inside.substr(i + 1, end - i - 2);
        const auto name = new_name(written, columns);
        out += "[" + (name ? escaped(*name) : std::string(written)) + "]";
        i = end;
    }
    return out + "]";
}

}  // namespace

std::string name_key(std::string_view name) {
    return casefold(name);
}

std::string rename_structured_references(std::string_view formula, const ColumnRenames& renames,
                                         std::string_view own_table) {
    const auto columns_of = [&renames](std::string_view table) -> const Columns* {
        if (table.empty()) return nullptr;
        const auto found = renames.find(name_key(table));
        return found == renames.end() ? nullptr : &found->second;
    };
    std::string out;
    out.reserve(formula.size());
    for (std::size_t i = 0; i < formula.size();) {
        const char c = formula[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = quoted_end(formula, i);
            out += formula.substr(i, end - i);
            i = end;
            continue;
        }
        std::string_view table;
        if (is_name_character(c)) {
            std::size_t end = i;
            while (end < formula.size() && is_name_character(formula[end])) ++end;
            table = formula.substr(i, end - i);
            out += table;
            i = end;
            if (i >= formula.size() || formula[i] != '[') continue;
        } else if (c == '[') {
            table = own_table;
        } else {
            out += c;
            ++i;
            continue;
        }
        const std::size_t end = bracket_end(formula, i);
        if (end == std::string_view::npos) {
            out += formula.substr(i);
            break;
        }
        const std::string_view reference = formula.substr(i, end - i);
        const Columns* columns = columns_of(table);
        out += columns ? rename_in_brackets(reference, *columns) : std::string(reference);
        i = end;
    }
    return out;
}

}  // namespace tolvane::file_handlers::detail
