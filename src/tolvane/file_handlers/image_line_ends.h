#pragma once
// Characters that OCR reads at a line's ends from what is no text: the corner of a sign's rim, an
// icon beside a label (a green dot read as "@", an information sign as "(i)"). A word of up to
// three characters at either end of a line whose box holds (next to) none of the line's glyphs
// (image_erasure.h) is taken off the line before it is translated, and the line's box shrinks to
// the words left: what was misread keeps its pixels and no translation is drawn over it. Lines
// whose glyphs cannot be told from their ground stay as they are.
//
// Threads: runs on the caller's thread and up to `threads` threads of its own.

#include <vector>

#include <opencv2/core.hpp>

#include "tolvane/file_handlers/image_erasure.h"

namespace tolvane::file_handlers {

// The lines (in pixels of the reference, an RGBA picture enlarged `scale` times from the one
// read) without the end words that hold no glyphs; the others come back as they were.
std::vector<OCRLine> drop_inkless_end_words(const cv::Mat& reference, std::vector<OCRLine> lines, double scale,
                                            int threads);

namespace detail {

// Whether glyph pieces found whole cover a tenth of the word's box or more.
bool word_holds_glyphs(const GlyphMask& glyphs, const OCRWord& word);

// The line without its word at the index (the first or the last), its text, box and ink rows
// those of the words left, widened again to their full band. Unchanged when the line's text does
// not begin (or end) with that word.
OCRLine without_end_word(const OCRLine& line, std::size_t index);

}  // namespace detail
}  // namespace tolvane::file_handlers
