#pragma once
// The PDF text export: the text of every page as the extractor lays it out (columns side by side,
// spacing following the page), translated line by line into a plain UTF-8 text file. Running
// headers and footers (short lines that repeat) can be kept untranslated.
//
// Threads: runs on the batch worker thread, one job at a time.

#include <string>

#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers::detail {

// Writes the destination with the suffix ".txt" and returns its path. Throws PdfOpenError when
// the source cannot be opened, BatchCancelledError on a stop request.
std::string translate_pdf_to_text(const std::string& source_path, const std::string& destination_path,
                                  translation::TranslationEngine& engine, const BatchSettings& settings);

}  // namespace tolvane::file_handlers::detail
