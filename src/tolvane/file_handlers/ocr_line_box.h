#pragma once
// The full height of a text line read by OCR. The engine's box hugs the ink it found, so a line
// of capitals and one with descenders get boxes of different heights at one font size, and
// either is smaller than the room the line takes. The line's box is widened upwards and
// downwards to the band that a font sets the line in, from its ascent above the baseline to its
// descent below, at the size at which the built-in face draws this text with ink as tall as the
// engine's box: a translation fitted into that band comes out at the source's size.
//
// Threads: safe on any thread.

#include <string_view>

#include "tolvane/file_handlers/ocr.h"

namespace tolvane::file_handlers::detail {

struct LineBand {
    double top = 0, bottom = 0;  // the line's full height, holding the ink
    double font_size = 0;        // the size, in pixels, of a font that draws the ink so
};

// The band of a line whose ink spans ink_top..ink_bottom and reads as the text. A text that the
// built-in face cannot draw is taken to reach from the capitals' height to the descenders'.
LineBand full_line_band(double ink_top, double ink_bottom, std::string_view text);

// The line with its box, polygon and font size widened to its full line band; the rows of the ink
// are kept as its ink_top and ink_bottom.
void widen_to_line_band(OCRLine& line);

}  // namespace tolvane::file_handlers::detail
