// The source, target and interface language lists: filling, filtering and the remembered
// target selection.

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "tolvane/app/main_window.h"

namespace tolvane::app {
namespace {

// Fills the source, target and interface language lists and keeps the target choice in step with
// them. The source and interface drop-downs are rebuilt by refill_combo, and the source search
// removes languages from its list. The target list always holds every language, and its search
// only hides items. Each item carries its language code under CODE_ROLE, which item_code reads
// back. selected_target_language_codes is the remembered target choice: the select-all, invert and
// clear actions change items under a signal blocker, then apply_target_language_selection_change
// copies the selection into that set, refreshes models and saves settings.
constexpr int CODE_ROLE = Qt::UserRole;

// The shown text of an item in every list: label "German" with code "de" gives "German (de)".
QString item_text(const QString& label, const std::string& code) {
    return QStringLiteral("%1 (%2)").arg(label, QString::fromStdString(code));
}

std::string item_code(const QListWidgetItem* item) {
    return item->data(CODE_ROLE).toString().toStdString();
}

// Refills a drop-down list with (code, label) pairs, keeping the given code current when listed,
// else the first item; emits no change signal.
void refill_combo(QComboBox* combo, const std::vector<LanguageItem>& items, const std::string& code_to_keep) {
    // With no code asked for, the combo's current code is read before clear() wipes it, so a plain
    // refill keeps the user's choice.
    const std::string keep =
        code_to_keep.empty() ? combo->currentData().toString().toStdString() : code_to_keep;
    // The blocker keeps clear() and the refill from firing index-change handlers for items that
    // are only passing through.
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const auto& [code, label] : items)
        combo->addItem(item_text(QString::fromStdString(label), code), QString::fromStdString(code));
    // findData gives -1 when the code is not listed, for example because the search filtered it
    // out; the first item is then current, and an empty list has no current item.
    const int kept = keep.empty() ? -1 : combo->findData(QString::fromStdString(keep));
    combo->setCurrentIndex(kept >= 0 ? kept : (combo->count() > 0 ? 0 : -1));
}

// Hides the target items that the search text does not match and shows the others; the
// selection of hidden items stays as it is.
void hide_unmatched_targets(QListWidget* list, const QString& search_text) {
    // Trimmed and lower-cased, so " DE " matches code "de"; an empty search matches every item,
    // which is how clearing the search shows all items again.
    const QString needle = search_text.trimmed().toLower();
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const bool matches = needle.isEmpty() ||
                             item->data(CODE_ROLE).toString().toLower().contains(needle) ||
                             item->text().toLower().contains(needle);
        item->setHidden(!matches);
    }
}

}  // namespace

// A language matches on its code, its label in the interface language, or the combined "label
// (code)" text, so "(de" also finds "German (de)". Each returned pair carries the translated
// label, not the English name.
std::vector<LanguageItem> TolvaneApp::filtered_language_items(const QString& query) const {
    const QString needle = query.trimmed().toLower();
    std::vector<LanguageItem> items;
    for (const auto& [code, english_name] : all_language_items) {
        const QString label = language_label(code, english_name);
        const QString lowered_code = QString::fromStdString(code).toLower();
        const bool matches = needle.isEmpty() || lowered_code.contains(needle) ||
                             label.toLower().contains(needle) ||
                             item_text(label, code).toLower().contains(needle);
        if (matches) items.emplace_back(code, label.toStdString());
    }
    return items;
}

// The source search text goes into the refill, so languages that don't match are left out of the
// drop-down; a kept code that is filtered out falls back to the first item.
void TolvaneApp::populate_source_languages(const std::string& code_to_keep) {
    refill_combo(source_language_combo, filtered_language_items(source_language_filter_edit->text()),
                 code_to_keep);
}

// Interface languages are never filtered; their labels come through the same translation lookup as
// the other lists.
void TolvaneApp::populate_ui_language_combo(const std::string& code_to_keep) {
    std::vector<LanguageItem> items;
    for (const auto& [code, english_name] : lang::get_available_ui_languages()) {
        items.emplace_back(code, language_label(code, english_name).toStdString());
    }
    refill_combo(ui_language_combo, items, code_to_keep);
}

void TolvaneApp::populate_target_languages(const std::vector<std::string>& codes_to_select) {
    // An empty vector means the remembered set, so this call cannot be used to clear the
    // selection.
    const std::set<std::string> selected =
        codes_to_select.empty() ? selected_target_language_codes
                                : std::set<std::string>(codes_to_select.begin(), codes_to_select.end());
    {
        // Every language is listed and the search only hides items: a language left out of the
        // list could not come back when the search is cleared, since clearing only shows items.
        const QSignalBlocker blocker(target_languages_list);
        target_languages_list->clear();
        // An empty query matches every language.
        for (const auto& [code, label] : filtered_language_items(QString())) {
            auto* item =
                new QListWidgetItem(item_text(QString::fromStdString(label), code), target_languages_list);
            item->setData(CODE_ROLE, QString::fromStdString(code));
            item->setSelected(selected.contains(code));
        }
        // The current search is applied again, because a refill shows every new item.
        hide_unmatched_targets(target_languages_list, target_language_filter_edit->text());
    }
    update_target_language_action_buttons();
    update_target_language_count();
}

// Only the source list is rebuilt; models are refreshed because the current source language may
// have changed with it.
void TolvaneApp::filter_source_languages() {
    populate_source_languages();
    refresh_models(selected_model_name());
}

void TolvaneApp::filter_target_languages() {
    // Target filtering only hides items, so the selection and the remembered set are untouched.
    hide_unmatched_targets(target_languages_list, target_language_filter_edit->text());
    update_target_language_action_buttons();
    refresh_models(selected_model_name());
}

// Each listed item adds or removes its code, hidden items included; codes with no item in the list
// stay in the set as they are.
void TolvaneApp::remember_target_language_selection() {
    for (int i = 0; i < target_languages_list->count(); ++i) {
        const QListWidgetItem* item = target_languages_list->item(i);
        if (item->isSelected())
            selected_target_language_codes.insert(item_code(item));
        else
            selected_target_language_codes.erase(item_code(item));
    }
    update_target_language_action_buttons();
    update_target_language_count();
}

std::vector<QListWidgetItem*> TolvaneApp::iter_selectable_target_items(bool visible_only) const {
    std::vector<QListWidgetItem*> items;
    for (int i = 0; i < target_languages_list->count(); ++i) {
        QListWidgetItem* item = target_languages_list->item(i);
        // With visible_only, hidden items are skipped; items that are disabled or not selectable
        // are always skipped.
        if (visible_only && item->isHidden()) continue;
        const Qt::ItemFlags flags = item->flags();
        if (!flags.testFlag(Qt::ItemIsSelectable) || !flags.testFlag(Qt::ItemIsEnabled)) continue;
        items.push_back(item);
    }
    return items;
}

void TolvaneApp::apply_target_language_selection_change() {
    // Remembering comes first, so the pair check, the model refresh and the saved settings all see
    // the new set.
    remember_target_language_selection();
    list_pairs_again_if_unknown();
    refresh_models(selected_model_name());
    save_settings();
}

void TolvaneApp::update_target_language_action_buttons() {
    // Returns early while any of the three buttons is still null.
    if (!target_select_all_button || !target_invert_selection_button || !target_clear_selection_button)
        return;
    bool any_visible = false;
    for (int i = 0; i < target_languages_list->count() && !any_visible; ++i) {
        any_visible = !target_languages_list->item(i)->isHidden();
    }
    target_select_all_button->setEnabled(any_visible);
    target_invert_selection_button->setEnabled(any_visible);
    // Follows the remembered set, so Clear stays enabled when only hidden items are selected.
    target_clear_selection_button->setEnabled(!selected_target_language_codes.empty());
}

void TolvaneApp::select_all_target_languages() {
    const auto visible = iter_selectable_target_items(true);
    if (visible.empty()) return;
    {
        const QSignalBlocker blocker(target_languages_list);
        // Only visible items are selected; hidden ones keep their state.
        for (QListWidgetItem* item : visible) item->setSelected(true);
    }
    apply_target_language_selection_change();
}

void TolvaneApp::invert_target_language_selection() {
    const auto visible = iter_selectable_target_items(true);
    if (visible.empty()) return;
    {
        const QSignalBlocker blocker(target_languages_list);
        for (QListWidgetItem* item : visible) item->setSelected(!item->isSelected());
    }
    apply_target_language_selection_change();
}

void TolvaneApp::clear_target_language_selection() {
    // The set is emptied before the items are unselected, so the later remember step finds nothing
    // left to keep.
    if (selected_target_language_codes.empty()) return;
    selected_target_language_codes.clear();
    {
        const QSignalBlocker blocker(target_languages_list);
        for (QListWidgetItem* item : iter_selectable_target_items()) item->setSelected(false);
    }
    apply_target_language_selection_change();
}

}  // namespace tolvane::app
