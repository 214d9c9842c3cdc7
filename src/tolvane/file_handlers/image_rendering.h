#pragma once
// Where and how each translated line of an image is drawn: the render lines of a translated block
// (a paragraph's translation dealt out over its lines by the width each line offers), the
// alignment read from the source layout, and the box a line may fill, which in "grow" mode
// reaches a little to the right, up to the next block.
//
// Lengths are pixels of the enlarged image. Pure functions of their arguments (measuring loads
// fonts through the imaging layer); safe on any thread.

#include <string>
#include <vector>

#include "platform/imaging/font.h"
#include "tolvane/file_handlers/ocr_blocks.h"

namespace tolvane::file_handlers::detail {

// The block's lines sorted by (top, x0), without those whose text and source text are both blank,
// each carrying the block's box, mode, line count and alignment: in line mode its own
// translation, left-aligned; in block mode the next words of the block's translation that fit
// its width (all the rest on the last line, nothing once the words run out).
std::vector<OCRLine> prepare_block_render_lines(const std::string& font_name, const OCRBlock& block);

// How many of the words, joined by blanks, fit the width in the font; at least 1.
int max_word_count_for_line(const platform::imaging::Font& font, const std::vector<std::string>& words,
                            double box_width);

// "center" when the line is clearly narrower than its block with even margins, "right" when its
// right margin is much the smaller, else "left".
std::string detect_source_alignment(const OCRLine& line, const OCRBlock& block);

// The alignment to draw with in an image of this width: the prepared one, or "center" for a
// left-prepared line or block that sits in the middle of the image.
std::string refine_render_alignment(const OCRLine& line, double image_width);

struct RenderBox {
    double x0 = 0, x1 = 0, top = 0, bottom = 0;
    bool operator==(const RenderBox&) const = default;
};

// The line's own box; in "grow" mode its right edge moves out by up to 18 pixels past its block,
// stopping 4 pixels before a block on its right and at the image edge, and never moving inwards.
RenderBox expand_image_render_box(const OCRLine& line, const std::vector<OCRBlock>& blocks, double image_width,
                                  double image_height, const std::string& overflow_mode);

}  // namespace tolvane::file_handlers::detail
