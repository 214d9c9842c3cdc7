#pragma once
// The translation of one unit that keeps the white space around it in place, shared by the
// handlers whose units sit inside running text. The engine passed in belongs to the calling
// job's thread.

#include <string>

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

// The engine's translation of the whole text, with the white space that surrounded the text put
// back around the (trimmed) translation, so indentation and the spaces between inline markup
// survive. A text the engine leaves unchanged comes back as it was.
std::string translate_keeping_edges(translation::TranslationEngine& engine, const std::string& text);

}  // namespace tolvane::file_handlers
