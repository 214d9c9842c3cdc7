// Preset export and import from the header's tool buttons. A preset file holds the interface
// language and the form's translation and output settings; importing one replaces the whole
// settings record, so what the preset lacks returns to its default.

#include <QDir>
#include <QStatusBar>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tolvane/app/main_window.h"
#include "tolvane/utils.h"

namespace tolvane::app {
namespace {

constexpr std::string_view PRESET_FORMAT = "tolvane_preset_v2";
constexpr std::string_view PRESET_FILE_PREFIX = "tolvane_preset_";
constexpr int STATUS_MESSAGE_MS = 5000;

// Fixed English: the interface catalogs have no texts for these failures.
constexpr std::string_view PRESET_WRITE_FAILED = "The preset could not be saved to ";
constexpr std::string_view NOT_A_PRESET = "Not a preset file: ";
constexpr std::string_view NOT_IMPORTED = "The preset was not imported: ";

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The presets folder, created; empty when it cannot be, so that the chooser opens at its own
// default place and any other folder can still be picked.
QString preset_folder() {
    try {
        return QString::fromStdString(presets_dir());
    } catch (const std::exception&) {
        return {};
    }
}

QString proposed_preset_path() {
    const QString name = qs(std::string(PRESET_FILE_PREFIX) + slugify_filename(timestamp_string()) + ".json");
    const QString folder = preset_folder();
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

// The preset object of the file; throws with the reason when it is unreadable, not an object, or
// holds a value of the wrong kind, which would quietly take its default and lose the setting.
Json read_preset(const std::string& path) {
    Json preset = read_json_file(path);
    if (!preset.is_object()) {
        throw std::runtime_error(std::string(NOT_A_PRESET) + path + " holds a JSON " + preset.type_name() +
                                 ", not an object.");
    }
    if (const auto mistyped = first_mistyped_setting(preset)) {
        throw std::runtime_error(std::string(NOT_IMPORTED) + "\"" + mistyped->key + "\" in " + path +
                                 " does not hold " + mistyped->expected + ".");
    }
    return preset;
}

}  // namespace

Json TolvaneApp::preset_payload() const {
    const BatchSettings batch = current_batch_settings();
    Json dictionary = Json::array();
    for (const auto& entry : dictionary_entries) dictionary.push_back(entry.to_dict());

    Json payload = Json::object();
    payload["format"] = PRESET_FORMAT;
    payload["ui_language"] = app_settings.ui_language;
    payload["output_mode"] = batch.output_mode;
    payload["overwrite"] = batch.overwrite;
    payload["source_language"] = batch.source_language;
    payload["target_languages"] = batch.target_languages;
    payload["translation_mode"] = batch.translation_mode;
    payload["dictionary_entries"] = std::move(dictionary);
    payload["keyword_entries"] = keyword_entries;
    payload["protection_patterns"] = batch.protection_patterns;
    payload["paged_overflow_mode"] = batch.paged_overflow_mode;
    payload["output_font_mode"] = batch.output_font_mode;
    payload["output_font_name"] = batch.output_font_name;
    payload["speed_profile"] = batch.speed_profile;
    payload["model_name"] = batch.model_name;
    return payload;
}

void TolvaneApp::export_preset() {
    const QString chosen = ask_for_save_file(td(ui_text("preset.export_title")), proposed_preset_path(),
                                             td(ui_text("file_filter.json")));
    if (chosen.isEmpty()) return;
    const std::string path = chosen.toStdString();
    try {
        save_json(path, preset_payload());
    } catch (const std::filesystem::filesystem_error& error) {
        // save_json writes beside the target and renames, so a failure leaves no half a file.
        show_message_box(QMessageBox::Critical, qs(std::string(PRESET_WRITE_FAILED) + path + ": " +
                                                   error.code().message()));
        return;
    } catch (const std::exception& error) {
        show_message_box(QMessageBox::Critical, qs(std::string(PRESET_WRITE_FAILED) + path + ": " + error.what()));
        return;
    }
    status_bar->showMessage(format_translation(ui_text("preset.exported_to"), {{"path", path}}),
                            STATUS_MESSAGE_MS);
}

void TolvaneApp::import_preset() {
    const QString chosen =
        ask_for_open_file(td(ui_text("preset.import_title")), preset_folder(), td(ui_text("file_filter.json")));
    if (chosen.isEmpty()) return;
    const std::string path = chosen.toStdString();
    Json preset;
    try {
        preset = read_preset(path);
    } catch (const std::exception& error) {
        show_message_box(QMessageBox::Critical, qs(error.what()));
        return;
    }

    AppSettings imported = AppSettings::from_dict(preset);
    const BatchSettings form_values = BatchSettings::from_dict(preset);
    const std::string language_before = app_settings.ui_language;
    app_settings = std::move(imported);
    // Selecting the language would save at once from a form that still shows the old values;
    // the save below writes the imported ones.
    updating_settings_form = true;
    set_combo_data(ui_language_combo, qs(app_settings.ui_language));
    updating_settings_form = false;
    apply_settings_to_form(form_values);
    save_settings();
    if (app_settings.ui_language != language_before) {
        translations = lang::get_translations(app_settings.ui_language);
        retranslate_ui();
    }
    status_bar->showMessage(format_translation(ui_text("preset.imported_from"), {{"path", path}}),
                            STATUS_MESSAGE_MS);
}

}  // namespace tolvane::app
