// PDF files through the object layer, as the page route takes them apart and puts them together:
// split into single pages (objects shared with the catalog marked, form widgets set aside, links
// kept as page numbers, resources cut down to those each page uses, layers beside each page), a
// turned page unturned, the shown text stripped from the page, its form XObjects and annotation
// appearances, a page drawn over the page, and the page files joined into one document that holds
// their alike objects once, turns given back, its links restored and the source's catalog (form
// and widgets, layers, structure tree, outline and the rest) and information taken over.
#include <exception>
#include <string>
#include <vector>

#include "platform/pdf/object_document.h"
#include "support/full_unwinding.h"
#include "support/fuzz_support.h"
#include "tolvane/file_handlers/pdf_handler.h"
#include "tolvane/file_handlers/pdf_overlay.h"
#include "tolvane/file_handlers/pdf_page_turn.h"

namespace {

using namespace tolvane;
namespace fd = file_handlers::detail;
namespace pdf = platform::pdf;

// Files with more pages are only counted: each page costs a full write and read, and the page
// count is not what the object layer's parsing hinges on.
constexpr int MAX_PAGES = 6;

// Rewrites one single-page file as the route would draw it: text stripped, the page drawn over
// itself as an overlay would be.
void redraw_page(const std::string& page_file, const std::string& output_file) {
    pdf::ObjectDocument page = pdf::ObjectDocument::open(page_file);
    const pdf::ObjectDocument overlay = pdf::ObjectDocument::open(page_file);
    // As the route strips a page: what the document's layers hide stays.
    file_handlers::TextStripping how;
    how.layers = file_handlers::OptionalContentVisibility(page.catalog().get("OCProperties"));
    fd::strip_text_operators(page.page(0), how);
    page.draw_page_over(0, overlay, 0, pdf::display_to_user_matrix(page.page_geometry(0)));
    pdf::ObjectDocument output = pdf::ObjectDocument::create();
    output.add_page_from(page, 0);
    output.write(output_file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::clear_scratch();
    const auto source = fuzzing::write_scratch_file("source.pdf", fuzzing::as_text(data, size)).string();
    const int pages = fd::pdf_page_count(source);
    if (pages == 0 || pages > MAX_PAGES) return 0;
    const std::string folder = (fuzzing::scratch_dir() / "pages").string();
    try {
        std::vector<fd::PdfPageFile> redrawn;
        for (const std::string& page_file : fd::split_pdf_to_single_pages(source, folder)) {
            const std::string unturned = page_file + ".unturned.pdf";
            const auto rotation = fd::write_unturned_copy(page_file, unturned);
            const std::string page_source = rotation ? unturned : page_file;
            redrawn.push_back({page_source + ".redrawn.pdf", -1, rotation});
            redraw_page(page_source, redrawn.back().path);
        }
        fd::stitch_pdf_page_files(redrawn, (fuzzing::scratch_dir() / "joined.pdf").string(), nullptr, source);
    } catch (const std::exception&) {
        // A page that cannot be taken apart or written is refused with a message.
    }
    return 0;
}
