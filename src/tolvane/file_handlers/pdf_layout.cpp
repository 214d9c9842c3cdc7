/*
 * Groups a page's translated lines into blocks and flattens them back, each line carrying its
 * block's box. It also removes duplicated lines and decides how far a line may widen when drawn.
 * Every entry point first orders the lines by top, then x0, with a stable sort. Blocks grow as the
 * union of the boxes of the lines that join the last open block. Duplicates are first merged with
 * the line just before them, then dropped against every accepted line. Widening looks only to the
 * right and stops at the page edge or 4 pt before a block sharing the vertical band.
 */
#include "tolvane/file_handlers/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "tolvane/text_utils.h"

namespace tolvane::file_handlers::detail {
namespace {

// The vector is taken by value and returned sorted; stable_sort keeps lines with equal (top, x0)
// in their given order.
std::vector<PDFSegment> sorted_by_top_then_x0(std::vector<PDFSegment> lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const PDFSegment& a, const PDFSegment& b) {
        return std::tie(a.top, a.x0) < std::tie(b.top, b.x0);
    });
    return lines;
}

PDFBox box_of(const PDFSegment& line) {
    return {line.x0, line.x1, line.top, line.bottom};
}

double horizontal_overlap(double a_x0, double a_x1, double b_x0, double b_x1) {
    return std::min(a_x1, b_x1) - std::max(a_x0, b_x0);
}

// A line joins when its top lies within the gap limit below the block's bottom, its edges stay
// within 22 pt (left) and 34 pt (right) of the block's union edges, and its size ratio to the
// previous line is at most 1.28; a 12 pt high line has a gap limit of max(8, 0.82 * 12) = 9.84 pt.
bool joins_block(const PDFBlock& block, const PDFSegment& previous, const PDFSegment& line) {
    const double height = std::max(8.0, line.bottom - line.top);
    const double vertical_gap = line.top - block.bottom;
    const double left_shift = std::abs(line.x0 - block.x0);
    const double right_shift = std::abs(line.x1 - block.x1);
    // Sizes are floored at 4, so a zero size cannot divide by zero in the ratio.
    const double previous_size = std::max(4.0, previous.font_size);
    const double size = std::max(4.0, line.font_size);
    const double size_ratio = std::max(previous_size, size) / std::min(previous_size, size);
    // A short label over a short value reads as two things even when the sizes are close.
    const bool both_short = character_count(strip_whitespace(previous.text)) <= 24 &&
                            character_count(strip_whitespace(line.text)) <= 48;
    // Sizes 10 and 12 give a ratio of 1.2, which is enough to join longer lines, but a short pair
    // (at most 24 and 48 characters) splits at 1.12 or more.
    return vertical_gap <= std::max(8.0, 0.82 * height) && left_shift <= 22 && right_shift <= 34 &&
           size_ratio <= 1.28 && !(both_short && size_ratio >= 1.12);
}

bool is_duplicate(const PDFSegment& kept, const PDFSegment& line) {
    // The overlap must exceed both 10 pt and 60 % of the narrower line: widths 50 and 40 need more
    // than 24 pt.
    const double narrower = std::min(kept.x1 - kept.x0, line.x1 - line.x0);
    return std::abs(line.top - kept.top) <= 2.5 &&
           horizontal_overlap(kept.x0, kept.x1, line.x0, line.x1) > std::max(10.0, 0.6 * narrower) &&
           strip_whitespace(line.text) == strip_whitespace(kept.text);
}

}  // namespace

std::vector<PDFBlock> group_lines_into_blocks(const std::vector<PDFSegment>& lines) {
    std::vector<PDFBlock> blocks;
    for (const PDFSegment& line : sorted_by_top_then_x0(lines)) {
        // Only the most recently opened block is tried, so a line never returns to an earlier
        // block even where it would fit.
        if (!blocks.empty() && joins_block(blocks.back(), blocks.back().lines.back(), line)) {
            PDFBlock& block = blocks.back();
            block.x0 = std::min(block.x0, line.x0);
            block.top = std::min(block.top, line.top);
            block.x1 = std::max(block.x1, line.x1);
            block.bottom = std::max(block.bottom, line.bottom);
            block.lines.push_back(line);
        } else {
            blocks.push_back({line.x0, line.x1, line.top, line.bottom, {line}});
        }
    }
    return blocks;
}

std::vector<PDFSegment> flatten_blocks(const std::vector<PDFBlock>& blocks) {
    std::vector<PDFSegment> flattened;
    for (const PDFBlock& block : blocks) {
        // Lines are copied, so the blocks passed in stay unchanged.
        for (PDFSegment line : block.lines) {
            line.block_x0 = block.x0;
            line.block_x1 = block.x1;
            line.block_top = block.top;
            line.block_bottom = block.bottom;
            flattened.push_back(std::move(line));
        }
    }
    return flattened;
}

double line_overlap_ratio(const PDFBox& first, const PDFBox& second) {
    const double width = horizontal_overlap(first.x0, first.x1, second.x0, second.x1);
    const double height = std::min(first.bottom, second.bottom) - std::max(first.top, second.top);
    // Touching or separate boxes give 0.
    if (width <= 0 || height <= 0) {
        return 0.0;
    }
    const double first_area = std::max(1.0, (first.x1 - first.x0) * (first.bottom - first.top));
    const double second_area = std::max(1.0, (second.x1 - second.x0) * (second.bottom - second.top));
    // Boxes 0..10 by 0..10 and 5..15 by 0..10 overlap 5 by 10 = 50 over an area of 100, a ratio of
    // 0.5.
    return width * height / std::min(first_area, second_area);
}

std::vector<PDFSegment> merge_overlapping_lines(const std::vector<PDFSegment>& lines) {
    std::vector<PDFSegment> kept;
    for (PDFSegment& line : sorted_by_top_then_x0(lines)) {
        // Only the last kept line is compared, so duplicates with another line between them in the
        // order survive here and are caught by normalize_page_lines.
        if (kept.empty() || !is_duplicate(kept.back(), line)) {
            kept.push_back(std::move(line));
            continue;
        }
        PDFSegment& last = kept.back();
        last.x0 = std::min(last.x0, line.x0);
        last.top = std::min(last.top, line.top);
        last.x1 = std::max(last.x1, line.x1);
        last.bottom = std::max(last.bottom, line.bottom);
        // The first line's text stays, while the box and the size take the larger extent of both.
        last.font_size = std::max(last.font_size, line.font_size);
    }
    return kept;
}

std::vector<PDFSegment> normalize_page_lines(const std::vector<PDFSegment>& lines) {
    std::vector<PDFSegment> accepted;
    // A merge can move a line's x0 to the left, so the order is restored before the scan.
    for (PDFSegment& line : sorted_by_top_then_x0(merge_overlapping_lines(lines))) {
        const std::string_view text = strip_whitespace(line.text);
        // Each line is compared with every accepted line, so the cost grows with the square of the
        // line count.
        const bool repeated = std::any_of(accepted.begin(), accepted.end(), [&](const PDFSegment& other) {
            return strip_whitespace(other.text) == text &&
                   line_overlap_ratio(box_of(other), box_of(line)) >= 0.72;
        });
        if (!repeated) {
            accepted.push_back(std::move(line));
        }
    }
    return accepted;
}

PDFBox line_render_bounds(const PDFSegment& line, const std::vector<PDFBlock>& page_blocks, double page_width,
                          double /*page_height*/, const std::string& overflow_mode) {
    // Any mode other than "grow", "fit" included, draws in the line's own box.
    if (overflow_mode != "grow") {
        return box_of(line);
    }
    // A line without block fields, one not passed through flatten_blocks, uses its own box as the
    // block box.
    const PDFBox block_box{line.block_x0.value_or(line.x0), line.block_x1.value_or(line.x1),
                           line.block_top.value_or(line.top), line.block_bottom.value_or(line.bottom)};
    const double right = get_max_horiz_bounds(block_box, page_blocks, page_width).second;
    // Only the right edge widens; the left edge and the height stay the line's, and x1 never
    // shrinks.
    return {line.x0, std::max(right, line.x1), line.top, line.bottom};
}

std::pair<double, double> get_max_horiz_bounds(const PDFBox& block_box,
                                               const std::vector<PDFBlock>& page_blocks, double page_width) {
    // Growth is 28 % of the block width, held to 6..24 pt: width 50 gives 14, width 10 gives 6 and
    // width 100 gives 24.
    const double growth = std::min(24.0, std::max(6.0, 0.28 * (block_box.x1 - block_box.x0)));
    double right = std::min(page_width, block_box.x1 + growth);
    for (const PDFBlock& other : page_blocks) {
        // Bands must overlap by more than 1 pt, so blocks that only touch vertically do not limit
        // the growth.
        const bool shares_band =
            std::max(other.top, block_box.top) < std::min(other.bottom, block_box.bottom) - 1.0;
        // A block ending at or left of this block's x0 cannot limit its right edge.
        if (!shares_band || other.x1 <= block_box.x0) {
            continue;
        }
        // Horizontally overlapping blocks, this block itself included, do not cap the edge; only a
        // block starting at or past x1 does, with a 4 pt gap kept before it.
        if (other.x0 >= block_box.x1) {
            right = std::min(right, other.x0 - 4.0);
        }
    }
    // A neighbour closer than 4 pt would put right below x1, so the max keeps the box at least its
    // own width.
    return {block_box.x0, std::max(right, block_box.x1)};
}

}  // namespace tolvane::file_handlers::detail
