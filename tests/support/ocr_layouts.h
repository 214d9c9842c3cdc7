#pragma once
// OCR lines and blocks laid out by hand, for the tests of grouping, translation and drawing that
// need boxes at chosen places rather than what an engine happened to read.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/file_handlers/ocr_blocks.h"

namespace tolvane::testing {

inline file_handlers::OCRLine ocr_line(std::string text, double x0, double top, double x1, double bottom,
                                       std::string align = "left") {
    file_handlers::OCRLine line;
    line.text = std::move(text);
    line.x0 = x0;
    line.top = top;
    line.x1 = x1;
    line.bottom = bottom;
    line.font_size = std::max(10.0, bottom - top);
    line.align = std::move(align);
    return line;
}

// A block of these lines with the smallest box that holds them and the first line's alignment.
inline file_handlers::OCRBlock ocr_block(std::vector<file_handlers::OCRLine> lines) {
    file_handlers::OCRBlock block;
    if (lines.empty()) return block;
    block.x0 = lines[0].x0;
    block.top = lines[0].top;
    block.x1 = lines[0].x1;
    block.bottom = lines[0].bottom;
    for (const file_handlers::OCRLine& line : lines) {
        block.x0 = std::min(block.x0, line.x0);
        block.top = std::min(block.top, line.top);
        block.x1 = std::max(block.x1, line.x1);
        block.bottom = std::max(block.bottom, line.bottom);
        if (!line.polygon.empty()) block.polygons.push_back(line.polygon);
    }
    block.align = lines[0].align;
    block.lines = std::move(lines);
    return block;
}

}  // namespace tolvane::testing
