#include "tolvane/translation/backend.h"

#include "tolvane/translation/ctranslate2_backend.h"

namespace tolvane::translation {

BackendFactory default_backend_factory() {
    return [](const BackendSpec& spec) -> std::unique_ptr<TranslationBackend> {
        return std::make_unique<CTranslate2Backend>(spec.model_path, spec.model_family, spec.threads,
                                                    spec.speed_profile);
    };
}

}  // namespace tolvane::translation
