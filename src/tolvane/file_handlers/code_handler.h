#pragma once
// Translation of source code and configuration files (Python, JavaScript/TypeScript, YAML, TOML,
// INI, .cfg, .env, .properties) without parsing any of their grammars: each line on its own goes
// through a fixed order of textual rules that translate comments, quoted literals after "=" or
// ":", and bare values of key-value lines, and leave everything else byte for byte. In the
// "all_text" mode every non-blank line is translated instead. From the file's kind the handler
// takes only which markers open a comment (so that a "#" in JavaScript or the "//" of an address
// in a configuration file is not taken for one) and whether a bare value is text (CodeSyntax).
// Within a line, a literal is one only where its quote opens outside other literals, and its
// escape sequences never reach the model. A line in which nothing came back translated is written
// exactly as it was read.
//
// Ownership and threads: the handler runs on the batch worker thread with the job's engine; all its
// state is local to the call. The pattern constants are compiled once and only read afterwards.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tolvane/models.h"
#include "tolvane/regex.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

// Checked in this order, so "/*" wins over "*" for a line such as "/**". A file of a kind the
// handler does not know takes all of them; the kinds below take their own.
inline constexpr std::array<std::string_view, 5> COMMENT_PREFIXES = {"#", "//", "/*", "*", "<!--"};
inline constexpr std::array<std::string_view, 1> HASH_COMMENT_PREFIXES = {"#"};
inline constexpr std::array<std::string_view, 2> INI_COMMENT_PREFIXES = {"#", ";"};
inline constexpr std::array<std::string_view, 3> SCRIPT_COMMENT_PREFIXES = {"//", "/*", "*"};

// Lines that begin (after indentation) with one of these hold code, not a bare value.
inline constexpr std::array<std::string_view, 10> SKIP_PREFIXES = {
    "import ", "from ", "export ", "return ", "class ", "def ", "function ", "const ", "let ", "var "};

// A quoted literal right after "=" or ":": (separator and white space)(quote)(content)(quote).
extern const Regex ASSIGNMENT_STRING_RE;
// A whole key-value line: (indentation, key, separator, white space)(value)(trailing comment)?.
// The trailing comment begins with "#" or "//"; in the second form only with "#", for the kinds
// in which "//" is text (the "https://" of an address).
extern const Regex BARE_ASSIGNMENT_RE;
extern const Regex HASH_BARE_ASSIGNMENT_RE;
// A line that starts with a quoted key and a colon, as in JSON-like mappings.
extern const Regex QUOTED_KEY_RE;

// Typographic quotes and the plain quote each one folds into.
struct SmartQuote {
    char32_t character;
    char replacement;
};
inline constexpr std::array<SmartQuote, 10> SMART_QUOTES = {{
    {U'\u201C', '"'},
    {U'\u201D', '"'},
    {U'\u201E', '"'},
    {U'\u201F', '"'},
    {U'\u00AB', '"'},
    {U'\u00BB', '"'},
    {U'\u2018', '\''},
    {U'\u2019', '\''},
    {U'\u201A', '\''},
    {U'\u201B', '\''},
}};

// Characters a backslash may precede in a literal and stay a single escape.
inline constexpr std::string_view LITERAL_ESCAPE_CHARACTERS = "\"'\\bfnrtux";

inline constexpr const char* CODE_PROGRESS_STAGE = "Translating code/text";

// What a kind of file takes for a comment and for a value: the prefixes that make a line a
// comment, in the order they are tried, and the key-value pattern with its kind of trailing
// comment. Bare values are translated only where an unquoted value is text: in program code it is
// an expression and in TOML a number, a boolean or a date, which a translation would break, so
// those kinds have no key-value pattern.
struct CodeSyntax {
    std::span<const std::string_view> comment_prefixes;
    const Regex* bare_assignment;  // null where bare values are no text
    // YAML: a value's anchors, tags and aliases are names, not text, and a single-quoted scalar
    // knows no backslash escapes but writes its quote twice.
    bool yaml = false;
};

// The syntax for a handler key (".py", ".env", ...); a key it does not know gets every prefix and
// both trailing-comment markers.
const CodeSyntax& code_syntax_for(std::string_view key);

// Writes the translated copy of the source to the destination and returns the destination.
std::string handle_code_text(const std::string& source_path, const std::string& destination_path,
                             translation::TranslationEngine& engine, const BatchSettings& settings);

namespace detail {

// The engine's structured translation of the pieces of one line, telling a piece that came back
// as it went in (white space aside, which the engine trims) from one that was translated.
class PieceTranslator {
public:
    // With announce_only set, every piece is only announced to the engine's look-ahead and
    // comes back as nothing, as an unchanged piece does.
    explicit PieceTranslator(translation::TranslationEngine& engine, bool announce_only = false)
        : engine_(engine), announce_only_(announce_only) {}
    // The translation, or nothing when it equals the text but for white space.
    std::optional<std::string> translate(std::string_view text);
    // Whether any piece so far came back translated.
    [[nodiscard]] bool translated_any() const { return translated_any_; }

private:
    translation::TranslationEngine& engine_;
    bool announce_only_ = false;
    bool translated_any_ = false;
};

// One line with its ending (trailing CR and LF characters), through the rules in their order;
// the line itself when nothing in it came back translated.
std::string translate_line(std::string_view line, translation::TranslationEngine& engine,
                           std::string_view mode, const CodeSyntax& syntax = code_syntax_for(""));
// Announces to the engine the pieces that translate_line may send for this line (a few more
// where a rule only applies after another one changed nothing).
void announce_line(std::string_view line, translation::TranslationEngine& engine, std::string_view mode,
                   const CodeSyntax& syntax);
// Rule 1: indentation, the comment prefix, one space and the translated body.
std::string translate_comment_line(std::string_view line, PieceTranslator& pieces, const CodeSyntax& syntax);
// Rule 2: every literal after "=" or ":" translated and made safe for its own quote again; a
// literal that came back unchanged, or holds only white space, stays as it was written.
std::string translate_assignment_strings(std::string_view line, PieceTranslator& pieces,
                                         const CodeSyntax& syntax);
// Rule 3: the value of a key-value line, its key and trailing comment untouched.
std::string translate_bare_assignment(std::string_view line, PieceTranslator& pieces,
                                      const CodeSyntax& syntax);

// A literal's new content made fit to stand between quote_char quotes again.
std::string sanitize_quoted_string_content(std::string_view text, char quote_char);
// The same for a YAML single-quoted scalar: its quote doubled, backslashes left as they are.
std::string sanitize_yaml_single_quoted_content(std::string_view text);
// Quotes folded, white space trimmed, wrapping or stray quotes the engine added dropped.
std::string normalize_translated_literal_content(std::string_view text);
// Backslashes that do not begin a known escape doubled, so the literal means what it shows.
std::string escape_backslashes_by_pattern(std::string_view text);
// Unescaped occurrences of quote_char given a backslash.
std::string escape_quote_characters(std::string_view text, char quote_char);
// Every character of SMART_QUOTES replaced by its plain quote.
std::string fold_smart_quotes(std::string_view text);

}  // namespace detail
}  // namespace tolvane::file_handlers
