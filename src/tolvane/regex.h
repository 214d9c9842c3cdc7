#pragma once
// The program's one regular-expression type, on PCRE2 in UTF mode with Unicode properties: \w, \d,
// \s and \b know every script, look-behind works and a leading "(?i)" makes a pattern case-blind.
// The built-in patterns and the user's own lines go through it alike.
//
// Ownership and threads: a Regex owns its compiled code and may be copied, moved and shared by
// const reference between threads; every search allocates its own match state. Match objects and
// split pieces hold views into the subject they came from, so the subject must outlive them.
// Subjects that are not valid UTF-8 are searched too: an invalid byte simply never matches.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

// Raised for a pattern that does not compile and for a search that exceeds PCRE2's limits.
class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A search that gave up on PCRE2's match, depth or heap limit: the pattern backtracks too much on
// this subject, which says nothing about other subjects.
class RegexLimitError : public RegexError {
public:
    using RegexError::RegexError;
};

// Compile-time options beyond the pattern's own inline flags.
enum class RegexOption : std::uint32_t {
    none = 0,
    ignore_case = 1u << 0,
    multiline = 1u << 1,  // ^ and $ at every line
    dot_all = 1u << 2,    // . also matches LF
    literal = 1u << 3,    // the pattern is plain text, no character has a meaning
};

constexpr RegexOption operator|(RegexOption a, RegexOption b) {
    return static_cast<RegexOption>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool has_option(RegexOption set, RegexOption option) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(option)) != 0;
}

// One match: byte offsets into the subject for the whole match (group 0) and every capture group.
class RegexMatch {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    RegexMatch(std::string_view subject, std::vector<std::pair<std::size_t, std::size_t>> spans);

    // Group 0 and the capture groups of the pattern.
    [[nodiscard]] std::size_t group_count() const noexcept { return spans_.size(); }
    // False for a group that took no part in the match (or does not exist).
    [[nodiscard]] bool matched(std::size_t group = 0) const noexcept;
    // Byte offset of the group's start, npos when it did not take part.
    [[nodiscard]] std::size_t position(std::size_t group = 0) const noexcept;
    // Byte offset just past the group's end, npos when it did not take part.
    [[nodiscard]] std::size_t end(std::size_t group = 0) const noexcept;
    [[nodiscard]] std::size_t length(std::size_t group = 0) const noexcept;
    // The group's text (empty for a group that did not take part).
    [[nodiscard]] std::string_view str(std::size_t group = 0) const noexcept;
    [[nodiscard]] std::string_view operator[](std::size_t group) const noexcept { return str(group); }

private:
    std::string_view subject_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

// A piece of a split: the text between separators, or a separator itself.
struct RegexPiece {
    std::string_view text;
    bool is_separator = false;
};

class Regex {
public:
    using Replacer = std::function<std::string(const RegexMatch&)>;

    // Throws RegexError naming the pattern, PCRE2's reason and the offset of the fault.
    explicit Regex(std::string_view pattern, RegexOption options = RegexOption::none);
    // For patterns the user typed: nullopt instead of an exception.
    static std::optional<Regex> try_compile(std::string_view pattern,
                                            RegexOption options = RegexOption::none);
    // A pattern matching exactly this text, every character taken literally.
    static Regex literal(std::string_view text, RegexOption options = RegexOption::none);

    [[nodiscard]] const std::string& pattern() const noexcept { return pattern_; }
    // Capture groups of the pattern, group 0 not counted.
    [[nodiscard]] std::size_t capture_count() const noexcept;

    // The first match starting at or after the byte offset `start`.
    [[nodiscard]] std::optional<RegexMatch> search(std::string_view subject, std::size_t start = 0) const;
    [[nodiscard]] bool contains(std::string_view subject) const { return search(subject).has_value(); }
    // A match that spans the whole subject, backtracking as needed to find one.
    [[nodiscard]] std::optional<RegexMatch> full_match(std::string_view subject) const;
    [[nodiscard]] bool matches_whole(std::string_view subject) const {
        return full_match(subject).has_value();
    }
    // Every non-overlapping match, left to right. An empty match may follow a non-empty one
    // directly; after an empty match the scan moves on by one character.
    [[nodiscard]] std::vector<RegexMatch> find_all(std::string_view subject) const;

    // Every match replaced by what the callback returns for it, inserted as it is.
    [[nodiscard]] std::string replace(std::string_view subject, const Replacer& replacer) const;
    // Every match replaced by this very text: backslashes and dollar signs have no meaning in it.
    [[nodiscard]] std::string replace_literal(std::string_view subject, std::string_view replacement) const;

    // The subject cut at every match, the matches kept as separator pieces in between. Pieces
    // alternate text, separator, text, ... and text pieces may be empty; joining all of them
    // gives back the subject.
    [[nodiscard]] std::vector<RegexPiece> split_keeping_separators(std::string_view subject) const;

private:
    struct Code;
    // Per-call match state, so that a compiled pattern is never written to while shared.
    struct MatchState;

    Regex(std::string pattern, std::shared_ptr<const Code> code) noexcept;
    [[nodiscard]] MatchState new_match_state() const;
    // Match at `start` (or later unless anchored); nullopt when there is none.
    [[nodiscard]] std::optional<RegexMatch> match_from(MatchState& state, std::string_view subject,
                                                       std::size_t start, std::uint32_t match_options) const;
    template <typename Visit>
    void for_each_match(std::string_view subject, Visit&& visit) const;

    std::string pattern_;
    // Compiled code is immutable once built, so copies share it.
    std::shared_ptr<const Code> code_;
};

}  // namespace tolvane
