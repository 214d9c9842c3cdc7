/*
 * Checks the Markdown helpers that keep code and link syntax away from translation.
 * split_markdown_line cuts one line into prose pieces and kept pieces. MarkdownFences follows
 * fenced code blocks from line to line, so it keeps state between calls and must see the lines in
 * order.
 */
#include "tolvane/file_handlers/markdown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::file_handlers {
namespace {

// The pieces written as "text" or "=kept", for readable expectations.
std::vector<std::string> pieces_of(std::string_view line) {
    // Kept pieces are prefixed with '=' so the expected lists can be written as plain strings.
    std::vector<std::string> out;
    for (const MarkdownPiece& piece : split_markdown_line(line)) {
        out.push_back((piece.kept ? "=" : "") + std::string(piece.text));
    }
    return out;
}

TEST(MarkdownText, CodeSpansLinkTargetsAndAutolinksAreKept) {
    struct Case {
        const char* line;
        std::vector<std::string> pieces;
    };
    // Link and image text stays translatable while the brackets and targets around it are kept,
    // and a code span inside link text holds its own ']'. Unclosed backticks, escaped brackets,
    // footnotes and a bracket followed by a space are plain prose. A line that opens inside a link
    // begun on an earlier line keeps its closing target.
    const Case cases[] = {
        {"plain text", {"plain text"}},
        {"Run `npm install react` now", {"Run ", "=`npm install react`", " now"}},
        {"``a ` b`` c", {"=``a ` b``", " c"}},
        {"an unclosed `tick", {"an unclosed `tick"}},
        {"\\`escaped` tick", {"\\`escaped` tick"}},
        {"`code ends at \\`", {"=`code ends at \\`"}},  // no escapes inside code
        {"See [the guide](https://x.org/a_(b)) here",
         {"See ", "=[", "the guide", "=](https://x.org/a_(b))", " here"}},
        {"![Logo](logo.png \"The logo\")", {"=![", "Logo", "=](logo.png \"The logo\")"}},
        {"[![Build status](https://ci/badge.svg)](https://ci/)",
         {"=[![", "Build status", "=](https://ci/badge.svg)](https://ci/)"}},
        {"[text `a]b` more](u)", {"=[", "text ", "=`a]b`", " more", "=](u)"}},
        {"a [ref][label] and [Collapsed][] end",
         {"a ", "=[", "ref", "=][label]", " and ", "=[Collapsed][]", " end"}},
        {"Go <https://example.com/x> or <me@example.com>, <b>bold</b>, a < b",
         {"Go ", "=<https://example.com/x>", " or ", "=<me@example.com>", ", <b>bold</b>, a < b"}},
        {"[docs]: https://example.com/docs \"Docs\"", {"=[docs]: https://example.com/docs \"Docs\""}},
        {"[^1]: A footnote is prose", {"[^1]: A footnote is prose"}},
        {"[not a link] (gap) and [open", {"[not a link] (gap) and [open"}},
        {"text begun above](guide#scaling-down), then prose",
         {"text begun above", "=](guide#scaling-down)", ", then prose"}},
        {"\\[escaped\\](not a link)", {"\\[escaped\\](not a link)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces_of(c.line), c.pieces) << c.line;
}

TEST(MarkdownText, FencedBlocksRunFromTheirOpeningToAMatchingClose) {
    struct Case {
        std::vector<const char*> lines;
        std::vector<bool> code;
    };
    // A fence closes only on the same character, at least as long as the opener, with nothing but
    // spaces after it. A backtick fence whose info string holds a backtick is not a fence, and an
    // unclosed fence runs to the end.
    const Case cases[] = {
        {{"```js", "npm install", "```", "after"}, {true, true, true, false}},
        {{"~~~~", "```", "~~~", "~~~~", "after"},
         {true, true, true, true, false}},  // closes with >= 4 tildes
        {{"   ```", "  - item", "```  ", "x"}, {true, true, true, false}},
        {{"    ```python", "code", "    ```", "x"}, {true, true, true, false}},  // inside a list item
        {{"``` not`a fence", "prose"}, {false, false}},
        {{"```` outer", "```", "````", "x"}, {true, true, true, false}},
        {{"```", "never closed", "# still code"}, {true, true, true}},
        {{"``` closing needs only spaces", "``` text", "```"}, {true, true, true}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh tracker, since state carries from one line to the next.
        MarkdownFences fences;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(fences.is_code(c.lines[i]), c.code[i]) << c.lines[0] << " / line " << i;
        }
    }
}

}  // namespace
}  // namespace tolvane::file_handlers
