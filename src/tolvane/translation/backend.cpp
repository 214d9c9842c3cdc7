#include "tolvane/translation/backend.h"

namespace tolvane::translation {

BackendFactory default_backend_factory() {
    return [](const BackendSpec& spec) -> std::unique_ptr<TranslationBackend> {
        throw BackendUnavailableError(
            "No translation model back end is available in this build; cannot load " +
            (spec.model_path.empty() ? std::string("the model") : spec.model_path) + ".");
    };
}

}  // namespace tolvane::translation
