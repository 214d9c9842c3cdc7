// The model list of the settings tab, the Download button's enabling, and the window's one place
// of contact with the model library.

#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tolvane/app/main_window.h"
#include "tolvane/file_handlers/base.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/text_utils.h"

namespace tolvane::app {
namespace {

constexpr std::string_view OPUS_AUTO = "opus-auto";

}  // namespace

std::shared_ptr<services::ModelManager> TolvaneApp::create_model_manager() const {
    // A library folder that cannot be made is the start-up check's to report.
    std::error_code library_error;
    return std::make_shared<services::ModelManager>(app_settings, library_error);
}

std::vector<std::string> TolvaneApp::available_models() const {
    return model_manager->available_models();
}

std::optional<ModelCatalogEntry> TolvaneApp::catalog_entry(const std::string& model_name) const {
    // The manager answers an unknown name with the default model's entry; the window wants none.
    if (model_manager->normalize_model_name(model_name) != model_name) return std::nullopt;
    return model_manager->catalog_entry(model_name);
}

std::string TolvaneApp::normalize_model_name(const std::string& model_name) const {
    return model_manager->normalize_model_name(model_name);
}

bool TolvaneApp::model_has_download_candidates(const std::string& model_name) const {
    if (model_name == OPUS_AUTO) {
        const std::string source = source_language_combo->currentData().toString().toStdString();
        std::vector<std::string> targets = selected_target_languages();
        if (targets.empty()) targets.emplace_back();
        return std::any_of(targets.begin(), targets.end(), [&](const std::string& target) {
            return model_manager->has_downloadable_candidates(model_name, source, target);
        });
    }
    const auto entry = catalog_entry(model_name);
    return entry && !is_blank(entry->repo_id);
}

std::vector<std::string> TolvaneApp::collect_supported_files(const std::vector<std::string>& paths) const {
    return file_handlers::collect_supported_files(paths, /*recursive=*/true);
}

void TolvaneApp::refresh_models(const std::string& preferred_model_name) {
    std::string wanted = preferred_model_name;
    if (wanted.empty()) wanted = selected_model_name();
    if (wanted.empty()) wanted = app_settings.model_name;
    wanted = normalize_model_name(wanted);

    updating_model_fields = true;
    model_name_combo->clear();
    for (const auto& name : available_models()) {
        const auto entry = catalog_entry(name);
        const std::string label = entry && !entry->label.empty() ? entry->label : name;
        model_name_combo->addItem(QString::fromStdString(label), QString::fromStdString(name));
    }
    const int index = model_name_combo->findData(QString::fromStdString(wanted));
    model_name_combo->setCurrentIndex(index >= 0 ? index : (model_name_combo->count() > 0 ? 0 : -1));
    updating_model_fields = false;
    on_model_name_changed();
}

std::string TolvaneApp::selected_model_name() const {
    return model_name_combo->currentData().toString().toStdString();
}

void TolvaneApp::on_model_name_changed() {
    if (updating_model_fields) return;
    const std::string name = selected_model_name();
    if (name.empty()) return;
    if (initializing_ui) {
        // The pair plans may list the model hub; the full test waits for the running event loop.
        const auto entry = catalog_entry(name);
        install_model_button->setEnabled(name == OPUS_AUTO || (entry && !is_blank(entry->repo_id)));
        return;
    }
    install_model_button->setEnabled(model_has_download_candidates(name));
}

bool TolvaneApp::batch_needs_ocr_models(const BatchSettings&) const {
    static const std::set<std::string> IMAGE_SUFFIXES = {".bmp", ".gif", ".jpg",  ".jpeg",
                                                         ".png", ".tif", ".tiff", ".webp"};
    return std::any_of(queue_paths.begin(), queue_paths.end(), [](const std::string& path) {
        return IMAGE_SUFFIXES.contains(
            QString::fromStdString(std::filesystem::path(path).extension().string()).toLower().toStdString());
    });
}

// The download questions of a batch start join here; until then a start offers nothing and goes
// on with what is on disk.
bool TolvaneApp::maybe_download_missing_models(const BatchSettings&) {
    return false;
}

bool TolvaneApp::maybe_download_missing_ocr_models(const BatchSettings&) {
    return true;
}

// Model downloads and imports run from these; until then the buttons change nothing.
void TolvaneApp::install_model_package() {}
void TolvaneApp::add_custom_model() {}

}  // namespace tolvane::app
