#pragma once
// Which text-showing operations of a content stream lose their text: a walk through the content
// that follows the graphics and text state (the matrices, the font, the render mode), so that
// text in a font that stays, or at an angle at which the page draws no line, is left as it
// stands. Where glyphs that clipped what is painted after them are removed, the clip they made is
// made empty: what was seen only through those glyphs is not seen without them either. Text that
// a layer hides when the document opens is not read as the page's: it stays, so that whoever
// turns the layer on sees the source's words.
//
// Pure functions of their arguments; one job's thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/content_stream.h"
#include "platform/pdf/object_document.h"
#include "tolvane/file_handlers/pdf_optional_content.h"
#include "tolvane/file_handlers/pdf_page_text.h"

namespace tolvane::file_handlers {

// How a page's text is removed: what of it stays, how the page is turned as displayed
// (clockwise degrees), since the angles of the kept text are those of the displayed page, and
// what the document's layers hide.
struct TextStripping {
    PDFTextKept kept{{}, {}, {}, true};
    int page_rotation = 0;
    OptionalContentVisibility layers;
};

namespace detail {

// For each XObject that a content draws, by its resource name: the matrix in force where it first
// draws it in sight; none where it draws it only under a layer that hides it.
using DrawnForms = std::map<std::string, std::optional<platform::pdf::PdfMatrix>>;

// The operations with the text of every operation that does not stay emptied; true when any
// was. The resources are the content's own (for its fonts and layers), the matrix the one in
// force where the content starts; drawn_forms gets the XObjects that the content draws.
bool strip_shown_text(std::vector<platform::pdf::ContentOperation>& operations,
                      const std::optional<platform::pdf::PdfObject>& resources, const TextStripping& how,
                      const platform::pdf::PdfMatrix& matrix, DrawnForms& drawn_forms);

// The matrix an array of six numbers gives (a form's /Matrix, a font's /FontMatrix); absent for
// anything else.
std::optional<platform::pdf::PdfMatrix> matrix_of(const std::optional<platform::pdf::PdfObject>& array);
// The matrix of one PDF transformation followed by another.
platform::pdf::PdfMatrix multiply(const platform::pdf::PdfMatrix& first,
                                  const platform::pdf::PdfMatrix& then);

}  // namespace detail
}  // namespace tolvane::file_handlers
