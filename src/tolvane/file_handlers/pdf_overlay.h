#pragma once
// The overlay renderer: writes one translated page file. The translated lines are drawn on an
// overlay page at their source places, in fitted fonts and the source colours; the text the
// source page shows (in its content, in the form XObjects it uses, in its annotation
// appearances) is removed, and the overlay is drawn over the page. Graphics, images and all
// other content stay as they were. Lines the source drew invisibly (the text layer of a scan)
// are laid over the page unpainted, and lines it drew at an opacity keep it.
//
// Page geometry: the lines are in the text extractor's page space (the displayed page: crop box,
// rotation applied), so the overlay is mapped through the page's own crop box and rotation and
// lands where the extractor saw the text, on rotated pages and on boxes away from the origin too.
//
// Threads: one job's; the scratch files live in a temporary folder of the session.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/content_stream.h"
#include "platform/pdf/object_document.h"
#include "tolvane/file_handlers/pdf_layout.h"

namespace tolvane::file_handlers {

// What one page of the output shows.
struct PDFPagePayload {
    double width = 595;  // page size in points, as the text extractor gave it
    double height = 842;
    std::vector<PDFSegment> lines;  // translated and flattened; empty for a page left as it was
    std::vector<PDFBlock> blocks;
    bool clear_source_text = true;  // false for a page left as it was
};

namespace detail {

// Writes the source PDF with each page's payload applied (a page without a payload loses its
// text and gets nothing drawn) to the output path, and returns that path. The default font
// family serves lines whose source font has no match; any overflow mode but "grow" is "fit".
// Throws when the source cannot be read, a font cannot be loaded or the output cannot be written.
std::string render_native_overlay_pdf(const std::string& source_pdf, const std::vector<PDFPagePayload>& pages,
                                      const std::string& output_path, const std::string& default_font_family,
                                      const std::string& overflow_mode);

// The page's lines in drawing order, duplicates merged or dropped.
std::vector<PDFSegment> resolve_page_render_lines(const PDFPagePayload& page);
// The fill colour of a line as red, green and blue in 0..1; black without a colour.
std::array<double, 3> line_fill_rgb(const std::optional<PDFColor>& color);

// The operations with every text-showing operator's text emptied; true when any was.
bool strip_shown_text(std::vector<platform::pdf::ContentOperation>& operations);
// Removes the shown text of the page and of its annotation appearances. Never throws: an object
// that cannot be read, parsed or written back is left as it was.
void strip_text_operators(const platform::pdf::PdfObject& page);
// Removes the shown text of one page or stream and of the form XObjects its resources name,
// each object once.
void strip_text_from_stream(platform::pdf::PdfObject object, std::set<platform::pdf::ObjectId>& visited);

}  // namespace detail
}  // namespace tolvane::file_handlers
