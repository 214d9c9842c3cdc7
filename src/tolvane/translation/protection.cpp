#include "tolvane/translation/protection.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "tolvane/text_utils.h"

namespace tolvane::translation {
namespace {

constexpr std::string_view TOKEN_WORD = "VQTOKEN";

// The number of a token made by make_token; nullopt for any other key.
std::optional<std::size_t> token_number(std::string_view token) {
    if (token.size() <= TOKEN_PREFIX.size() + TOKEN_SUFFIX.size()) return std::nullopt;
    if (!token.starts_with(TOKEN_PREFIX) || !token.ends_with(TOKEN_SUFFIX)) return std::nullopt;
    const std::string_view digits =
        token.substr(TOKEN_PREFIX.size(), token.size() - TOKEN_PREFIX.size() - TOKEN_SUFFIX.size());
    if (digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoull(std::string(digits)));
}

// One pass over the map, token by token: exact occurrences first, then damaged forms.
std::string restore_pass(std::string text, const ReplacementMap& replacements) {
    for (const auto& [token, value] : replacements) {
        text = replace_all(text, token, value);
        // Every damaged form still spells TOKEN, so a text without it needs no search.
        if (text.find("TOKEN") == std::string::npos) continue;
        if (const std::optional<std::size_t> number = token_number(token)) {
            text = detail::damaged_token_pattern(*number).replace_literal(text, value);
        }
    }
    return text;
}

}  // namespace

std::string make_token(std::size_t number) {
    return std::string(TOKEN_PREFIX) + std::to_string(number) + std::string(TOKEN_SUFFIX);
}

namespace detail {

const Regex& damaged_token_pattern(std::size_t number) {
    // Not preceded by a word character; an opener; the token word in capitals with any extra
    // capitals around its Q; exactly these digits; a closer, or a word boundary, which lets the
    // form take in the white space before a following word but never the start of a longer number.
    static std::mutex guard;
    static std::map<std::size_t, Regex> compiled;
    const std::lock_guard lock(guard);
    auto found = compiled.find(number);
    if (found == compiled.end()) {
        const std::string pattern = R"((?<!\w)(?:\[\[|\[|\()\s*V[A-Z]*Q[A-Z]*TOKEN\s*)" +
                                    std::to_string(number) + R"(\s*(?:\]\]|\]|\)|\b))";
        found = compiled.emplace(number, Regex(pattern)).first;
    }
    return found->second;
}

}  // namespace detail

std::vector<Regex> build_patterns(std::string_view raw_patterns, const std::vector<std::string>& keywords,
                                  bool include_defaults) {
    std::vector<Regex> patterns;
    if (include_defaults) {
        for (std::string_view pattern : DEFAULT_PROTECTION_PATTERNS) patterns.emplace_back(pattern);
    }
    for (const std::string& line : split_lines(raw_patterns)) {
        const std::string_view pattern = strip_whitespace(line);
        if (pattern.empty()) continue;
        if (std::optional<Regex> compiled = Regex::try_compile(pattern)) patterns.push_back(*compiled);
    }
    for (const std::string& keyword : keywords) {
        const std::string_view text = strip_whitespace(keyword);
        if (!text.empty()) patterns.push_back(Regex::literal(text));
    }
    return patterns;
}

ProtectedText protect_text(std::string_view text, const std::vector<Regex>& patterns) {
    ProtectedText result{std::string(text), {}};
    for (const Regex& pattern : patterns) {
        result.text = pattern.replace(result.text, [&result](const RegexMatch& match) {
            std::string token = make_token(result.replacements.size());
            result.replacements.emplace_back(token, std::string(match.str()));
            return token;
        });
    }
    return result;
}

std::string restore_text(std::string_view text, const ReplacementMap& replacements) {
    const std::size_t passes = std::max<std::size_t>(replacements.size(), 1) + 2;
    std::string current(text);
    for (std::size_t pass = 0; pass < passes; ++pass) {
        std::string next = restore_pass(current, replacements);
        const bool changed = next != current;
        current = std::move(next);
        if (!changed || current.find(TOKEN_WORD) == std::string::npos) break;
    }
    return current;
}

}  // namespace tolvane::translation
