// The settings record and the form: reading the settings file, loading a record into the form,
// the output behaviour with its custom folder, and the output font choices.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>

#include "tolvane/app/main_window.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/utils.h"

namespace tolvane::app {
namespace {

// Trims through QString, so whitespace is judged as QString::trimmed judges it.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Reads the item data, not the shown text, so stored values do not depend on the interface
// language. The result is empty when nothing is selected or the item has no data.
std::string combo_value(const QComboBox* combo) {
    return combo->currentData().toString().toStdString();
}

// An empty value gives the fallback; an empty interface language combo, for example, gives "en".
std::string combo_value_or(const QComboBox* combo, const std::string& fallback) {
    std::string value = combo_value(combo);
    return value.empty() ? fallback : value;
}

// Fixed English: the interface catalogs have no text for a failed settings write.
constexpr std::string_view SETTINGS_WRITE_FAILED = "Settings could not be saved: ";

// Rows without a find text or a replacement cannot correct anything and are dropped.
std::vector<DictionaryEntry> cleaned_dictionary_rows(const std::vector<DictionaryEntry>& rows) {
    // All three fields are trimmed. An empty target language is kept, so {" a ", "", "b"} is
    // stored as {"a", "", "b"}.
    std::vector<DictionaryEntry> kept;
    for (const auto& row : rows) {
        DictionaryEntry entry{trimmed(row.source), trimmed(row.target_language), trimmed(row.translation)};
        if (!entry.source.empty() && !entry.translation.empty()) kept.push_back(std::move(entry));
    }
    return kept;
}

}  // namespace

AppSettings TolvaneApp::load_app_settings() {
    // A missing file, or a file that is not a JSON object, becomes an empty object, so every field
    // takes its default.
    Json stored = load_json(settings_path(), Json::object());
    if (!stored.is_object()) stored = Json::object();
    // Values of the wrong kind take their defaults here, so no stored value can stop start-up.
    AppSettings settings = AppSettings::from_dict(stored);
    // The window's own manager does not exist yet; this one knows the same merged catalog. A
    // library folder that cannot be made is the start-up check's to report.
    std::error_code library_error;
    services::ModelManager manager(settings, library_error);
    settings.dictionary_entries = cleaned_dictionary_rows(settings.dictionary_entries);
    // At least one target language is always kept: an empty list becomes English.
    if (settings.target_languages.empty()) settings.target_languages = {"en"};
    settings.model_name = manager.normalize_model_name(settings.model_name);
    return settings;
}

void TolvaneApp::save_settings() {
    // Filling the form fires the signals that are wired to this method. The flags stop a
    // half-loaded form from being written over the settings file.
    if (initializing_ui || updating_settings_form || updating_model_fields) return;
    const std::string previous_language = app_settings.ui_language;
    const BatchSettings batch = current_batch_settings();

    // The record is rebuilt from the form, so any field not set below takes its AppSettings
    // default.
    AppSettings next;
    next.ui_language = combo_value_or(ui_language_combo, "en");
    next.output_mode = combo_value_or(output_mode_combo, "new_folder");
    next.overwrite = batch.overwrite;
    next.model_name = normalize_model_name(batch.model_name);
    next.source_language = batch.source_language.empty() ? "en" : batch.source_language;
    // An empty target selection keeps the default list instead of storing none.
    if (!batch.target_languages.empty()) next.target_languages = batch.target_languages;
    next.translation_mode = batch.translation_mode;
    next.dictionary_entries = batch.dictionary_entries;
    next.keyword_entries = batch.keyword_entries;
    next.protection_patterns = batch.protection_patterns;
    next.paged_overflow_mode = batch.paged_overflow_mode;
    next.output_font_name = batch.output_font_name;
    next.speed_profile = batch.speed_profile;
    // The form has no field for the custom folder, so it is carried over from the old record.
    next.last_output_path = trimmed(app_settings.last_output_path);
    app_settings = std::move(next);
    write_settings_file();

    // Translations are reloaded only after the save, and only when the interface language really
    // changed.
    if (app_settings.ui_language != previous_language) {
        translations = lang::get_translations(app_settings.ui_language);
        retranslate_ui();
    }
}

// A success resets the flag, so a later failure is reported again: fail, fail, succeed, fail shows
// two messages.
void TolvaneApp::write_settings_file() {
    try {
        save_json(settings_path(), app_settings.to_dict());
        settings_write_failure_shown_ = false;
    } catch (const std::exception& error) {
        // The settings stay in memory and the next change tries again; one message is enough.
        if (settings_write_failure_shown_) return;
        settings_write_failure_shown_ = true;
        status_bar->showMessage(QString::fromStdString(std::string(SETTINGS_WRITE_FAILED) + error.what()));
    }
}

// Reads the widgets and the lists held in memory; the output path comes from the settings record.
// An empty font name means automatic mode. No selected model gives the manager's default, and a
// model that is unknown or has no family is treated as m2m100. Because the source is always the
// catalog, the path and repo id are cleared.
BatchSettings TolvaneApp::current_batch_settings() const {
    BatchSettings settings;
    settings.output_mode = combo_value(output_mode_combo);
    settings.output_path = trimmed(app_settings.last_output_path);
    settings.overwrite = overwrite_check->isChecked();
    settings.source_language = combo_value(source_language_combo);
    settings.target_languages = selected_target_languages();
    settings.translation_mode = combo_value_or(translation_mode_combo, "auto");
    settings.dictionary_entries = dictionary_entries;
    settings.keyword_entries = keyword_entries;
    settings.keyword_list = joined_lines(keyword_entries);
    settings.protection_patterns = patterns_text();
    settings.preserve_header_footer = true;
    settings.paged_overflow_mode = combo_value_or(pdf_overflow_combo, "fit");
    settings.output_font_name = combo_value(output_font_mode_combo);
    settings.output_font_mode = settings.output_font_name.empty() ? "auto" : "manual";
    settings.speed_profile = combo_value_or(speed_profile_combo, "accurate");
    settings.model_source = "catalog";
    settings.model_name = selected_model_name();
    if (settings.model_name.empty()) settings.model_name = model_manager->default_model_name();
    const auto entry = catalog_entry(settings.model_name);
    settings.model_family = entry && !entry->family.empty() ? entry->family : "m2m100";
    settings.model_path.clear();
    settings.model_repo_id.clear();
    return settings;
}

void TolvaneApp::apply_settings_to_form(const BatchSettings& settings) {
    // While the flag is set, the widget changes below do not save the half-applied record. It is
    // cleared only at the end of this method.
    updating_settings_form = true;
    set_combo_data(output_mode_combo, QString::fromStdString(settings.output_mode));
    overwrite_check->setChecked(settings.overwrite);
    // The filters are cleared so the refilled language lists show every language.
    source_language_filter_edit->clear();
    target_language_filter_edit->clear();

    populate_source_languages(settings.source_language);
    set_combo_data(source_language_combo, QString::fromStdString(settings.source_language));
    // The codes are set before the refill, because the refill selects items by these codes.
    selected_target_language_codes = {settings.target_languages.begin(), settings.target_languages.end()};
    // The refill selects exactly the items whose code is among the record's targets.
    populate_target_languages(settings.target_languages);

    dictionary_entries = settings.dictionary_entries;
    keyword_entries = settings.keyword_entries;
    pattern_entries = pattern_entries_from_text(settings.protection_patterns);
    set_combo_data(translation_mode_combo, QString::fromStdString(settings.translation_mode));
    set_combo_data(pdf_overflow_combo, QString::fromStdString(settings.paged_overflow_mode));
    populate_output_font_choices(QString::fromStdString(settings.output_font_name));
    // An empty name is the automatic choice; the refill alone would keep the font shown before.
    set_combo_data(output_font_mode_combo, QString::fromStdString(settings.output_font_name));
    set_combo_data(speed_profile_combo, QString::fromStdString(settings.speed_profile));
    refresh_models(settings.model_name);
    output_path_summary_label->setText(output_path_summary_text());
    update_editor_summaries();
    updating_settings_form = false;
}

// Selects the first item whose data equals the value; with no match, the current item stays.
// Signals are not blocked here, so a changed index emits currentIndexChanged.
void TolvaneApp::set_combo_data(QComboBox* combo, const QString& value) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toString() == value) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

// The order follows LANGUAGE_LABELS, not the order of selection, so the saved list is stable.
// Codes missing from LANGUAGE_LABELS are dropped.
std::vector<std::string> TolvaneApp::selected_target_languages() const {
    std::vector<std::string> codes;
    for (const auto& entry : LANGUAGE_LABELS) {
        if (selected_target_language_codes.contains(entry.code)) codes.push_back(entry.code);
    }
    return codes;
}

void TolvaneApp::on_output_mode_changed() {
    if (updating_settings_form) return;
    std::string mode = combo_value(output_mode_combo);
    if (mode.empty()) mode = "new_folder";
    if (mode != "custom") {
        // Remembered so that a cancelled custom choice can fall back to it.
        last_non_custom_output_mode = mode;
        output_path_summary_label->clear();
        save_settings();
        return;
    }
    choose_output_dir();
    // The custom mode needs a folder. If the dialog was cancelled and no folder was set before,
    // the combo goes back to the last other mode, for example same_folder. That index change
    // enters this method again with that mode.
    if (trimmed(app_settings.last_output_path).empty()) {
        const std::string fallback =
            last_non_custom_output_mode.empty() ? "new_folder" : last_non_custom_output_mode;
        set_combo_data(output_mode_combo, QString::fromStdString(fallback));
        output_path_summary_label->clear();
        save_settings();
        return;
    }
    output_path_summary_label->setText(output_path_summary_text());
    save_settings();
}

void TolvaneApp::choose_output_dir() {
    const QString folder = ask_for_folder(td(ui_text("queue.output")));
    // A cancelled dialog keeps the previous folder and saves nothing.
    if (folder.isEmpty()) return;
    app_settings.last_output_path = folder.toStdString();
    output_path_summary_label->setText(output_path_summary_text());
    save_settings();
}

QString TolvaneApp::output_path_summary_text() const {
    // The summary is empty outside custom mode. Without a folder it reads as the catalog label
    // followed by ": -".
    if (combo_value(output_mode_combo) != "custom") return {};
    const std::string folder = trimmed(app_settings.last_output_path);
    return td(ui_text("options.output_path")) + QStringLiteral(": ") +
           (folder.empty() ? QStringLiteral("-") : QString::fromStdString(folder));
}

void TolvaneApp::populate_output_font_choices(const QString& selected_value) {
    // An empty value keeps the font shown now, which is why apply_settings_to_form selects again
    // after the refill.
    const QString keep =
        !selected_value.isEmpty() ? selected_value : output_font_mode_combo->currentData().toString();
    // Blocking stays on to the end of the method, so clearing, adding and selecting never call
    // save_settings.
    const QSignalBlocker blocker(output_font_mode_combo);
    output_font_mode_combo->clear();
    output_font_mode_combo->addItem(td(ui_text("options.output_font_auto")), QString());
    std::vector<std::string> font_names;
    try {
        font_names = available_font_names();
    } catch (const std::exception&) {
        // A fonts folder that cannot be made leaves the automatic choice; start-up said why.
    }
    for (const auto& name : font_names) {
        const QString font = QString::fromStdString(name);
        output_font_mode_combo->addItem(font, font);
    }
    // The automatic entry comes first with empty data. A kept font that is no longer installed
    // therefore ends on automatic, because set_combo_data finds no match.
    output_font_mode_combo->setCurrentIndex(0);
    set_combo_data(output_font_mode_combo, keep);
}

}  // namespace tolvane::app
