#pragma once
// The PDF handler. A PDF is translated page by page: each page of the source is written alone
// into a single-page file in a scratch folder of the job, its text extracted and translated line
// by line, the translation drawn onto the job's overlay document, and the page, its own text
// removed, read into the output; the overlays are drawn over the pages at the end. The output
// takes over the source's outline, named destinations, page labels, document information and
// language, its links leading to the same pages as before. A page without text, or whose
// translation fails, comes out as it was. The setting pdf_export_format "txt" writes the
// translated text instead.
//
// The output PDF is only written once every page is done, and only ever whole; the scratch
// folder goes with the job, after a failure or a stop too.
//
// Threads: runs on the batch worker thread, one job at a time.

#include <string>
#include <vector>

#include "tolvane/file_handlers/pdf_overlay.h"
#include "tolvane/file_handlers/pdf_page_files.h"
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

std::string translate_pdf_via_smart_replace(const std::string& source_path,
                                            const std::string& destination_path,
                                            translation::TranslationEngine& engine,
                                            const BatchSettings& settings);

// The number of pages, 0 for a file that cannot be read.
int pdf_page_count(const std::string& source_path);
// The translation of one single-page file's page, as the payload to draw; a page without
// characters gives the payload of a page left as it was.
PDFPagePayload translate_pdf_page(const std::string& single_page_file, translation::TranslationEngine& engine,
                                  const BatchSettings& settings);

}  // namespace detail
}  // namespace tolvane::file_handlers
