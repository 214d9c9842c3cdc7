#pragma once
// Translation of the text blocks of one image. OCR splits web addresses and detaches punctuation
// ("www example com", "Name :"), so every text is repaired before the engine sees it, and lines
// that are then an address pass through untranslated. A block read line by line goes to the engine
// as one segmented line (one call, one translation per line); a paragraph block goes as one
// structured text with its lines separated by line breaks. A short label ending with ":" that
// comes back unchanged is tried once more without its colon, since models often leave such
// fragments alone.
//
// Threads: runs on the batch worker with the job's engine; no state of its own.

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/file_handlers/ocr_blocks.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {

// New blocks, one per input block that holds a line with text, with the mode decided, the
// `translated_text` set and every kept line carrying its stripped OCR text as `source_text`.
// Line mode gives each line its own translation; block mode leaves the lines' texts empty, for the
// renderer to spread `translated_text` over them. An engine failure in a structured call propagates.
std::vector<OCRBlock> translate_blocks(const std::vector<OCRBlock>& blocks,
                                       translation::TranslationEngine& engine);

namespace detail {

// One translation per text, in one segmented call; when that call fails, each text on its own
// through best_effort_translate_text.
std::vector<std::string> translate_line_list(translation::TranslationEngine& engine,
                                             const std::vector<std::string>& texts);

// The repaired text's translation with the colon retry; never empty for a text that is not blank.
std::string best_effort_translate_text(translation::TranslationEngine& engine, std::string_view text);

// The engine's structured translation of the text.
std::string translate_image_text(translation::TranslationEngine& engine, std::string_view text);

// The text stripped, "www " joined to "www.", a blank before de/com/org/net/eu/info turned into a
// dot, blanks before . , ; : ! ? removed, runs of white space (line breaks included) made one blank.
std::string normalize_ocr_text_for_translation(std::string_view text);

// True when the repaired text is, as a whole, a web address, a domain name or an e-mail address.
bool is_url_like_text(std::string_view text);

}  // namespace detail
}  // namespace tolvane::file_handlers
