#pragma once
// Keeps protected strings away from the model: addresses, domain names, format placeholders, the
// user's keywords and whatever the user's own patterns match are swapped for numbered tokens
// before a model call (masking) and swapped back afterwards (restoration), also where the model
// has bent a token out of shape.
//
// Ownership and threads: the functions keep no state between calls; the replacement map travels
// with its text from protect_text to restore_text. A pattern list may be shared between threads.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/regex.h"

namespace tolvane::translation {

// The built-in patterns in masking order: web addresses, www addresses, e-mail addresses, bare
// domain names, brace placeholders, named percent placeholders, %s and %d, doubled-brace variables.
//
// An address ends before a placeholder that the later patterns mask, "%(name)s", "%s" or "%d"
// ("https://host/en/%(version)s/"), so that the placeholder gets a token of its own; "%" with two
// hexadecimal digits after it is an escaped byte of the address. What follows the placeholder
// without a break ("/" and on) is masked as the rest of the address: the second branch of each
// address pattern matches there only, at the end of the pattern's previous match (\G), the
// placeholder left out of it (\K) for its own pattern to mask. It begins with a look at the "%"
// so that the search can still skip ahead to the letters and the "%" that a match begins with.
//
// A bare domain name is one or more labels of 1 to 63 letters, digits and inner hyphens, each
// followed by a dot, then one of the endings; the longest such run wins. Written only so, the
// search backtracks from the end of a run of labels and tries the run again from every label in
// it: quadratic time, and a backtracking depth that grows with the run. The form in use goes
// from one label that an ending follows to the next such label without backtracking, which ends
// at the same last one. A start that finds none makes every later start in its run of labels fail
// too (their labels are a tail of its own, before the same endings), so the second branch moves
// the search past that run.
inline constexpr std::array<std::string_view, 8> DEFAULT_PROTECTION_PATTERNS = {
    R"((?i)\bhttps?://(?:[^\s<>()%]|%(?!(?-i:\([^)]+\)[a-zA-Z]|s|d(?![0-9A-Fa-f]))))+)"
    R"(|(?=%)\G(?<=[^\s<>()])(?-i:%\([^)]+\)[a-zA-Z]|%s|%d(?![0-9A-Fa-f]))\K)"
    R"((?:[^\s<>()%]|%(?!(?-i:\([^)]+\)[a-zA-Z]|s|d(?![0-9A-Fa-f]))))+)",
    R"((?i)\bwww\.(?:[^\s<>()%]|%(?!(?-i:\([^)]+\)[a-zA-Z]|s|d(?![0-9A-Fa-f]))))+)"
    R"(|(?=%)\G(?<=[^\s<>()])(?-i:%\([^)]+\)[a-zA-Z]|%s|%d(?![0-9A-Fa-f]))\K)"
    R"((?:[^\s<>()%]|%(?!(?-i:\([^)]+\)[a-zA-Z]|s|d(?![0-9A-Fa-f]))))+)",
    R"((?i)\b[\w.+-]+@[\w.-]+\.[a-z]{2,}\b)",
    R"((?i)\b(?:(?:(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.(?!(?:de|com|org|net|eu|info|io|co|ai|app|dev)\b))*+)"
    R"([a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.(?=(?:de|com|org|net|eu|info|io|co|ai|app|dev)\b))++)"
    R"((?:de|com|org|net|eu|info|io|co|ai|app|dev)\b)"
    R"(|(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)++(*SKIP)(*F)))",
    R"(\{[^{}]+\})",
    R"(%\([^)]+\)[a-zA-Z])",
    R"(%[sd])",
    R"(\{\{[^{}]+\}\})",
};

inline constexpr std::string_view TOKEN_PREFIX = "[[VQTOKEN";
inline constexpr std::string_view TOKEN_SUFFIX = "]]";

// "[[VQTOKEN" + number + "]]".
std::string make_token(std::size_t number);

// Token and the exact string it replaced, in the order the tokens were made (token 0 first).
using ReplacementMap = std::vector<std::pair<std::string, std::string>>;

struct ProtectedText {
    std::string text;
    ReplacementMap replacements;
};

// The compiled patterns in masking order: the built-in ones (when include_defaults), then every
// user line that compiles (others are skipped without a word), then one literal pattern per
// non-blank keyword, case-sensitive and matched inside longer words too.
std::vector<Regex> build_patterns(std::string_view raw_patterns, const std::vector<std::string>& keywords,
                                  bool include_defaults = true);

// Each pattern in turn replaces its matches in the text as masked so far; token numbers run on
// across patterns, so a later pattern may mask inside an earlier token. A pattern whose search
// exceeds the regular-expression limits on this text masks nothing in it (said once per pattern
// on standard error).
ProtectedText protect_text(std::string_view text, const std::vector<Regex>& patterns);

// Puts the tokens of the map back, exact ones and damaged forms alike, over several passes so that
// nested tokens come apart. Forms it does not recognise stay in the text. Its cost follows the
// length of the text and the number of tokens found in it, and it keeps nothing between calls.
std::string restore_text(std::string_view text, const ReplacementMap& replacements);

}  // namespace tolvane::translation
