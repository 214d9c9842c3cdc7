#pragma once
// The PDF handler. A PDF is translated page by page: the source is split into single-page files
// in a scratch folder of the job; each page's text is extracted, translated line by line and drawn
// over the page with its own text removed, into a page file of the same folder; the page files
// are then joined into the output PDF, which takes over the source's outline, named destinations,
// page labels, document information and language, its links leading to the same pages as
// before. A page without text, or whose translation fails, comes out as it was. The setting
// pdf_export_format "txt" writes the translated text instead.
//
// The output PDF is only written once every page is done, and only ever whole; the scratch
// folder goes with the job, after a failure or a stop too.
//
// Threads: runs on the batch worker thread, one job at a time.

#include <string>
#include <vector>

#include "tolvane/file_handlers/pdf_overlay.h"
#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

// Returns the path written: the destination with the suffix ".pdf" (".txt" for the text export).
// Throws BatchCancelledError on a stop request; any other failure of the page route as
// "PDF translation failed: <reason>".
std::string handle_pdf(const std::string& source_path, const std::string& destination_path,
                       translation::TranslationEngine& engine, const BatchSettings& settings);

namespace detail {

inline constexpr const char* NO_PDF_PAGES_MESSAGE = "No PDF page content could be prepared for translation.";

std::string translate_pdf_via_smart_replace(const std::string& source_path,
                                            const std::string& destination_path,
                                            translation::TranslationEngine& engine,
                                            const BatchSettings& settings);

// The number of pages, 0 for a file that cannot be read.
int pdf_page_count(const std::string& source_path);
// One single-page PDF per source page, "source_page_0001.pdf" and on, in page order, their links
// to other pages kept as page numbers. Throws PdfOpenError saying why when the source cannot be
// read or has no pages, and when a page file cannot be written.
std::vector<std::string> split_pdf_to_single_pages(const std::string& source_path, const std::string& folder);

// The page files of a destination, in the job's page folder, named after the destination
// ("report_de_page_0001.pdf").
std::string pdf_page_job_prefix(const std::string& destination_path);
std::string pdf_page_output_path(const std::string& page_folder, const std::string& destination_path,
                                 int page_number);

// The translation of one single-page file's page, as the payload to draw; a page without
// characters gives the payload of a page left as it was.
PDFPagePayload translate_pdf_page(const std::string& single_page_file, translation::TranslationEngine& engine,
                                  const BatchSettings& settings);
// Writes the page file from a single-page file and its payload. The page mode "native" (the only
// one) draws the overlay.
std::string render_pdf_page_file(const std::string& single_page_file, const PDFPagePayload& payload,
                                 const std::string& page_mode, const std::string& page_file_path,
                                 const std::string& font_family, const std::string& overflow_mode);
// Joins the page files, in order, into the output PDF, their links restored to the joined pages.
// With a document source, the output takes over that document's own parts (its pages
// correspond to the page files' one to one).
std::string stitch_pdf_page_files(const std::vector<std::string>& page_files, const std::string& output_path,
                                  const std::string& document_source = {});

}  // namespace detail
}  // namespace tolvane::file_handlers
