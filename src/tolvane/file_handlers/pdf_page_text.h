#pragma once
// Which of a page's glyphs are read as lines and translated, and which are left in the page as
// they stand: glyphs of symbol and picture fonts, and of fonts whose glyphs mostly carry no known
// text, are neither sent nor removed; glyphs at an angle are read as lines in the frame of their
// angle, and those that form no line at their angle (text set along a curve) are left as well.
//
// Pure functions of their arguments; safe on any thread.

#include <array>
#include <string>
#include <vector>

#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/pdf_layout.h"

namespace tolvane::file_handlers {

// What of a page's text stays in its content when the rest is removed.
struct PDFTextKept {
    std::vector<std::array<int, 2>> font_objects;  // fonts whose text stays, by object
    std::vector<std::string> font_names;           // the same for fonts given in place, by name
    // The angles other than upright at which the page's lines are redrawn; text at any other
    // angle stays.
    std::vector<PDFTextAngle> drawn_angles;
    // Set for a page whose text is all removed, whatever its fonts and angles.
    bool nothing = false;
};

// A page's text lines, each as its segments, and what is left in place.
struct PDFPageText {
    std::vector<std::vector<PDFSegment>> lines;
    PDFTextKept kept;
};

namespace detail {

// Fonts of symbols, dingbats and pictures, by the names their makers give them.
bool is_symbol_font_name(const std::string& pdf_font_name);
// A glyph whose font gives no text for it, or only a private-use code point.
bool has_unknown_text(const std::string& text);

// The page's lines: upright text first, then each angle's, each read in its own frame.
PDFPageText page_text_lines(std::vector<PDFChar> chars);

// The lines of each angle apart, in the order the angles first come, upright lines first.
std::vector<std::vector<PDFSegment>> lines_by_angle(const std::vector<PDFSegment>& lines);
// Blocks of the lines of each angle apart, upright lines first.
std::vector<PDFBlock> group_lines_into_blocks_by_angle(const std::vector<PDFSegment>& lines);

// Two angles that text of one line can have: within a degree and a half, mirrored alike.
bool same_text_angle(const PDFTextAngle& a, const PDFTextAngle& b);

}  // namespace detail
}  // namespace tolvane::file_handlers
