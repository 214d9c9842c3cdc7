#include "tolvane/file_handlers/code_handler.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "tolvane/file_handlers/base.h"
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
// What may follow a backslash in an escape that stands for a character of its own.
constexpr std::string_view CHARACTER_ESCAPE_LETTERS = "abfnrtvxuUN01234567";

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

// The length of a YAML value's anchors ("&name") and tags ("!tag") with the blanks after them.
// They name the node and its type, and an alias ("*name") names another node: none is text, and
// a translated anchor would no longer match the aliases that refer to it.
std::size_t yaml_node_properties_length(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size() && (value[at] == '&' || value[at] == '!')) {
        at = value.find_first_of(" \t", at);
        if (at != std::string_view::npos) at = value.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) return value.size();
    }
    return at < value.size() && value[at] == '*' ? value.size() : at;
}

// Which bytes of the line stand inside a quoted literal, read as the literal pattern reads one: a
// double or single quote opens it, the same quote closes it, and a backslash takes the next byte.
std::vector<bool> quoted_positions(std::string_view line) {
    std::vector<bool> quoted(line.size(), false);
    char open_quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (open_quote != 0) {
            quoted[i] = true;
            if (c == '\\' && i + 1 < line.size()) {
                quoted[++i] = true;
            } else if (c == open_quote) {
                open_quote = 0;
            }
        } else if (is_plain_quote(c)) {
            open_quote = c;
            quoted[i] = true;
        }
    }
    return quoted;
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
#define TOLVANE_KEY_VALUE(comment_markers)                                                              \
    "(*LF)^(?=" TOLVANE_WS "*+[^#=:\\n]{0,120}?" TOLVANE_WS "*+[:=])(" TOLVANE_WS                       \
    "*[^#=\\n:]{1,120}" TOLVANE_WS "*[:=]" TOLVANE_WS "*)([^#\\n]+?)(" TOLVANE_WS "*+(" comment_markers \
    ").*)?$"
const Regex BARE_ASSIGNMENT_RE(TOLVANE_KEY_VALUE("#|//"));
const Regex HASH_BARE_ASSIGNMENT_RE(TOLVANE_KEY_VALUE("#"));
#undef TOLVANE_KEY_VALUE
const Regex QUOTED_KEY_RE("(*LF)^" TOLVANE_WS "*[\"'].*[\"']" TOLVANE_WS "*:" TOLVANE_WS "*");

namespace {
const Regex WHITE_SPACE_RUN_RE("(*LF)" TOLVANE_WS "+");
}  // namespace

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

std::optional<std::string> PieceTranslator::translate(std::string_view text) {
    if (announce_only_) {
        engine_.announce_structured_texts({std::string(text)});
        return std::nullopt;
    }
    std::string translated = engine_.translate_structured_text(text);
    if (WHITE_SPACE_RUN_RE.replace_literal(translated, "") == WHITE_SPACE_RUN_RE.replace_literal(text, "")) {
        return std::nullopt;
    }
    translated_any_ = true;
    return translated;
}

std::string sanitize_yaml_single_quoted_content(std::string_view text) {
    std::string out;
    for (const char c : escape_control_characters(normalize_translated_literal_content(text))) {
        out += c;
        if (c == '\'') out += c;
    }
    return out;
}

std::string translate_comment_line(std::string_view line, PieceTranslator& pieces, const CodeSyntax& syntax) {
    const std::string_view rest = strip_leading(line);
    const std::string_view indentation = line.substr(0, line.size() - rest.size());
    const auto prefix =
        std::find_if(syntax.comment_prefixes.begin(), syntax.comment_prefixes.end(),
                     [rest](std::string_view candidate) { return rest.starts_with(candidate); });
    if (prefix == syntax.comment_prefixes.end()) return std::string(line);
    std::string_view comment = rest.substr(prefix->size());
    // A block comment can close on its line ("/** @deprecated */ readonly x"); from its "*/" on
    // the line is code again, and neither the closer nor that code goes to the model.
    std::string_view closed_by;
    if (*prefix == "/*" || *prefix == "*") {
        if (const std::size_t closer = comment.find("*/"); closer != std::string_view::npos) {
            closed_by = comment.substr(closer);
            comment = comment.substr(0, closer);
        }
    }
    const std::string_view body = strip_whitespace(comment);
    if (body.empty()) return std::string(line);
    const std::optional<std::string> translated = pieces.translate(body);
    if (!translated) return std::string(line);
    std::string out(indentation);
    out += *prefix;
    out += ' ';
    out += *translated;
    if (!closed_by.empty()) {
        out += comment.substr(static_cast<std::size_t>(body.data() - comment.data()) + body.size());
        out += closed_by;
    }
    return out;
}

namespace {

// One run of a literal's content: text for the model, or an escape sequence kept as written.
struct LiteralPart {
    std::string_view text;
    bool escape;
};

// The length of the escape sequence that starts with the backslash at content[at], with the
// digits or the braced name that belong to it.
std::size_t escape_length(std::string_view content, std::size_t at) {
    const auto run_of = [&](std::size_t from, std::size_t most, auto belongs) {
        std::size_t end = from;
        while (end < content.size() && end - from < most && belongs(content[end])) ++end;
        return end - at;
    };
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    const auto braced = [&]() -> std::size_t {
        const std::size_t close = content.find('}', at + 2);
        return close == std::string_view::npos ? 2 : close + 1 - at;
    };
    const char kind = content[at + 1];
    const bool opens_brace = at + 2 < content.size() && content[at + 2] == '{';
    if (kind == 'x') return run_of(at + 2, 2, hex);
    if (kind == 'u') return opens_brace ? braced() : run_of(at + 2, 4, hex);
    if (kind == 'U') return run_of(at + 2, 8, hex);
    if (kind == 'N' && opens_brace) return braced();
    if (octal(kind)) return run_of(at + 1, 3, octal);
    return 2;
}

// The content cut at its escape sequences, which stand for line breaks, tabs and characters
// rather than words: sent to the model they would come back changed ("\n" as "\N"), so only the
// text between them is translated. Escaped quotes and backslashes stay part of the text, which
// the sanitiser already reads them in.
std::vector<LiteralPart> split_at_escapes(std::string_view content) {
    std::vector<LiteralPart> parts;
    std::size_t text_start = 0;
    for (std::size_t i = 0; i + 1 < content.size();) {
        const char next = content[i + 1];
        if (content[i] != '\\' || CHARACTER_ESCAPE_LETTERS.find(next) == std::string_view::npos) {
            i += content[i] == '\\' ? 2 : 1;
            continue;
        }
        if (i > text_start) parts.push_back({content.substr(text_start, i - text_start), false});
        const std::size_t length = escape_length(content, i);
        parts.push_back({content.substr(i, length), true});
        i += length;
        text_start = i;
    }
    if (text_start < content.size()) parts.push_back({content.substr(text_start), false});
    return parts;
}

// One text run of a literal, translated and made safe for the quote again, or nothing when the
// model left it alone. The sanitiser trims what the engine returns; the run keeps its own edges,
// as a "Total: " in front of a number needs its space.
std::optional<std::string> translate_literal_text(std::string_view text, char quote, bool yaml,
                                                  PieceTranslator& pieces) {
    if (is_blank(text)) return std::nullopt;
    const std::optional<std::string> translated = pieces.translate(text);
    if (!translated) return std::nullopt;
    const std::string_view inner = strip_whitespace(text);
    const std::size_t inner_start = static_cast<std::size_t>(inner.data() - text.data());
    std::string out(text.substr(0, inner_start));
    out += yaml && quote == '\'' ? sanitize_yaml_single_quoted_content(*translated)
                                 : sanitize_quoted_string_content(*translated, quote);
    out += text.substr(inner_start + inner.size());
    return out;
}

std::string translate_literal(const RegexMatch& match, PieceTranslator& pieces, bool yaml) {
    const char quote = match.str(2).front();
    std::string content;
    bool translated_any = false;
    for (const LiteralPart& part : split_at_escapes(match.str(3))) {
        const std::optional<std::string> translated =
            part.escape ? std::nullopt : translate_literal_text(part.text, quote, yaml, pieces);
        content += translated.value_or(std::string(part.text));
        translated_any = translated_any || translated.has_value();
    }
    if (!translated_any) return std::string(match.str(0));
    std::string out(match.str(1));
    out += quote;
    out += content;
    out += quote;
    return out;
}

}  // namespace

std::string translate_assignment_strings(std::string_view line, PieceTranslator& pieces,
                                         const CodeSyntax& syntax) {
    // An "=" or ":" inside another literal ("a: " + b) is text, and the quote after it closes
    // that literal rather than opening one, so such a match would take code for a string.
    const std::vector<bool> quoted = quoted_positions(line);
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (const auto match = ASSIGNMENT_STRING_RE.search(line, from)) {
        if (quoted[match->position(1)]) {
            from = match->position(1) + 1;  // the separator is ASCII, so this is a character boundary
            continue;
        }
        out += line.substr(copied, match->position() - copied);
        out += translate_literal(*match, pieces, syntax.yaml);
        copied = from = match->end();
    }
    out += line.substr(copied);
    return out;
}

std::string translate_bare_assignment(std::string_view line, PieceTranslator& pieces,
                                      const CodeSyntax& syntax) {
    const std::string_view trimmed = strip_whitespace(line);
    if (!syntax.bare_assignment || trimmed.empty() || starts_with_any(trimmed, SKIP_PREFIXES)) {
        return std::string(line);
    }
    if (QUOTED_KEY_RE.search(line)) return std::string(line);
    const auto match = syntax.bare_assignment->search(line);
    if (!match) return std::string(line);
    const std::string_view value = strip_whitespace(match->str(2));
    if (value.empty() || value.find_first_of(VALUE_STRUCTURE_CHARACTERS) != std::string_view::npos) {
        return std::string(line);
    }
    const std::size_t properties = syntax.yaml ? yaml_node_properties_length(value) : 0;
    if (properties == value.size()) return std::string(line);
    const std::optional<std::string> translated = pieces.translate(value.substr(properties));
    if (!translated) return std::string(line);
    std::string out(match->str(1));
    out += value.substr(0, properties);
    out += fold_smart_quotes(*translated);
    out += match->str(3);  // empty when the line has no trailing comment
    return out;
}

namespace {

// The rules of translate_line on a line without its ending.
std::string apply_line_rules(std::string_view content, PieceTranslator& pieces, std::string_view mode,
                             const CodeSyntax& syntax) {
    if (mode == ALL_TEXT_MODE) return pieces.translate(content).value_or("");
    if (starts_with_any(strip_leading(content), syntax.comment_prefixes))
        return translate_comment_line(content, pieces, syntax);
    std::string translated = translate_assignment_strings(content, pieces, syntax);
    if (translated == content) translated = translate_bare_assignment(content, pieces, syntax);
    return translated;
}

}  // namespace

void announce_line(std::string_view line, translation::TranslationEngine& engine, std::string_view mode,
                   const CodeSyntax& syntax) {
    const std::string_view content = split_trailing_line_breaks(line).first;
    if (is_blank(content)) return;
    PieceTranslator announcer(engine, true);
    (void)apply_line_rules(content, announcer, mode, syntax);
}

std::string translate_line(std::string_view line, translation::TranslationEngine& engine,
                           std::string_view mode, const CodeSyntax& syntax) {
    const auto [content, ending] = split_trailing_line_breaks(line);
    if (is_blank(content)) return std::string(line);
    PieceTranslator pieces(engine);
    std::string translated = apply_line_rules(content, pieces, mode, syntax);
    if (!pieces.translated_any()) return std::string(line);
    translated += ending;
    return translated;
}

}  // namespace detail

const CodeSyntax& code_syntax_for(std::string_view key) {
    static const CodeSyntax any{COMMENT_PREFIXES, &BARE_ASSIGNMENT_RE};
    static const CodeSyntax configuration{HASH_COMMENT_PREFIXES, &HASH_BARE_ASSIGNMENT_RE};
    static const CodeSyntax ini{INI_COMMENT_PREFIXES, &HASH_BARE_ASSIGNMENT_RE};
    static const CodeSyntax yaml{HASH_COMMENT_PREFIXES, &HASH_BARE_ASSIGNMENT_RE, true};
    static const CodeSyntax python_or_toml{HASH_COMMENT_PREFIXES, nullptr};
    static const CodeSyntax script{SCRIPT_COMMENT_PREFIXES, nullptr};
    static const std::map<std::string_view, const CodeSyntax*> by_key = {
        {".py", &python_or_toml}, {".toml", &python_or_toml},
        {".js", &script},         {".jsx", &script},
        {".ts", &script},         {".tsx", &script},
        {".yaml", &yaml},         {".yml", &yaml},
        {".env", &configuration}, {".properties", &configuration},
        {".ini", &ini},           {".cfg", &ini},
    };
    const auto found = by_key.find(key);
    return found == by_key.end() ? any : *found->second;
}

std::string handle_code_text(const std::string& source_path, const std::string& destination_path,
                             translation::TranslationEngine& engine, const BatchSettings& settings) {
    const CodeSyntax& syntax = code_syntax_for(detail::path_key(source_path));
    const std::vector<std::string> lines = split_lines(read_text_file(source_path));
    const int total = std::max<int>(1, static_cast<int>(lines.size()));
    const std::string& mode = settings.translation_mode;
    for (const std::string& line : lines) detail::announce_line(line, engine, mode, syntax);
    std::string output;
    int index = 0;
    for (const std::string& line : lines) {
        ensure_not_cancelled(settings);
        output += detail::translate_line(line, engine, mode, syntax);
        ++index;
        report_unit_progress(settings, CODE_PROGRESS_STAGE, "Line", index, total);
    }
    write_text_file(destination_path, output);
    return destination_path;
}

}  // namespace tolvane::file_handlers
