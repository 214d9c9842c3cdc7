#pragma once
// The text of a run of PDF glyphs in the order it is written, where that differs from the
// glyphs' order on the page: a right-to-left script is read from the right (its glyphs are put
// in logical order by the Unicode bidirectional algorithm, run backwards from the picture), and a
// mark drawn beside or before its letter (a Devanagari vowel sign, an Arabic vowel over its
// consonant) follows the letter, as the content stream or poppler's own order gives it. Only the
// text is reordered; the glyphs' boxes stay where they were drawn.
//
// Pure functions of their arguments; safe on any thread.

#include <string>
#include <vector>

#include "tolvane/file_handlers/pdf_extraction.h"

namespace tolvane::file_handlers::detail {

// True when the glyphs hold a right-to-left letter or a combining mark, whose text their order
// from left to right may not give.
bool needs_reading_order(const std::vector<const PDFChar*>& chars);

// The text of the words, each given as its glyphs from left to right and the words from left to
// right, in the order it is read, the words parted by one space.
std::string text_in_reading_order(std::vector<std::vector<const PDFChar*>> words);

}  // namespace tolvane::file_handlers::detail
