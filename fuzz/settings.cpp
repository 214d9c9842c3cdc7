// The settings file and preset files: read as the window reads them at start and on import (the
// kinds of their values checked), turned into both settings records, written back, and their
// patterns, keywords and dictionary rows put to work in a job's engine.
#include <exception>

#include "support/fake_backend.h"
#include "support/fuzz_support.h"
#include "tolvane/models.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/translation/engine.h"
#include "tolvane/utils.h"

namespace {

using namespace tolvane;

void use_settings(const Json& stored) {
    (void)first_mistyped_setting(stored);  // what a preset import refuses
    AppSettings app = AppSettings::from_dict(stored);
    const BatchSettings batch = BatchSettings::from_dict(stored);
    (void)json_file_text(app.to_dict());
    (void)json_file_text(batch.to_dict());

    services::ModelManager manager(app);
    manager.set_model_hub(nullptr);
    (void)manager.normalize_model_name(app.model_name);

    const services::EnginePlan plan{"direct", testing::FAKE_MODEL_PATH, "marian", "", "", ""};
    testing::FakeBackendFactory fake;
    translation::TranslationEngine engine(services::detail::build_translation_request(batch, "de", plan),
                                          fake.factory());
    (void)engine.translate_text("Write to info@example.org about {name}, see www.example.com today.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::clear_scratch();
    const auto path = fuzzing::write_scratch_file("settings.json", fuzzing::as_text(data, size));
    try {
        const Json stored = read_json_file(path.string());
        if (stored.is_object()) use_settings(stored);
    } catch (const std::exception&) {
        // An unreadable file is reported and the defaults are used; nothing to check here.
    }
    return 0;
}
