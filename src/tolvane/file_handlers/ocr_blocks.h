#pragma once
// Text blocks of an image: the OCR lines that belong together (one paragraph, one label, one list),
// found from their boxes alone, and the blocks of one column that continue each other merged.
// Each block is then translated either line by line or as one paragraph whose translation is
// spread over its lines; the tests here decide which.
//
// All lengths are pixels of the image the lines are drawn on, which is the source enlarged by the
// render scale, so the thresholds suit text drawn a few times larger than a typical screenshot.
// Pure functions of their arguments, safe on any thread.

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/file_handlers/ocr.h"

namespace tolvane::file_handlers {

// A group of lines; its box is the smallest that holds them all.
struct OCRBlock {
    double x0 = 0, x1 = 0, top = 0, bottom = 0;
    std::string align = "left";                   // that of the line that opened the block
    std::vector<OCRLine> lines;                   // in the order in which they joined
    std::vector<std::vector<OCRPoint>> polygons;  // of the lines that have one, in the same order
    std::string translated_text;                  // set once the block is translated
    std::string translation_mode;                 // "line" or "block", set once translated

    bool operator==(const OCRBlock&) const = default;
};

// Lines sorted top to bottom, then left to right, each joining the most recent block when it sits
// close below it with matching edges, or continues an unfinished sentence in a narrower line.
std::vector<OCRBlock> group_lines_into_blocks(const std::vector<OCRLine>& lines);

// One pass over the blocks, sorted like lines: a block that starts at most 42 pixels below its
// predecessor, shares its left or right edge and has a similar width is absorbed into it.
std::vector<OCRBlock> merge_column_blocks(const std::vector<OCRBlock>& blocks);

// A label, a heading ending with ":" or a bulleted item: such a text is never run into a paragraph.
bool is_bullet_like_line(std::string_view text);

// True when the block's lines are translated one by one; false when they read as one paragraph
// (two or more lines of more than five words on average, none a list item, left edges aligned).
bool should_translate_block_by_line(const std::vector<OCRLine>& lines);

namespace detail {

// A bullet-like text, or any text of at most four words.
bool is_list_like_line(std::string_view text);

}  // namespace detail
}  // namespace tolvane::file_handlers
