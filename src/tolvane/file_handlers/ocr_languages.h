#pragma once
// Which OCR engine languages read a source language. The application's codes ("de", "zh-tw")
// map to Tesseract's language names ("deu", "chi_tra"); a language without a model of its own is
// read with its script's model ("ha" -> "Latin"). Every language but English has English as its
// companion, so the English words of a screenshot are read as well.
//
// Pure functions; safe on any thread.

#include <string>
#include <string_view>
#include <vector>

namespace tolvane::file_handlers::detail {

// The languages tried for a source language, in order: the code itself (lower-cased and
// stripped, "en" when empty), then "de" after "en" and "en" after any other code.
std::vector<std::string> ocr_language_candidates(std::string_view source_language);

// The engine languages for one application code, in order: its model, then "eng" for every code
// but English; a code the engine cannot read gives "eng" alone.
std::vector<std::string> ocr_languages(std::string_view code);

}  // namespace tolvane::file_handlers::detail
