#pragma once
// Small text helpers the handlers share for one translatable unit: Unicode white space at the
// edges of a UTF-8 text, and a translation that keeps those edges in place. Pure functions; the
// engine passed in belongs to the calling job's thread.

#include <string>
#include <string_view>

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

// White space as Unicode counts it (plus the information separators U+001C..U+001F).
bool is_unicode_space(char32_t code_point);

// The text without white space at both ends.
std::string_view trim_unicode_space(std::string_view text);

// True when the text is empty or white space only.
bool is_blank(std::string_view text);

// The engine's translation of the whole text, with the white space that surrounded the text put
// back around the (trimmed) translation, so indentation and the spaces between inline markup
// survive. A text the engine leaves unchanged comes back as it was.
std::string translate_keeping_edges(translation::TranslationEngine& engine, const std::string& text);

}  // namespace tolvane::file_handlers
