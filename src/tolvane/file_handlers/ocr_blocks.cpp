/*
 * Groups OCR lines into text blocks and decides whether a block is translated line by line.
 * group_lines_into_blocks sorts the lines top to bottom and adds each one to the last block when
 * it lines up closely with it, or else starts a new block. merge_column_blocks then joins
 * consecutive blocks that continue one column. should_translate_block_by_line, is_bullet_like_line
 * and detail::is_list_like_line judge a block from its texts and indents. The thresholds are in
 * the coordinates' units, which are image pixels for lines from ocr.h.
 */
#include "tolvane/file_handlers/ocr_blocks.h"

#include <algorithm>
#include <cmath>

#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {
namespace {

template <typename Boxed>
void sort_top_to_bottom(std::vector<Boxed>& items) {
    std::stable_sort(items.begin(), items.end(), [](const Boxed& a, const Boxed& b) {
        if (a.top != b.top) return a.top < b.top;
        return a.x0 < b.x0;
    });
}

// Flooring the width at 1 keeps the width ratios and differences below from working with a zero or
// negative width.
double width_of(double x0, double x1) {
    return std::max(1.0, x1 - x0);
}

template <typename Boxed>
void widen_box(OCRBlock& block, const Boxed& other) {
    block.x0 = std::min(block.x0, other.x0);
    block.top = std::min(block.top, other.top);
    block.x1 = std::max(block.x1, other.x1);
    block.bottom = std::max(block.bottom, other.bottom);
}

OCRBlock open_block(const OCRLine& line) {
    OCRBlock block;
    block.x0 = line.x0;
    block.x1 = line.x1;
    block.top = line.top;
    block.bottom = line.bottom;
    // A line with an empty align gives its block the align "left".
    block.align = line.align.empty() ? "left" : line.align;
    block.lines.push_back(line);
    if (!line.polygon.empty()) block.polygons.push_back(line.polygon);
    return block;
}

// A sentence that runs on: its last character closes no sentence, list item or question.
bool ends_unfinished(std::string_view text) {
    // "Hello," and "see" run on, "Done." and "Items:" do not, and empty text never does.
    return !text.empty() && std::string_view("!.:;?").find(text.back()) == std::string_view::npos;
}

bool joins_block(const OCRBlock& block, const OCRLine& line) {
    if (line.align != block.align) return false;
    const double h = std::max(8.0, line.bottom - line.top);
    const double gap = line.top - block.bottom;
    const double left_shift = std::abs(line.x0 - block.x0);
    const double right_shift = std::abs(line.x1 - block.x1);
    const bool regular = gap <= std::max(10.0, 0.9 * h) && left_shift <= 26.0 && right_shift <= 34.0;
    if (regular) return true;
    const std::string_view previous = strip_whitespace(block.lines.back().text);
    // The second chance takes a shorter line, at most 82% of the block's width, when the previous
    // line runs on, such as the short last line of a paragraph; the gap limit here is at least 14.
    return gap <= std::max(14.0, 0.9 * h) && left_shift <= 22.0 &&
           width_of(line.x0, line.x1) <= 0.82 * width_of(block.x0, block.x1) && ends_unfinished(previous);
}

bool continues_column(const OCRBlock& predecessor, const OCRBlock& block) {
    const double width = width_of(block.x0, block.x1);
    const double predecessor_width = width_of(predecessor.x0, predecessor.x1);
    const double gap = block.top - predecessor.bottom;
    // For widths 300 and 280 the tolerance is max(10, 0.12 * 280) = 33.6, and the widths count as
    // similar because 20 <= max(24, 0.35 * 300) = 105.
    const double tolerance = std::max(10.0, 0.12 * std::min(width, predecessor_width));
    const bool left_aligned = std::abs(block.x0 - predecessor.x0) <= tolerance;
    const bool right_aligned = std::abs(block.x1 - predecessor.x1) <= tolerance;
    const bool similar_width =
        std::abs(width - predecessor_width) <= std::max(24.0, 0.35 * std::max(width, predecessor_width));
    // The gap may go 4 below zero, so blocks whose boxes slightly overlap still merge.
    return gap >= -4.0 && gap <= 42.0 && block.align == predecessor.align &&
           (left_aligned || right_aligned) && similar_width;
}

}  // namespace

std::vector<OCRBlock> group_lines_into_blocks(const std::vector<OCRLine>& lines) {
    std::vector<OCRLine> sorted = lines;
    sort_top_to_bottom(sorted);
    std::vector<OCRBlock> blocks;
    for (const OCRLine& line : sorted) {
        // Each line is compared only with the last block, so a line joins an earlier block only
        // while that block is still the last one.
        if (blocks.empty() || !joins_block(blocks.back(), line)) {
            blocks.push_back(open_block(line));
            continue;
        }
        OCRBlock& block = blocks.back();
        widen_box(block, line);
        block.lines.push_back(line);
        if (!line.polygon.empty()) block.polygons.push_back(line.polygon);
    }
    return blocks;
}

std::vector<OCRBlock> merge_column_blocks(const std::vector<OCRBlock>& blocks) {
    std::vector<OCRBlock> sorted = blocks;
    sort_top_to_bottom(sorted);
    std::vector<OCRBlock> merged;
    for (OCRBlock& block : sorted) {
        // Only a block next to its predecessor in the sorted order can merge, and merged lines
        // keep their block order rather than being sorted again.
        if (merged.empty() || !continues_column(merged.back(), block)) {
            merged.push_back(std::move(block));
            continue;
        }
        OCRBlock& predecessor = merged.back();
        widen_box(predecessor, block);
        predecessor.lines.insert(predecessor.lines.end(), block.lines.begin(), block.lines.end());
        predecessor.polygons.insert(predecessor.polygons.end(), block.polygons.begin(), block.polygons.end());
    }
    return merged;
}

bool is_bullet_like_line(std::string_view text) {
    const std::string_view stripped = strip_whitespace(text);
    if (stripped.empty()) return false;
    // A line ending in a colon counts as bullet-like, as a lead-in to a list. The marks are
    // checked as prefixes, so "-5" counts as well.
    if (stripped.back() == ':') return true;
    for (const std::string_view bullet : {"*", "+", "-", "\u00B7", "\u2022"}) {
        if (stripped.starts_with(bullet)) return true;
    }
    return false;
}

bool should_translate_block_by_line(const std::vector<OCRLine>& lines) {
    if (lines.size() <= 1) return true;
    std::vector<std::string_view> texts;
    for (const OCRLine& line : lines) {
        const std::string_view text = strip_whitespace(line.text);
        if (!text.empty()) texts.push_back(text);
    }
    if (texts.empty()) return true;
    // The tests stop at the first that holds: a single line, any list-like line, at most 5 words
    // per line on average, or an indent of 18 or more. Three lines with 18 words average 6 and
    // reach the indent test.
    if (std::any_of(texts.begin(), texts.end(), detail::is_list_like_line)) return true;
    std::size_t words = 0;
    for (const std::string_view text : texts) words += split_whitespace(text).size();
    if (static_cast<double>(words) / static_cast<double>(texts.size()) <= 5.0) return true;
    double largest_indent = 0;
    for (const OCRLine& line : lines)
        largest_indent = std::max(largest_indent, std::abs(line.x0 - lines[0].x0));
    return largest_indent >= 18.0;
}

namespace detail {

bool is_list_like_line(std::string_view text) {
    const std::string_view stripped = strip_whitespace(text);
    if (stripped.empty()) return false;
    // Any line of four or fewer words counts as list-like, so one short line in a block makes it
    // translate by line.
    return is_bullet_like_line(stripped) || split_whitespace(stripped).size() <= 4;
}

}  // namespace detail
}  // namespace tolvane::file_handlers
