// The model list of the settings tab, the Download button's enabling, and the window's one place
// of contact with the model library.

#include <QComboBox>
#include <QPushButton>

#include <algorithm>

#include "tolvane/app/main_window.h"
#include "tolvane/file_handlers/base.h"

namespace tolvane::app {
namespace {

constexpr std::string_view OPUS_AUTO = "opus-auto";

bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::shared_ptr<services::ModelManager> TolvaneApp::create_model_manager() const {
    return nullptr;
}

std::vector<std::string> TolvaneApp::available_models() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : MODEL_CATALOG) names.push_back(name);
    return names;
}

std::optional<ModelCatalogEntry> TolvaneApp::catalog_entry(const std::string& model_name) const {
    for (const auto& [name, entry] : MODEL_CATALOG) {
        if (name == model_name) return entry;
    }
    return std::nullopt;
}

std::string TolvaneApp::normalize_model_name(const std::string& model_name) const {
    return catalog_entry(model_name) ? model_name : std::string(OPUS_AUTO);
}

bool TolvaneApp::model_has_download_candidates(const std::string& model_name) const {
    if (model_name == OPUS_AUTO) return true;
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
    install_model_button->setEnabled(model_has_download_candidates(name));
}

// Model downloads and imports run from these; until then the buttons change nothing.
void TolvaneApp::install_model_package() {}
void TolvaneApp::add_custom_model() {}

}  // namespace tolvane::app
