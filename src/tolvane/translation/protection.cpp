#include "tolvane/translation/protection.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "tolvane/text_utils.h"

namespace tolvane::translation {
namespace {

constexpr std::string_view TOKEN_WORD = "VQTOKEN";
// What an exact token holds before the word TOKEN: "[[VQ".
constexpr std::size_t TOKEN_LEAD = 4;

// The digits of a key shaped like a token ("[[VQTOKEN" + digits + "]]"); nullopt for any other key.
std::optional<std::string_view> token_digits(std::string_view token) {
    if (token.size() <= TOKEN_PREFIX.size() + TOKEN_SUFFIX.size()) return std::nullopt;
    if (!token.starts_with(TOKEN_PREFIX) || !token.ends_with(TOKEN_SUFFIX)) return std::nullopt;
    const std::string_view digits =
        token.substr(TOKEN_PREFIX.size(), token.size() - TOKEN_PREFIX.size() - TOKEN_SUFFIX.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return digits;
}

// The number of a token, as its damaged forms spell it; nullopt for a key that is no token.
std::optional<std::string> damaged_form_digits(std::string_view token) {
    const std::optional<std::string_view> digits = token_digits(token);
    if (!digits || digits->size() > 18) return std::nullopt;
    return std::to_string(std::stoull(std::string(*digits)));
}

// Every exact token and every damaged form spells TOKEN, white space and then the token's digits.
const Regex& token_number_pattern() {
    static const Regex pattern(R"(TOKEN\s*([0-9]+))");
    return pattern;
}

// A damaged form of any token that starts where the search starts (\G keeps the search anchored
// and quick on long texts), its digits in group 1: not preceded by a word character; an opener;
// the token word in capitals with any extra capitals around its Q; the digits; a closer, or a
// word boundary, which lets the form take in the white space before a following word but never
// the start of a longer number.
const Regex& damaged_token_pattern() {
    static const Regex pattern(
        R"(\G(?<!\w)(?:\[\[|\[|\()\s*V[A-Z]*Q[A-Z]*TOKEN\s*([0-9]+)\s*(?:\]\]|\]|\)|\b))");
    return pattern;
}

// Bytes that can be part of "TOKEN", white space and digits; every byte of a multibyte character
// counts, since white space beyond ASCII is multibyte.
bool may_join_token_number(char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9') ||
           std::string_view("TOKEN \t\n\v\f\r").find(c) != std::string_view::npos;
}

bool is_ascii_space(char c) {
    return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// Restoration pass by pass. Each pass takes the map's tokens in order and replaces, on the text
// as the tokens before left it, first the exact token and then its damaged forms. Instead of
// scanning the whole text once per token, it keeps every place where a number stands (TOKEN,
// white space, digits) and looks only at the places of the token's own number, so a text with
// thousands of tokens costs little more than its length. Where a replacement could have made or
// unmade such a place, the places around it are found again.
class Restoration {
public:
    Restoration(std::string text, const ReplacementMap& replacements)
        : text_(std::move(text)), replacements_(replacements), size_limit_(restored_size_limit()) {}

    // One pass; true when it changed the text.
    bool pass() {
        const std::string before = text_;
        find_all_places();
        for (const auto& [token, value] : replacements_) {
            replace_exact(token, value);
            if (const std::optional<std::string> digits = damaged_form_digits(token)) {
                replace_damaged(*digits, value);
            }
            if (text_.size() > size_limit_) {
                over_limit_ = true;
                break;
            }
        }
        return text_ != before;
    }

    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    // True once the text has outgrown anything its tokens can stand for: some value holds a
    // token that leads back to itself, and each further replacement would only multiply it.
    [[nodiscard]] bool over_limit() const noexcept { return over_limit_; }

private:
    // Every token in the text stands for at most one source string, which holds each value at
    // most once (the tokens inside a value are other, distinct tokens), so a text that grows
    // beyond its length plus every value once for each token in it cannot be a restoration.
    std::size_t restored_size_limit() const {
        std::size_t values = 0;
        for (const auto& entry : replacements_) values += entry.second.size();
        std::size_t tokens = 1;
        for (std::size_t at = text_.find("TOKEN"); at != std::string::npos; at = text_.find("TOKEN", at + 5)) {
            ++tokens;
        }
        return text_.size() + tokens * values;
    }

    struct Place {
        std::size_t begin;   // the T of TOKEN
        std::size_t digits;  // first digit
        std::size_t end;     // past the last digit
        bool alive = true;
    };

    void find_all_places() {
        places_.clear();
        by_digits_.clear();
        add_places_touching(0, text_.size(), 0, text_.size());
    }

    // Records the places in text_[from, to) that touch [begin, end].
    void add_places_touching(std::size_t from, std::size_t to, std::size_t begin, std::size_t end) {
        const std::string_view window = std::string_view(text_).substr(0, to);
        std::size_t position = from;
        while (const std::optional<RegexMatch> match = token_number_pattern().search(window, position)) {
            if (match->end() >= begin && match->position() <= end) {
                by_digits_[std::string(match->str(1))].push_back(places_.size());
                places_.push_back({match->position(), match->position(1), match->end()});
            }
            position = match->end();
        }
    }

    // The live places whose digits are exactly these, left to right.
    std::vector<std::size_t> places_with(std::string_view digits) const {
        std::vector<std::size_t> found;
        const auto it = by_digits_.find(std::string(digits));
        if (it == by_digits_.end()) return found;
        for (std::size_t id : it->second) {
            if (places_[id].alive) found.push_back(id);
        }
        std::sort(found.begin(), found.end(),
                  [this](std::size_t a, std::size_t b) { return places_[a].begin < places_[b].begin; });
        return found;
    }

    void replace_exact(const std::string& token, const std::string& value) {
        std::vector<Span> spans;
        if (const std::optional<std::string_view> digits = token_digits(token)) {
            for (std::size_t id : places_with(*digits)) {
                if (places_[id].begin < TOKEN_LEAD) continue;
                const std::size_t begin = places_[id].begin - TOKEN_LEAD;
                if (text_.compare(begin, token.size(), token) == 0)
                    spans.push_back({begin, begin + token.size()});
            }
        } else if (!token.empty()) {
            for (std::size_t found = text_.find(token); found != std::string::npos;
                 found = text_.find(token, found + token.size())) {
                spans.push_back({found, found + token.size()});
            }
        }
        replace_spans(spans, value);
    }

    void replace_damaged(const std::string& digits, const std::string& value) {
        std::vector<Span> spans;
        for (std::size_t id : places_with(digits)) {
            if (const std::optional<Span> form = damaged_form_at(places_[id])) spans.push_back(*form);
        }
        replace_spans(spans, value);
    }

    // The damaged form around a place, if any: it starts at one of the at most two openers that
    // precede the place's capitals and the white space before them.
    std::optional<Span> damaged_form_at(const Place& place) const {
        std::size_t start = place.begin;
        while (start > 0 && text_[start - 1] >= 'A' && text_[start - 1] <= 'Z') --start;
        while (start > 0 &&
               (is_ascii_space(text_[start - 1]) || static_cast<unsigned char>(text_[start - 1]) >= 0x80))
            --start;
        std::size_t openers = 0;
        while (openers < 2 && start > 0 && (text_[start - 1] == '[' || text_[start - 1] == '(')) {
            --start;
            ++openers;
        }
        for (std::size_t candidate = start; candidate < start + openers; ++candidate) {
            const std::optional<RegexMatch> match = damaged_token_pattern().search(text_, candidate);
            if (match && match->position(1) == place.digits) return Span{match->position(), match->end()};
        }
        return std::nullopt;
    }

    // Replaces spans that do not overlap, as one replacement over the text would: from the right,
    // so that the spans to the left keep their offsets.
    void replace_spans(const std::vector<Span>& spans, const std::string& value) {
        for (auto span = spans.rbegin(); span != spans.rend(); ++span) replace(*span, value);
    }

    void replace(Span span, const std::string& value) {
        text_.replace(span.begin, span.end - span.begin, value);
        const std::size_t new_end = span.begin + value.size();
        for (Place& place : places_) {
            if (!place.alive) continue;
            if (place.end >= span.begin && place.begin <= span.end) {
                place.alive = false;  // taken away or possibly changed: found again below
            } else if (place.begin > span.end) {
                place.begin = place.begin - span.end + new_end;
                place.digits = place.digits - span.end + new_end;
                place.end = place.end - span.end + new_end;
            }
        }
        std::size_t from = span.begin;
        while (from > 0 && may_join_token_number(text_[from - 1])) --from;
        std::size_t to = new_end;
        while (to < text_.size() && may_join_token_number(text_[to])) ++to;
        add_places_touching(from, to, span.begin, new_end);
    }

    std::string text_;
    const ReplacementMap& replacements_;
    std::size_t size_limit_;
    bool over_limit_ = false;
    std::vector<Place> places_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_digits_;
};

// One line on standard error per pattern and process: the user learns that a pattern of theirs
// gives up on some texts, without a line for every text it gives up on.
void report_search_limit(const Regex& pattern, const RegexLimitError& error) {
    static std::mutex guard;
    static std::set<std::string> reported;
    const std::lock_guard lock(guard);
    if (!reported.insert(pattern.pattern()).second) return;
    std::cerr << "Protection pattern left out where it exceeds the search limits: " << error.what()
              << std::endl;
}

}  // namespace

std::string make_token(std::size_t number) {
    return std::string(TOKEN_PREFIX) + std::to_string(number) + std::string(TOKEN_SUFFIX);
}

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
        const std::size_t tokens_before = result.replacements.size();
        try {
            result.text = pattern.replace(result.text, [&result](const RegexMatch& match) {
                std::string token = make_token(result.replacements.size());
                result.replacements.emplace_back(token, std::string(match.str()));
                return token;
            });
        } catch (const RegexLimitError& error) {
            // A pattern that backtracks past the limits on this text masks nothing in it.
            result.replacements.resize(tokens_before);
            report_search_limit(pattern, error);
        }
    }
    return result;
}

std::string restore_text(std::string_view text, const ReplacementMap& replacements) {
    const std::size_t passes = std::max<std::size_t>(replacements.size(), 1) + 2;
    Restoration restoration{std::string(text), replacements};
    for (std::size_t pass = 0; pass < passes; ++pass) {
        const bool changed = restoration.pass();
        if (!changed || restoration.over_limit() || restoration.text().find(TOKEN_WORD) == std::string::npos) break;
    }
    return restoration.text();
}

}  // namespace tolvane::translation
