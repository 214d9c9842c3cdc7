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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/content_stream.h"
#include "platform/pdf/object_document.h"
#include "tolvane/file_handlers/pdf_layout.h"
#include "tolvane/file_handlers/pdf_page_text.h"
#include "tolvane/file_handlers/pdf_text_stripping.h"

namespace tolvane::file_handlers {

// What one page of the output shows.
struct PDFPagePayload {
    double width = 595;  // page size in points, as the text extractor gave it
    double height = 842;
    std::vector<PDFSegment> lines;  // translated and flattened; empty for a page left as it was
    std::vector<PDFBlock> blocks;
    bool clear_source_text = true;  // false for a page left as it was
    // What of the source text stays in the page; by default none.
    PDFTextKept kept{{}, {}, {}, true};
};

// The translated lines of a job's pages, drawn page after page onto one overlay document for
// the lines a reader sees, and one for the lines laid over a page unpainted (made once a page
// has any). Drawn into one document, each font is embedded once for the job, as one subset of
// the glyphs of all its pages, however many pages draw with it.
//
// Threads: one job's; the overlay documents are written into the folder given, which must
// outlive the overlays.
class PageOverlays {
public:
    // The default font family serves lines whose source font has no match; any overflow mode
    // but "grow" is "fit".
    PageOverlays(const std::string& folder, std::string default_font_family, std::string overflow_mode);
    ~PageOverlays();
    PageOverlays(const PageOverlays&) = delete;
    PageOverlays& operator=(const PageOverlays&) = delete;

    // Draws the page's lines as the next page of the overlays and returns its number (from 0).
    // Throws when a font cannot be loaded or a colour is no number.
    int add_page(const PDFPagePayload& page);
    // Writes the overlay documents; call it once, after the last page and before draw_over.
    void finish();
    // Draws the overlays of the numbered page over the document's page, mapped through the
    // page's crop box and rotation. A page that shows no line gets nothing.
    void draw_over(int overlay_page, platform::pdf::ObjectDocument& document, int index) const;

private:
    struct Layer;
    std::string default_font_family_;
    std::string overflow_mode_;
    std::vector<Layer> layers_;
    int pages_ = 0;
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
// Removes the shown text of the page and of its annotation appearances, form fields' widgets
// apart (they show the user's entries). Never throws: an object that cannot be read, parsed or
// written back is left as it was.
void strip_text_operators(const platform::pdf::PdfObject& page);
// The same, but for the text that stays by the rules given.
void strip_text_operators(const platform::pdf::PdfObject& page, const TextStripping& how);
// Removes the shown text of one page or stream and of the form XObjects its resources name,
// each object once; the matrix is the one in force where its content starts.
void strip_text_from_stream(platform::pdf::PdfObject object, std::set<platform::pdf::ObjectId>& visited,
                            const TextStripping& how = {},
                            const platform::pdf::PdfMatrix& matrix = {1, 0, 0, 1, 0, 0});

}  // namespace detail
}  // namespace tolvane::file_handlers
