#pragma once
// What of a Markdown document a reader reads as prose, line by line: code (fenced blocks and
// inline code spans), link and image targets, autolinks and link reference definitions are not,
// and stay exactly as written. Pure functions and a small per-document state; any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tolvane::file_handlers {

// One piece of a line: prose to translate, or a span that stays as written.
struct MarkdownPiece {
    std::string_view text;
    bool kept = false;

    bool operator==(const MarkdownPiece&) const = default;
};

// Follows the fenced code blocks (``` or ~~~) of one document through its lines in order.
class MarkdownFences {
public:
    // True when the line (its content, without the line break) opens, lies inside or closes a
    // fenced code block. A fence may be indented, as inside list items; one left open runs to the
    // end of the document.
    bool is_code(std::string_view line);

private:
    char fence_ = 0;  // '`' or '~' while a block is open
    std::size_t fence_length_ = 0;
};

// The line cut into prose and kept spans, in order; adjacent pieces never share a kind. Kept:
// inline code spans, the brackets and targets of links and images ("[", "![", "](...)",
// "][label]", also when the link text began on an earlier line), whole collapsed references
// ("[label][]"), autolinks ("<https://...>", "<name@host>") and whole link reference
// definitions ("[label]: https://...").
std::vector<MarkdownPiece> split_markdown_line(std::string_view line);

}  // namespace tolvane::file_handlers
