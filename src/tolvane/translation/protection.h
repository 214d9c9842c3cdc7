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
inline constexpr std::array<std::string_view, 8> DEFAULT_PROTECTION_PATTERNS = {
    R"((?i)\bhttps?://[^\s<>()]+)",
    R"((?i)\bwww\.[^\s<>()]+)",
    R"((?i)\b[\w.+-]+@[\w.-]+\.[a-z]{2,}\b)",
    R"((?i)\b(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:de|com|org|net|eu|info|io|co|ai|app|dev)\b)",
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
// across patterns, so a later pattern may mask inside an earlier token.
ProtectedText protect_text(std::string_view text, const std::vector<Regex>& patterns);

// Puts the tokens of the map back, exact ones and damaged forms alike, over several passes so that
// nested tokens come apart. Forms it does not recognise stay in the text.
std::string restore_text(std::string_view text, const ReplacementMap& replacements);

namespace detail {
// The pattern that finds the damaged forms of the token numbered `number`; compiled once per number.
const Regex& damaged_token_pattern(std::size_t number);
}  // namespace detail

}  // namespace tolvane::translation
