/*
 * Supplies the fallback batch translation, which sends each text through translate_text in order,
 * and the default factory, which builds a CTranslate2Backend from every field of the spec.
 */
#include "tolvane/translation/backend.h"

#include "tolvane/translation/ctranslate2_backend.h"

namespace tolvane::translation {

std::vector<std::string> TranslationBackend::translate_batch(const std::vector<std::string>& texts,
                                                             const std::string& source_language,
                                                             const std::string& target_language) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    // An exception from any text ends the whole call, so no partial list is returned.
    for (const std::string& text : texts) out.push_back(translate_text(text, source_language, target_language));
    return out;
}

BackendFactory default_backend_factory() {
    return [](const BackendSpec& spec) -> std::unique_ptr<TranslationBackend> {
        return std::make_unique<CTranslate2Backend>(spec.model_path, spec.model_family, spec.threads,
                                                    spec.speed_profile);
    };
}

}  // namespace tolvane::translation
