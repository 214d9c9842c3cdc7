/*
 * Wraps PCRE2's 8-bit API as a compiled pattern that copies share, plus per-search match data. The
 * constructor compiles with UTF flags, tries JIT and stores the code in a shared_ptr to const
 * Code, which frees it once the last copy goes. Each public search creates a fresh MatchState and
 * calls match_from. match_from runs pcre2_match, retries without JIT when JIT's stack runs out,
 * turns errors into exceptions and copies the offset vector into a RegexMatch. find_all, replace
 * and split_keeping_separators all walk matches through for_each_match, which steps past empty
 * matches.
 */
#include "tolvane/regex.h"

// This must be defined before pcre2.h is included; it maps the generic pcre2_* names to the 8-bit
// library functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

namespace tolvane {
namespace {

// A subject view may carry a null pointer when empty; PCRE2 wants a real address.
PCRE2_SPTR subject_pointer(std::string_view subject) {
    // The array is static, so the returned pointer stays valid after the call.
    static constexpr char EMPTY[] = "";
    return reinterpret_cast<PCRE2_SPTR>(subject.data() ? subject.data() : EMPTY);
}

std::string pcre2_message(int error_code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    const int length = pcre2_get_error_message(error_code, buffer.data(), buffer.size());
    // A negative length means PCRE2 could not give a message for this code, so the number itself
    // is shown.
    if (length < 0) return "error " + std::to_string(error_code);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

std::uint32_t compile_flags(RegexOption options) {
    // Invalid bytes in a subject must not make a search fail or misbehave: they just never match.
    std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (has_option(options, RegexOption::literal)) {
        // PCRE2 refuses UCP beside LITERAL; caseless UTF matching folds non-ASCII letters anyway.
        flags |= PCRE2_LITERAL;
    } else {
        // multiline and dot_all are applied only in this branch; in literal mode no character has
        // a meaning, so they are dropped.
        flags |= PCRE2_UCP;
        if (has_option(options, RegexOption::multiline)) flags |= PCRE2_MULTILINE;
        if (has_option(options, RegexOption::dot_all)) flags |= PCRE2_DOTALL;
    }
    if (has_option(options, RegexOption::ignore_case)) flags |= PCRE2_CASELESS;
    return flags;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

}  // namespace

struct Regex::MatchState {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
};

// Non-copyable so the pcre2_code is freed exactly once. Sharing happens through the shared_ptr in
// Regex.
struct Regex::Code {
    pcre2_code* code = nullptr;

    explicit Code(pcre2_code* compiled) noexcept : code(compiled) {}
    ~Code() { pcre2_code_free(code); }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
};

// --- RegexMatch ------------------------------------------------------------------------------

RegexMatch::RegexMatch(std::string_view subject, std::vector<std::pair<std::size_t, std::size_t>> spans)
    : subject_(subject), spans_(std::move(spans)) {}

bool RegexMatch::matched(std::size_t group) const noexcept {
    // match_from stores npos in both halves of a span for groups that took no part, so every
    // accessor checks this first.
    return group < spans_.size() && spans_[group].first != npos;
}

std::size_t RegexMatch::position(std::size_t group) const noexcept {
    return matched(group) ? spans_[group].first : npos;
}

std::size_t RegexMatch::end(std::size_t group) const noexcept {
    return matched(group) ? spans_[group].second : npos;
}

std::size_t RegexMatch::length(std::size_t group) const noexcept {
    return matched(group) ? spans_[group].second - spans_[group].first : 0;
}

std::string_view RegexMatch::str(std::size_t group) const noexcept {
    if (!matched(group)) return {};
    return subject_.substr(spans_[group].first, spans_[group].second - spans_[group].first);
}

// --- Regex -----------------------------------------------------------------------------------

Regex::Regex(std::string pattern, std::shared_ptr<const Code> code) noexcept
    : pattern_(std::move(pattern)), code_(std::move(code)) {}

Regex::Regex(std::string_view pattern, RegexOption options) : pattern_(pattern) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // The pattern length is passed explicitly, so the pattern needs no terminator and an empty
    // view with null data still works through subject_pointer.
    pcre2_code* compiled = pcre2_compile(subject_pointer(pattern), pattern.size(), compile_flags(options),
                                         &error_code, &error_offset, nullptr);
    if (!compiled) {
        throw RegexError("Invalid regular expression \"" + pattern_ + "\": " + pcre2_message(error_code) +
                         " at offset " + std::to_string(error_offset));
    }
    // Without JIT support the interpreter serves; the results are the same.
    pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
    // The return value of pcre2_jit_compile is ignored on purpose, because compiled code works
    // with or without JIT.
    code_ = std::make_shared<const Code>(compiled);
}

std::optional<Regex> Regex::try_compile(std::string_view pattern, RegexOption options) {
    try {
        return Regex(pattern, options);
    } catch (const RegexError&) {
        return std::nullopt;
    }
}

Regex Regex::literal(std::string_view text, RegexOption options) {
    return Regex(text, options | RegexOption::literal);
}

std::size_t Regex::capture_count() const noexcept {
    std::uint32_t count = 0;
    // The pattern-info return code is ignored; count stays 0 if the query fails.
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

Regex::MatchState Regex::new_match_state() const {
    MatchState state{std::unique_ptr<pcre2_match_data, MatchDataDeleter>(
        pcre2_match_data_create_from_pattern(code_->code, nullptr))};
    if (!state.data) throw std::bad_alloc();
    return state;
}

std::optional<RegexMatch> Regex::match_from(MatchState& state, std::string_view subject, std::size_t start,
                                            std::uint32_t match_options) const {
    // start equal to size is allowed, so an empty match at the very end can still be found.
    if (start > subject.size()) return std::nullopt;
    pcre2_match_data* data = state.data.get();
    int rc = pcre2_match(code_->code, subject_pointer(subject), subject.size(), start, match_options, data,
                         nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // JIT's small fixed stack ran out; the interpreter grows its frames on the heap instead.
        rc = pcre2_match(code_->code, subject_pointer(subject), subject.size(), start,
                         match_options | PCRE2_NO_JIT, data, nullptr);
    }
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    // RegexLimitError derives from RegexError, so callers that catch RegexError also see limit
    // failures.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
        throw RegexLimitError("Regular expression \"" + pattern_ +
                              "\" could not be searched: " + pcre2_message(rc));
    }
    if (rc < 0) {
        throw RegexError("Regular expression \"" + pattern_ +
                         "\" could not be searched: " + pcre2_message(rc));
    }
    // The returned count rc is one more than the highest group that was set. Pairs at or above it
    // are treated as unset whatever the vector holds, and PCRE2_UNSET marks lower groups that took
    // no part. For (a)|(b) on "b", group 1 becomes npos and group 2 spans 0..1.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const std::uint32_t pairs = pcre2_get_ovector_count(data);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.reserve(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const PCRE2_SIZE begin = ovector[2 * i];
        const PCRE2_SIZE finish = ovector[2 * i + 1];
        if (begin == PCRE2_UNSET || i >= static_cast<std::uint32_t>(rc)) {
            spans.emplace_back(RegexMatch::npos, RegexMatch::npos);
        } else {
            spans.emplace_back(begin, finish);
        }
    }
    // The match views the caller's subject, so the subject must outlive it.
    return RegexMatch(subject, std::move(spans));
}

template <typename Visit>
void Regex::for_each_match(std::string_view subject, Visit&& visit) const {
    // One match state serves the whole scan.
    MatchState state = new_match_state();
    std::size_t position = 0;
    std::uint32_t options = 0;
    // Uses <= so that an empty match at the end of the subject is still reported.
    while (position <= subject.size()) {
        std::optional<RegexMatch> match = match_from(state, subject, position, options);
        if (!match) break;
        visit(*match);
        position = match->end();
        // After an empty match the next one may not be empty at the same place, which moves the
        // scan on without skipping a non-empty match that starts there.
        options = match->length() == 0 ? PCRE2_NOTEMPTY_ATSTART : 0;
    }
}

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t start) const {
    // A fresh state on every call keeps concurrent const calls from writing shared data.
    MatchState state = new_match_state();
    return match_from(state, subject, start, 0);
}

std::optional<RegexMatch> Regex::full_match(std::string_view subject) const {
    MatchState state = new_match_state();
    // Anchoring at both ends makes PCRE2 backtrack into other alternatives: "a|ab" on "ab" matches
    // "ab" instead of failing after "a".
    return match_from(state, subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    for_each_match(subject, [&](const RegexMatch& match) { matches.push_back(match); });
    return matches;
}

std::string Regex::replace(std::string_view subject, const Replacer& replacer) const {
    std::string out;
    out.reserve(subject.size());
    // copied is the end of the last match. Matches come non-overlapping and left to right, so each
    // position is at least copied.
    std::size_t copied = 0;
    for_each_match(subject, [&](const RegexMatch& match) {
        out.append(subject.substr(copied, match.position() - copied));
        out.append(replacer(match));
        copied = match.end();
    });
    // The tail after the last match, or the whole subject when nothing matched.
    out.append(subject.substr(copied));
    return out;
}

std::string Regex::replace_literal(std::string_view subject, std::string_view replacement) const {
    const std::string text(replacement);
    // The lambda returns a copy of text for every match, and the copy is inserted without any
    // interpretation.
    return replace(subject, [&text](const RegexMatch&) { return text; });
}

std::vector<RegexPiece> Regex::split_keeping_separators(std::string_view subject) const {
    std::vector<RegexPiece> pieces;
    std::size_t copied = 0;
    for_each_match(subject, [&](const RegexMatch& match) {
        // For n matches this builds 2n+1 pieces. "a,b" split on "," gives "a", ",", "b", and
        // adjacent separators give empty text pieces between them.
        pieces.push_back({subject.substr(copied, match.position() - copied), false});
        pieces.push_back({match.str(), true});
        copied = match.end();
    });
    // Always added, so an empty subject with no match yields one empty text piece.
    pieces.push_back({subject.substr(copied), false});
    return pieces;
}

}  // namespace tolvane
