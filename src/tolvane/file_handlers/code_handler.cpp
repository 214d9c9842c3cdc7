#include "tolvane/file_handlers/code_handler.h"

#include <algorithm>
#include <vector>

#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {
namespace {

// White space as the rest of the program trims it, so that what a pattern treats as white space
// and what a trim removes are the same characters. (*LF) pins "." and "$" to LF alone whatever
// newline convention the library was built with.
#define TOLVANE_WS                                                                                          \
    "[\\t-\\r\\x{1C}-\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}" \
    "\\x{3000}]"

constexpr std::string_view ALL_TEXT_MODE = "all_text";
constexpr std::string_view VALUE_STRUCTURE_CHARACTERS = "{}()[]";

std::string_view strip_leading(std::string_view text) {
    const std::string_view stripped = strip_whitespace(text);
    return text.substr(static_cast<std::size_t>(stripped.data() - text.data()));
}

std::string_view strip_trailing(std::string_view text) {
    const std::string_view stripped = strip_whitespace(text);
    return text.substr(0, static_cast<std::size_t>(stripped.data() - text.data()) + stripped.size());
}

bool starts_with_any(std::string_view text, const auto& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](std::string_view prefix) { return text.starts_with(prefix); });
}

bool is_plain_quote(char c) {
    return c == '"' || c == '\'';
}

std::string encode_utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

struct EncodedSmartQuote {
    std::string bytes;
    char replacement;
};

const std::vector<EncodedSmartQuote>& encoded_smart_quotes() {
    static const std::vector<EncodedSmartQuote> table = [] {
        std::vector<EncodedSmartQuote> encoded;
        for (const SmartQuote& quote : SMART_QUOTES)
            encoded.push_back({encode_utf8(quote.character), quote.replacement});
        return encoded;
    }();
    return table;
}

// Drops a quote that the text has exactly once, when it stands at the given end.
void drop_lone_quote_at_start(std::string_view& text) {
    if (!text.empty() && is_plain_quote(text.front()) &&
        std::count(text.begin(), text.end(), text.front()) == 1) {
        text = strip_leading(text.substr(1));
    }
}

void drop_lone_quote_at_end(std::string_view& text) {
    if (!text.empty() && is_plain_quote(text.back()) &&
        std::count(text.begin(), text.end(), text.back()) == 1) {
        text = strip_trailing(text.substr(0, text.size() - 1));
    }
}

std::string escape_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::pair<std::string_view, std::string_view> split_trailing_line_breaks(std::string_view line) {
    const std::size_t content_end = line.find_last_not_of("\r\n");
    const std::size_t split = content_end == std::string_view::npos ? 0 : content_end + 1;
    return {line.substr(0, split), line.substr(split)};
}

}  // namespace

// The literal's content is "(?:\\.|(?!\2).)*" before the closing quote. Run as written, that loop
// backtracks through every way of pairing the backslashes before it gives up, which takes
// exponential time on a line with a long run of them after its last quote. Its first successful
// path is always one of two: pair every backslash and stop at the first quote left unpaired, or,
// when every quote got paired, take all up to the last quote of the line. The branches below are
// exactly these two, with nothing to backtrack into, so the matches are the same in linear time.
const Regex ASSIGNMENT_STRING_RE("(*LF)([=:]" TOLVANE_WS
                                 "*)([\"'])(?|((?>(?:\\\\.|(?!\\2).)*))(\\2)|(.*)(\\2))");
// The key-value pattern proper starts at its first capture group. Where it cannot match, its
// overlapping white space and key parts retry every split of a long white-space run, so the
// look-ahead first checks what any match needs: a separator reached through at most 120 characters
// between white space, none of them "#". The trailing comment's white space is taken whole, since
// giving part of it back can never uncover the "#" or "//" that must follow it.
const Regex BARE_ASSIGNMENT_RE("(*LF)^(?=" TOLVANE_WS "*+[^#=:\\n]{0,120}?" TOLVANE_WS "*+[:=])(" TOLVANE_WS
                               "*[^#=\\n:]{1,120}" TOLVANE_WS "*[:=]" TOLVANE_WS "*)([^#\\n]+?)(" TOLVANE_WS
                               "*+(#|//).*)?$");
const Regex QUOTED_KEY_RE("(*LF)^" TOLVANE_WS "*[\"'].*[\"']" TOLVANE_WS "*:" TOLVANE_WS "*");

#undef TOLVANE_WS

namespace detail {

std::string fold_smart_quotes(std::string_view text) {
    const auto& table = encoded_smart_quotes();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto quote = std::find_if(table.begin(), table.end(), [&](const EncodedSmartQuote& entry) {
            return text.substr(i).starts_with(entry.bytes);
        });
        if (quote == table.end()) {
            out += text[i++];
        } else {
            out += quote->replacement;
            i += quote->bytes.size();
        }
    }
    return out;
}

std::string normalize_translated_literal_content(std::string_view text) {
    const std::string folded = fold_smart_quotes(text);
    std::string_view view = strip_whitespace(folded);
    if (view.size() >= 2 && view.front() == view.back() && is_plain_quote(view.front())) {
        view = strip_whitespace(view.substr(1, view.size() - 2));
    }
    drop_lone_quote_at_start(view);
    drop_lone_quote_at_end(view);
    return std::string(view);
}

std::string escape_backslashes_by_pattern(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
        } else if (i + 1 < text.size() &&
                   LITERAL_ESCAPE_CHARACTERS.find(text[i + 1]) != std::string_view::npos) {
            out += text.substr(i, 2);
            ++i;
        } else {
            out += "\\\\";
        }
    }
    return out;
}

std::string escape_quote_characters(std::string_view text, char quote_char) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            out += text.substr(i, 2);
            ++i;
        } else {
            if (text[i] == quote_char) out += '\\';
            out += text[i];
        }
    }
    return out;
}

std::string sanitize_quoted_string_content(std::string_view text, char quote_char) {
    const std::string normalized = normalize_translated_literal_content(text);
    return escape_quote_characters(escape_backslashes_by_pattern(escape_control_characters(normalized)),
                                   quote_char);
}

std::string translate_comment_line(std::string_view line, translation::TranslationEngine& engine) {
    const std::string_view rest = strip_leading(line);
    const std::string_view indentation = line.substr(0, line.size() - rest.size());
    const auto prefix =
        std::find_if(COMMENT_PREFIXES.begin(), COMMENT_PREFIXES.end(),
                     [rest](std::string_view candidate) { return rest.starts_with(candidate); });
    if (prefix == COMMENT_PREFIXES.end()) return std::string(line);
    const std::string_view body = strip_whitespace(rest.substr(prefix->size()));
    std::string out(indentation);
    out += *prefix;
    if (!body.empty()) {
        out += ' ';
        out += engine.translate_structured_text(body);
    }
    return out;
}

std::string translate_assignment_strings(std::string_view line, translation::TranslationEngine& engine) {
    return ASSIGNMENT_STRING_RE.replace(line, [&engine](const RegexMatch& match) {
        const std::string_view content = match.str(3);
        const char quote = match.str(2).front();
        const std::string translated =
            is_blank(content) ? std::string(content) : engine.translate_structured_text(content);
        std::string out(match.str(1));
        out += quote;
        out += sanitize_quoted_string_content(translated, quote);
        out += quote;
        return out;
    });
}

std::string translate_bare_assignment(std::string_view line, translation::TranslationEngine& engine) {
    const std::string_view trimmed = strip_whitespace(line);
    if (trimmed.empty() || starts_with_any(trimmed, SKIP_PREFIXES)) return std::string(line);
    if (QUOTED_KEY_RE.search(line)) return std::string(line);
    const auto match = BARE_ASSIGNMENT_RE.search(line);
    if (!match) return std::string(line);
    const std::string_view value = strip_whitespace(match->str(2));
    if (value.empty() || value.find_first_of(VALUE_STRUCTURE_CHARACTERS) != std::string_view::npos) {
        return std::string(line);
    }
    std::string out(match->str(1));
    out += fold_smart_quotes(engine.translate_structured_text(value));
    out += match->str(3);  // empty when the line has no trailing comment
    return out;
}

std::string translate_line(std::string_view line, translation::TranslationEngine& engine,
                           std::string_view mode) {
    const auto [content, ending] = split_trailing_line_breaks(line);
    if (is_blank(content)) return std::string(line);
    std::string translated;
    if (mode == ALL_TEXT_MODE) {
        translated = engine.translate_structured_text(content);
    } else if (starts_with_any(strip_leading(content), COMMENT_PREFIXES)) {
        translated = translate_comment_line(content, engine);
    } else {
        translated = translate_assignment_strings(content, engine);
        if (translated == content) translated = translate_bare_assignment(content, engine);
    }
    translated += ending;
    return translated;
}

}  // namespace detail

std::string handle_code_text(const std::string& source_path, const std::string& destination_path,
                             translation::TranslationEngine& engine, const BatchSettings& settings) {
    const std::vector<std::string> lines = split_lines(read_text_file(source_path));
    const int total = std::max<int>(1, static_cast<int>(lines.size()));
    const std::string& mode = settings.translation_mode;
    std::string output;
    int index = 0;
    for (const std::string& line : lines) {
        ensure_not_cancelled(settings);
        output += detail::translate_line(line, engine, mode);
        ++index;
        report_unit_progress(settings, CODE_PROGRESS_STAGE, "Line", index, total);
    }
    write_text_file(destination_path, output);
    return destination_path;
}

}  // namespace tolvane::file_handlers
