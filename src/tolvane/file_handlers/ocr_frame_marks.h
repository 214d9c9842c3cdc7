#pragma once
// Characters that OCR reads from a frame at a line's ends: the border of a button or of a sign
// beside its label comes back as a bar ("OK |", "| Exit"). They are not text: they are taken off
// the line before it is translated, and the line's box shrinks to the characters left, so that
// the frame keeps its pixels. A bar inside a line ("Yes | No") stays, as a real separator may.
// The line's words, with their boxes, are made from the characters left.
//
// Threads: pure functions, safe on any thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ocr/reader.h"
#include "tolvane/file_handlers/ocr.h"

namespace tolvane::file_handlers::detail {

// Whether OCR gives this character for a straight upright stroke with nothing beside it.
bool is_frame_mark(std::string_view character);

// The line's text, box (four corners) and characters without the frame marks at its ends, the box
// then that of the characters left; the text is empty when the line held nothing else. Unchanged
// when the engine gave no characters, or its characters and the text do not agree at the ends.
void drop_frame_marks(std::string& text, std::vector<OCRPoint>& box,
                      std::vector<platform::ocr::ReadSymbol>& symbols);

// The words that the characters make, each with the box of its characters.
std::vector<OCRWord> words_of(const std::vector<platform::ocr::ReadSymbol>& symbols);

}  // namespace tolvane::file_handlers::detail
