/*
 * Engine translation with the source's edges restored by with_edges_of; a result equal to the
 * source skips that step and is returned as is.
 */
#include "tolvane/file_handlers/unit_text.h"

#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {

std::string translate_keeping_edges(translation::TranslationEngine& engine, const std::string& text) {
    std::string translated = engine.translate_text(text);
    if (translated == text) return translated;
    return with_edges_of(text, translated);
}

}  // namespace tolvane::file_handlers
