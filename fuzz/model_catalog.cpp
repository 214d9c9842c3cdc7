// The model library's own files: the custom catalog, the OPUS pair manifest and the config.json
// of a downloaded snapshot, all read from the same bytes by a manager whose hub is absent.
#include <exception>
#include <filesystem>

#include "support/fuzz_support.h"
#include "tolvane/services/model_manager.h"

namespace {

using namespace tolvane;
namespace fs = std::filesystem;

void write_library_files(std::string_view bytes) {
    const fs::path data = fuzzing::scratch_dir() / "data";
    std::error_code ec;
    fs::remove_all(data, ec);
    const fs::path snapshot =
        data / "translate_models" / "models--someone--opus-mt-en-de" / "snapshots" / "abc";
    fuzzing::write_scratch_file("data/custom_models.json", bytes);
    fuzzing::write_scratch_file("data/" + std::string(services::OPUS_AUTO_MANIFEST_FILE), bytes);
    const fs::path relative = fs::relative(snapshot, fuzzing::scratch_dir());
    fuzzing::write_scratch_file((relative / "config.json").string(), bytes);
    fuzzing::write_scratch_file((relative / "model.bin").string(), "");
    fuzzing::write_scratch_file((relative / "vocabulary.json").string(), "[]");
}

void read_library(services::ModelManager& manager) {
    for (const auto& name : manager.catalog_names()) {
        (void)manager.catalog_entry(name);
        (void)manager.catalog_model_status(name, "en", "de");
    }
    (void)manager.available_models();
    (void)manager.opus_auto_plan("en", "de");
    (void)manager.opus_auto_repo_candidates("de", "fr");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::clear_scratch();
    write_library_files(fuzzing::as_text(data, size));
    try {
        services::ModelManager manager;
        manager.set_model_hub(nullptr);
        read_library(manager);
    } catch (const std::exception&) {
        // A refused catalog is reported to the user; no crash is all that is asked here.
    }
    return 0;
}
