#pragma once
// The layout of a page's translated lines: blocks of nearby, similarly sized lines, the flattened
// line list that carries each line's block box, the clean-up of duplicate lines before drawing,
// and the box each line is drawn in ("fit": its own box; "grow": widened to the right, up to the
// page edge and the next block of its band).
//
// Positions are points in the extractor's page space (x to the right, top and bottom downward).
// Pure functions of their arguments; safe on any thread.

#include <string>
#include <utility>
#include <vector>

#include "tolvane/file_handlers/pdf_extraction.h"

namespace tolvane::file_handlers {

struct PDFBox {
    double x0 = 0;
    double x1 = 0;
    double top = 0;
    double bottom = 0;
};

struct PDFBlock {
    double x0 = 0;
    double x1 = 0;
    double top = 0;
    double bottom = 0;
    std::vector<PDFSegment> lines;  // in the order they joined

    [[nodiscard]] PDFBox box() const { return {x0, x1, top, bottom}; }
};

namespace detail {

// Lines ordered by (top, x0) and grouped; blocks in the order they were opened.
std::vector<PDFBlock> group_lines_into_blocks(const std::vector<PDFSegment>& lines);
// Every line of every block, in order, with block_x0 .. block_bottom set to its block's box.
std::vector<PDFSegment> flatten_blocks(const std::vector<PDFBlock>& blocks);

// The overlap area of two boxes over the smaller box's area (each at least 1 pt²); 0 when apart.
double line_overlap_ratio(const PDFBox& first, const PDFBox& second);
// Neighbouring lines with the same text in nearly the same place become one line with the
// union box; ordered by (top, x0).
std::vector<PDFSegment> merge_overlapping_lines(const std::vector<PDFSegment>& lines);
// The merge, then the drop of any line whose text an accepted line repeats over 72 % of the
// smaller box; ordered by (top, x0).
std::vector<PDFSegment> normalize_page_lines(const std::vector<PDFSegment>& lines);

// The box a line is drawn in. Only the mode "grow" looks at the blocks.
PDFBox line_render_bounds(const PDFSegment& line, const std::vector<PDFBlock>& page_blocks, double page_width,
                          double page_height, const std::string& overflow_mode);
// The left and right edges of a block box widened to the right within the page and short of the
// blocks to its right in its band; never narrower than the box.
std::pair<double, double> get_max_horiz_bounds(const PDFBox& block_box,
                                               const std::vector<PDFBlock>& page_blocks, double page_width);

}  // namespace detail
}  // namespace tolvane::file_handlers
