#include "tolvane/file_handlers/unit_text.h"

#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {

std::string translate_keeping_edges(translation::TranslationEngine& engine, const std::string& text) {
    std::string translated = engine.translate_text(text);
    if (translated == text) return translated;
    const std::string_view core = strip_whitespace(text);
    if (core.empty()) return translated;
    const std::size_t lead = static_cast<std::size_t>(core.data() - text.data());
    const std::size_t tail = text.size() - lead - core.size();
    const std::string_view body = strip_whitespace(translated);
    std::string out;
    out.reserve(lead + body.size() + tail);
    out.append(text, 0, lead);
    out.append(body);
    out.append(text, text.size() - tail, tail);
    return out;
}

}  // namespace tolvane::file_handlers
