/*
 * Splits one Markdown line into pieces to translate and pieces to keep as written, and follows
 * fenced code blocks from line to line. kept_spans scans the line once for code spans, autolinks,
 * and the brackets and targets of links and images, returning spans sorted by start.
 * split_markdown_line turns the gaps between those spans into prose pieces. Pieces are views into
 * the caller's line, which must outlive them. MarkdownFences keeps the open fence between calls,
 * so is_code has to see every line of a document in order.
 */
#include "tolvane/file_handlers/markdown_text.h"

#include <algorithm>
#include <string>

namespace tolvane::file_handlers {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

// Half-open range [begin, end) of byte offsets into the line.
struct Span {
    std::size_t begin;
    std::size_t end;
};

// Only a backslash before one of these characters counts as an escape, which the scanner skips as
// a pair.
bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_alnum(char c) {
    return is_ascii_alpha(c) || (c >= '0' && c <= '9');
}

std::size_t run_length(std::string_view line, std::size_t at, char c) {
    std::size_t end = at;
    while (end < line.size() && line[end] == c) ++end;
    return end - at;
}

std::size_t skip_indentation(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
}

// Where a run of exactly `length` backticks begins at or after `from`, or NONE.
std::size_t closing_backticks(std::string_view line, std::size_t from, std::size_t length) {
    for (std::size_t i = line.find('`', from); i != NONE; i = line.find('`', i)) {
        const std::size_t run = run_length(line, i, '`');
        if (run == length) return i;
        i += run;
    }
    return NONE;
}

// The end of an autolink that begins with the '<' at `at`, or NONE: a URI with a scheme of
// 2 to 32 characters, or an e-mail address.
std::size_t autolink_end(std::string_view line, std::size_t at) {
    const std::size_t close = line.find('>', at + 1);
    if (close == NONE) return NONE;
    const std::string_view inner = line.substr(at + 1, close - at - 1);
    // The inner text runs to the first '>' and may hold no blank or '<'.
    if (inner.empty() || inner.find_first_of(" \t<") != NONE) return NONE;
    const std::size_t colon = inner.find(':');
    if (colon != NONE && colon >= 2 && colon <= 32 && is_ascii_alpha(inner[0]) &&
        std::all_of(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) { return is_ascii_alnum(c) || c == '+' || c == '.' || c == '-'; })) {
        return close + 1;
    }
    const std::size_t at_sign = inner.find('@');
    if (at_sign != NONE && at_sign > 0 && at_sign + 1 < inner.size() && colon == NONE &&
        inner.find('.', at_sign) != NONE && inner.find('\\') == NONE) {
        return close + 1;
    }
    return NONE;
}

// After the ']' at `at` that closes a link text: the end of the "(target)" or "[label]" that
// follows, or NONE when none does. `collapsed` tells "[]", whose label is the link text itself.
std::size_t link_target_end(std::string_view line, std::size_t at, bool& collapsed) {
    collapsed = false;
    if (at + 1 >= line.size()) return NONE;
    // Parentheses nest and a backslash hides the next character, so "(a(b)c)" ends after its last
    // ')'; an unbalanced target gives NONE.
    if (line[at + 1] == '(') {
        int depth = 1;
        for (std::size_t i = at + 2; i < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
            } else if (line[i] == '(') {
                ++depth;
            } else if (line[i] == ')' && --depth == 0) {
                return i + 1;
            }
        }
        return NONE;
    }
    if (line[at + 1] == '[') {
        // A label may not contain an unescaped '['; "[]" directly after the ']' is the collapsed
        // form.
        for (std::size_t i = at + 2; i < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
            } else if (line[i] == '[') {
                return NONE;
            } else if (line[i] == ']') {
                collapsed = i == at + 2;
                return i + 1;
            }
        }
    }
    return NONE;
}

// "[label]: destination", indented by at most three spaces; footnotes ("[^1]: ...") are prose.
bool is_link_reference_definition(std::string_view line) {
    // With four leading spaces, line[3] is a blank rather than '[', so the line is no definition.
    std::size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '[' || (i + 1 < line.size() && line[i + 1] == '^')) return false;
    for (std::size_t k = i + 1; k < line.size(); ++k) {
        if (line[k] == '\\') {
            ++k;
        } else if (line[k] == '[') {
            return false;
        } else if (line[k] == ']') {
            // The label must be non-empty, with ':' directly after it and something other than
            // blanks after that: "[a]: x" qualifies, "[a]:" does not.
            if (k == i + 1 || k + 1 >= line.size() || line[k + 1] != ':') return false;
            const std::size_t destination = line.find_first_not_of(" \t", k + 2);
            return destination != NONE;
        }
    }
    return false;
}

// Openers wait on a stack for their ']'. The backslash check comes first so that "\[" opens
// nothing, and code spans are taken whole so that brackets inside them are ignored. For "see
// [docs](u) now" the kept spans are "[" and "](u)", which leaves "docs" to translate. Openers
// still unmatched at the end of the line are dropped.
std::vector<Span> kept_spans(std::string_view line) {
    struct Opener {
        std::size_t at;
        std::size_t length;  // 1 for "[", 2 for "!["
    };
    std::vector<Span> kept;
    std::vector<Opener> openers;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size() && is_ascii_punctuation(line[i + 1])) {
            i += 2;
        } else if (c == '`') {
            const std::size_t run = run_length(line, i, '`');
            const std::size_t close = closing_backticks(line, i + run, run);
            if (close == NONE) {
                i += run;  // no closer: the backticks are literal
            } else {
                kept.push_back({i, close + run});
                i = close + run;
            }
        } else if (c == '<' && autolink_end(line, i) != NONE) {
            const std::size_t end = autolink_end(line, i);
            kept.push_back({i, end});
            i = end;
        } else if (c == '!' && i + 1 < line.size() && line[i + 1] == '[') {
            openers.push_back({i, 2});
            i += 2;
        } else if (c == '[') {
            openers.push_back({i, 1});
            ++i;
        } else if (c == ']') {
            bool collapsed = false;
            const std::size_t end = link_target_end(line, i, collapsed);
            if (end == NONE) {
                // A ']' with no target closes the latest opener as plain brackets, so "[note]"
                // stays prose.
                if (!openers.empty()) openers.pop_back();
                ++i;
                continue;
            }
            if (openers.empty()) {
                // The link text began on an earlier line; its target is still a target.
                kept.push_back({i, end});
            } else if (collapsed) {
                // The label is the text, so the whole reference stays, with any spans inside it.
                const Opener opener = openers.back();
                openers.pop_back();
                while (!kept.empty() && kept.back().begin >= opener.at) kept.pop_back();
                kept.push_back({opener.at, end});
            } else {
                const Opener opener = openers.back();
                openers.pop_back();
                kept.push_back({opener.at, opener.at + opener.length});
                kept.push_back({i, end});
            }
            i = end;
        } else {
            ++i;
        }
    }
    // Spans arrive out of order: an opener's span is pushed only at its ']', after any spans found
    // inside the link text.
    std::sort(kept.begin(), kept.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    return kept;
}

}  // namespace

// Opening and closing fence lines count as code too. A fence opens with three or more backticks or
// tildes after any indentation. It closes only on a run of the same character at least as long,
// with nothing but blanks after it: after "````", a "```" line stays inside and "`````" closes.
bool MarkdownFences::is_code(std::string_view line) {
    const std::size_t start = skip_indentation(line);
    const char c = start < line.size() ? line[start] : '\0';
    const std::size_t run = c == '`' || c == '~' ? run_length(line, start, c) : 0;
    if (fence_ != 0) {
        const bool closes = c == fence_ && run >= fence_length_ &&
                            line.find_first_not_of(" \t", start + run) == std::string_view::npos;
        if (closes) fence_ = 0;
        return true;
    }
    if (run < 3) return false;
    // A backtick fence's info string holds no backtick; otherwise the line is inline code.
    if (c == '`' && line.find('`', start + run) != std::string_view::npos) return false;
    fence_ = c;
    fence_length_ = run;
    return true;
}

std::vector<MarkdownPiece> split_markdown_line(std::string_view line) {
    if (line.empty()) return {};
    if (is_link_reference_definition(line)) return {{line, true}};
    std::vector<MarkdownPiece> pieces;
    // Neighbouring pieces of one kind are joined by widening the earlier view, which is correct
    // because each text passed in starts where the previous one ended.
    const auto add = [&pieces](std::string_view text, bool kept) {
        if (text.empty()) return;
        if (!pieces.empty() && pieces.back().kept == kept) {
            const char* begin = pieces.back().text.data();
            pieces.back().text = std::string_view(begin, pieces.back().text.size() + text.size());
        } else {
            pieces.push_back({text, kept});
        }
    };
    std::size_t copied = 0;
    for (const Span& span : kept_spans(line)) {
        // A span that starts inside text already copied is skipped.
        if (span.begin < copied) continue;
        add(line.substr(copied, span.begin - copied), false);
        add(line.substr(span.begin, span.end - span.begin), true);
        copied = span.end;
    }
    add(line.substr(copied), false);
    return pieces;
}

}  // namespace tolvane::file_handlers
