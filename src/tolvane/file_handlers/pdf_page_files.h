#pragma once
// The files of the PDF page route: the source split into single-page files for the text
// extractor, the page files drawn from them, and their join into the output PDF.
//
// A long document passes through one page at a time: its single-page file is written when the
// page's turn comes, and each page file is read into the join as soon as it is written, so that
// the job keeps only the page in hand on disk. The join holds what the page files have alike
// once (the source's fonts and images, the overlays' fonts), so that the output grows with what
// its pages show, not with their number.
//
// Threads: one job's.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/object_document.h"
#include "tolvane/file_handlers/pdf_overlay.h"

namespace tolvane::file_handlers::detail {

// The source's pages, each written alone when asked for: its links to other pages kept as page
// numbers, its form-field widgets left to the join, the document's layers beside it, and only
// the resources it draws with taken along.
class SinglePageSplit {
public:
    // Throws PdfOpenError saying why when the source cannot be read or has no pages.
    explicit SinglePageSplit(const std::string& source_path);

    [[nodiscard]] int page_count() const { return source_.page_count(); }
    // Writes the page (from 1) as "source_page_0001.pdf" and on into the folder, which it makes;
    // returns the file's path. Throws when the file cannot be written.
    std::string write_page(int page, const std::string& folder);

private:
    platform::pdf::ObjectDocument source_;
};

// One single-page PDF per source page, in page order, as SinglePageSplit writes them.
std::vector<std::string> split_pdf_to_single_pages(const std::string& source_path, const std::string& folder);

// The page files of a destination, in the job's page folder, named after the destination
// ("report_de_page_0001.pdf").
std::string pdf_page_job_prefix(const std::string& destination_path);
std::string pdf_page_output_path(const std::string& page_folder, const std::string& destination_path,
                                 int page_number);

// One page of the output as the page loop leaves it for the join.
struct PdfPageFile {
    std::string path;              // the page, its source text removed where it is drawn anew
    int overlay_page = -1;         // the page of the job's overlays drawn over it; -1 for none
    std::optional<int> turn_back;  // the rotation given back to a page read unturned
};

// Draws the payload's lines as the next page of the job's overlays and writes the page file:
// the single-page file with its text removed, or, for a page left as it was, the file itself
// (nothing is written then). The page mode "native" (the only one) draws the overlay.
PdfPageFile render_pdf_page_file(const std::string& single_page_file, const PDFPagePayload& payload,
                                 const std::string& page_mode, const std::string& page_file_path,
                                 PageOverlays& overlays);

// How far a join's finishing has come, from 0 to 1.
using JoinProgress = std::function<void(double done)>;
// Which catalog entries of the source ("/AcroForm") the output is written without, as unreadable.
using LeftOutParts = std::function<void(const std::vector<std::string>& keys)>;

// The output PDF, put together from page files in their order.
class PageFileJoin {
public:
    PageFileJoin();

    // Reads the page file's pages in; the file may be deleted right after. Throws when it cannot
    // be read.
    void add(const PdfPageFile& page);
    // Draws the overlays' pages over the pages (the overlays finished), gives their turns back,
    // restores their links to the joined pages and writes the output, which, with a document
    // source, takes over that document's own parts (its pages correspond one to one: the form
    // with its widgets, layers, structure tree, outline and the rest of its catalog); left_out
    // hears of the parts that could not be read, before the output is written.
    std::string finish(const std::string& output_path, const PageOverlays* overlays,
                       const std::string& document_source, const JoinProgress& progress = {},
                       const LeftOutParts& left_out = {});

private:
    struct Joined {
        int overlay_page;
        std::optional<int> turn_back;
    };
    platform::pdf::ObjectDocument joined_;
    std::vector<Joined> pages_;
};

// The page files joined into the output PDF at once, as PageFileJoin does.
std::string stitch_pdf_page_files(const std::vector<PdfPageFile>& pages, const std::string& output_path,
                                  const PageOverlays* overlays = nullptr,
                                  const std::string& document_source = {}, const JoinProgress& progress = {},
                                  const LeftOutParts& left_out = {});

}  // namespace tolvane::file_handlers::detail
