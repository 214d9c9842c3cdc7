// Runs the PDF text path over real files: the extractor's characters, then lines, segments and
// blocks, page by page, and checks what must hold on any file: nothing crashes, every character
// that survives de-duplication lands in exactly one segment, lines come top to bottom, and blocks
// in the order of their first lines. Prints one summary line per file; with --page N also the
// segments and blocks of that page (counted from 1) and its layout text.
//
//   pdf_text_dump [--page N] file.pdf...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/pdf/text_document.h"
#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/pdf_layout.h"

using namespace tolvane::file_handlers;
using tolvane::platform::pdf::TextDocument;

namespace {

// Counts are added up over all pages of one file. A non-zero lost_or_doubled or out_of_order makes
// run_file return 2.
struct Totals {
    std::size_t chars = 0;
    std::size_t lines = 0;
    std::size_t segments = 0;
    std::size_t blocks = 0;
    std::size_t lost_or_doubled = 0;  // characters whose count differs between page and segments
    // Counted both for a line that starts too far above the line before it and for a block whose
    // first line sorts before the previous block's first line.
    std::size_t out_of_order = 0;
};

// How often each character occurs, spaces left out.
std::map<std::string, long> character_counts(const std::vector<std::string>& texts) {
    std::map<std::string, long> counts;
    for (const std::string& text : texts) {
        // Walks the text one UTF-8 code point at a time, so that a multi-byte character is counted
        // as one key. For example, "é" is the bytes C3 A9: A9 is a continuation byte (its top bits
        // are 10), so both bytes form one key.
        for (std::size_t i = 0; i < text.size();) {
            std::size_t end = i + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            // Only the ASCII space is left out; other white space characters are counted.
            if (text.compare(i, end - i, " ") != 0) ++counts[text.substr(i, end - i)];
            i = end;
        }
    }
    return counts;
}

void show_page(const TextDocument& document, int page, const std::vector<PDFSegment>& segments,
               const std::vector<PDFBlock>& blocks) {
    const auto size = document.page_size(page);
    // The page index is 0-based, but it is printed counted from 1 to match --page.
    std::printf("--- page %d (%.1f x %.1f pt): segments\n", page + 1, size.width, size.height);
    for (const PDFSegment& s : segments) {
        std::printf("  [%6.1f %6.1f %6.1f %6.1f] %4.1fpt %-28s %s\n", s.x0, s.x1, s.top, s.bottom,
                    s.font_size, s.pdf_fontname.c_str(), s.text.c_str());
    }
    std::printf("--- blocks\n");
    for (const PDFBlock& b : blocks) {
        std::printf("  [%6.1f %6.1f %6.1f %6.1f] %zu lines: %s\n", b.x0, b.x1, b.top, b.bottom,
                    b.lines.size(), b.lines.front().text.c_str());
    }
    std::printf("--- layout text\n%s\n---\n", document.page_layout_text(page).c_str());
}

void check_page(const TextDocument& document, int page, bool show, Totals& totals) {
    const std::vector<PDFChar> chars =
        detail::dedupe_native_chars(pdf_chars_from_extractor(document.page_chars(page)));
    std::vector<PDFSegment> segments;
    // Starting far above any page means the first line can never count as out of order.
    double previous_top = -1e9;
    for (const PDFTextLine& line : detail::group_chars_into_lines(chars)) {
        ++totals.lines;
        // A line without characters neither counts nor moves previous_top.
        if (!line.chars.empty()) {
            const double top = line.spans.front().top;
            // Small upward steps are allowed. With a previous top of 100, a line counts only if
            // its top is below 100 minus LINE_TOLERANCE.
            if (top + detail::LINE_TOLERANCE < previous_top) ++totals.out_of_order;
            previous_top = top;
        }
        const std::vector<PDFSegment> more = detail::chars_to_segments(line);
        segments.insert(segments.end(), more.begin(), more.end());
    }
    const std::vector<PDFBlock> blocks = detail::group_lines_into_blocks(segments);
    // Adjacent blocks are compared by top first, then x0. Two blocks on the same top are out of
    // order when the later one starts further left.
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const PDFSegment& a = blocks[i - 1].lines.front();
        const PDFSegment& b = blocks[i].lines.front();
        if (std::tie(b.top, b.x0) < std::tie(a.top, a.x0)) ++totals.out_of_order;
    }
    std::vector<std::string> char_texts;
    for (const PDFChar& ch : chars) char_texts.push_back(ch.text);
    std::vector<std::string> segment_texts;
    for (const PDFSegment& s : segments) segment_texts.push_back(s.text);
    const auto expected = character_counts(char_texts);
    const auto found = character_counts(segment_texts);
    // Only characters present on the page are looked up. A page with five "a" and segments with
    // four adds 1, while a character found only in the segments adds nothing.
    for (const auto& [ch, count] : expected) {
        const auto it = found.find(ch);
        totals.lost_or_doubled +=
            static_cast<std::size_t>(std::labs(count - (it == found.end() ? 0 : it->second)));
    }
    // Counted after de-duplication, so these are the characters the segments are checked against.
    totals.chars += chars.size();
    totals.segments += segments.size();
    totals.blocks += blocks.size();
    if (show) show_page(document, page, segments, blocks);
}

int run_file(const std::string& path, int shown_page) {
    const auto start = std::chrono::steady_clock::now();
    Totals totals;
    int pages = 0;
    try {
        const TextDocument document = TextDocument::open(path);
        pages = document.page_count();
        for (int page = 0; page < pages; ++page) {
            // shown_page counts from 1, and 0 shows no page. The layout text is also computed for
            // every page, so any failure in it is caught here as well.
            check_page(document, page, page + 1 == shown_page, totals);
            (void)document.page_layout_text(page);
        }
    } catch (const std::exception& error) {
        // An error on any page ends the file with status 1, and no summary line is printed for it.
        std::printf("%s: failed: %s\n", path.c_str(), error.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %d pages, %zu chars, %zu lines, %zu segments, %zu blocks, %zu lost or doubled, "
        "%zu out of order, %.2f s\n",
        path.c_str(), pages, totals.chars, totals.lines, totals.segments, totals.blocks,
        totals.lost_or_doubled, totals.out_of_order, seconds);
    return totals.lost_or_doubled == 0 && totals.out_of_order == 0 ? 0 : 2;
}

}  // namespace

// A --page applies to every file after it until the next --page; a non-numeric value gives 0 and
// shows nothing.
int main(int argc, char** argv) {
    int shown_page = 0;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--page" && i + 1 < argc) {
            shown_page = std::atoi(argv[++i]);
            continue;
        }
        // The exit status is the worst over all files: 1 for a failure outweighs 2 for lost or
        // out-of-order characters.
        status = std::max(status, run_file(argument, shown_page));
    }
    return status;
}
