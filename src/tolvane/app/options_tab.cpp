// The translation-options tab, its editor rows and their summaries.

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "tolvane/app/main_window.h"
#include "tolvane/widgets/glossary_editor_dialog.h"
#include "tolvane/widgets/list_editor_dialog.h"

namespace tolvane::app {
namespace {

// Builds a column without margins from the parts in the order given. A part that is neither a
// QWidget nor a QLayout is skipped without notice.
QWidget* stacked_without_margins(QWidget* parent, std::initializer_list<QObject*> parts) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QObject* part : parts) {
        if (auto* child = qobject_cast<QWidget*>(part))
            layout->addWidget(child);
        else if (auto* row = qobject_cast<QLayout*>(part))
            layout->addLayout(row);
    }
    return widget;
}

// The one form for "one" and the other for every other count, zero included.
QString count_summary(const TolvaneApp& window, std::size_t count, const UiText& one, const UiText& many) {
    const auto n = static_cast<long long>(count);
    // For example, 1 gives the one form with count 1, and 5 gives the many form with count 5.
    return window.format_translation(count == 1 ? one : many, {{"count", n}});
}

// The keyword and pattern editors: an accepted edit replaces the list and saves.
void edit_text_list(TolvaneApp& window, const UiText& title, const UiText& column_label,
                    std::vector<std::string>& list, Qt::LayoutDirection text_direction) {
    widgets::ListEditorDialog dialog(window.td(title), window.td(column_label), list, &window,
                                     text_direction);
    // A rejected dialog returns here, leaving the list, the summaries and the saved settings
    // untouched.
    if (window.run_dialog(dialog) != QDialog::Accepted) return;
    // The list is replaced before the summaries are updated, because they count its entries. The
    // save comes last, so it writes the new list.
    list = dialog.values();
    window.update_editor_summaries();
    window.save_settings();
}

}  // namespace

// Creates the widgets, fills the language lists, wires the signals, and then stacks everything
// into form rows inside one group box on the tab's grid.
void TolvaneApp::build_options_tab() {
    auto* grid = new QGridLayout(options_tab);
    options_form = new QFormLayout();

    source_language_filter_edit = new QLineEdit(options_tab);
    source_language_filter_edit->setPlaceholderText(td(ui_text("options.search_source_language")));
    source_language_combo = new QComboBox(options_tab);
    // Both collections are cleared first, so building the tab again starts fresh instead of
    // appending duplicate languages.
    all_language_items.clear();
    for (const auto& entry : LANGUAGE_LABELS) all_language_items.emplace_back(entry.code, entry.label);
    selected_target_language_codes.clear();
    populate_source_languages();

    target_language_filter_edit = new QLineEdit(options_tab);
    target_language_filter_edit->setPlaceholderText(td(ui_text("options.search_target_languages")));
    target_language_count_label = new QLabel(options_tab);
    target_language_count_label->setStyleSheet("color: #666; font-size: 12px;");
    target_languages_list = new QListWidget(options_tab);
    // MultiSelection toggles an item on each click with no modifier key. The three buttons below
    // act on the whole list.
    target_languages_list->setSelectionMode(QAbstractItemView::MultiSelection);
    target_select_all_button = new QPushButton(td(ui_text("options.target_select_all")), options_tab);
    target_invert_selection_button =
        new QPushButton(td(ui_text("options.target_invert_selection")), options_tab);
    target_clear_selection_button =
        new QPushButton(td(ui_text("options.target_clear_selection")), options_tab);
    populate_target_languages();

    translation_mode_combo = new QComboBox(options_tab);
    // at() throws std::out_of_range for any mode in TRANSLATION_MODE_LABELS that is missing from
    // this map. Each item's data is the mode key, not the shown text, so the stored value does not
    // depend on the interface language.
    const std::map<std::string, UiText> mode_texts = {
        {"auto", ui_text("options.translation_mode_auto")},
        {"all_text", ui_text("options.translation_mode_all_text")},
        {"key_values", ui_text("options.translation_mode_key_values")},
        {"missing_only", ui_text("options.translation_mode_missing_only")},
    };
    for (const auto& mode : TRANSLATION_MODE_LABELS) {
        translation_mode_combo->addItem(td(mode_texts.at(mode)), QString::fromStdString(mode));
    }

    const QString edit = td(ui_text("common.edit"));
    // The three rows are built the same way, and the members keep each part so that summaries can
    // be updated and the rows placed in the form below.
    const EditorRow dictionary = editor_row(edit);
    const EditorRow keywords = editor_row(edit);
    const EditorRow patterns = editor_row(edit);
    dictionary_summary_label = dictionary.summary_label;
    dictionary_row = dictionary.row;
    dictionary_edit_button = dictionary.button;
    keywords_summary_label = keywords.summary_label;
    keywords_row = keywords.row;
    keywords_edit_button = keywords.button;
    patterns_summary_label = patterns.summary_label;
    patterns_row = patterns.row;
    patterns_edit_button = patterns.button;

    connect(source_language_filter_edit, &QLineEdit::textChanged, this, &TolvaneApp::filter_source_languages);
    connect(target_language_filter_edit, &QLineEdit::textChanged, this, &TolvaneApp::filter_target_languages);
    // A choice of the user, unlike a key typed in a filter, may ask the hub again.
    connect(source_language_combo, &QComboBox::currentIndexChanged, this, [this] {
        list_pairs_again_if_unknown();
        refresh_models(selected_model_name());
        save_settings();
    });
    // This runs the same chain as the source combo, but only after the new selection has been
    // remembered.
    connect(target_languages_list, &QListWidget::itemSelectionChanged, this, [this] {
        remember_target_language_selection();
        list_pairs_again_if_unknown();
        refresh_models(selected_model_name());
        save_settings();
    });
    connect(target_select_all_button, &QPushButton::clicked, this, &TolvaneApp::select_all_target_languages);
    connect(target_invert_selection_button, &QPushButton::clicked, this,
            &TolvaneApp::invert_target_language_selection);
    connect(target_clear_selection_button, &QPushButton::clicked, this,
            &TolvaneApp::clear_target_language_selection);
    // A new mode is only saved; unlike a language change, it does not refresh the models.
    connect(translation_mode_combo, &QComboBox::currentIndexChanged, this, &TolvaneApp::save_settings);

    source_language_widget =
        stacked_without_margins(options_tab, {source_language_filter_edit, source_language_combo});
    auto* target_buttons = new QHBoxLayout();
    target_buttons->addWidget(target_select_all_button);
    target_buttons->addWidget(target_invert_selection_button);
    target_buttons->addWidget(target_clear_selection_button);
    target_languages_widget = stacked_without_margins(
        options_tab,
        {target_language_filter_edit, target_language_count_label, target_buttons, target_languages_list});

    // On screen the keywords come first and the dictionary last, although the editor rows were
    // created dictionary first.
    options_form->addRow(td(ui_text("options.source_language")), source_language_widget);
    options_form->addRow(td(ui_text("options.target_languages")), target_languages_widget);
    options_form->addRow(td(ui_text("options.translation_mode")), translation_mode_combo);
    options_form->addRow(td(ui_text("options.keywords")), keywords_row);
    options_form->addRow(td(ui_text("options.patterns")), patterns_row);
    options_form->addRow(td(ui_text("options.dictionary")), dictionary_row);

    options_group = new QGroupBox(td(ui_text("tab.options")), options_tab);
    options_group->setLayout(options_form);
    grid->addWidget(options_group, 0, 0);

    connect(dictionary_edit_button, &QPushButton::clicked, this, &TolvaneApp::edit_dictionary_entries);
    connect(keywords_edit_button, &QPushButton::clicked, this, &TolvaneApp::edit_keyword_entries);
    connect(patterns_edit_button, &QPushButton::clicked, this, &TolvaneApp::edit_pattern_entries);

    // The label is created empty, so this gives it its first text for the selection as built.
    update_target_language_count();
}

// The summary gets stretch 1 and takes the spare width, while the button keeps its natural size.
// "-" stays until update_editor_summaries sets a count.
EditorRow TolvaneApp::editor_row(const QString& button_caption) {
    auto* row = new QWidget(options_tab);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* summary = new QLabel("-", row);
    summary->setWordWrap(true);
    auto* button = new QPushButton(button_caption, row);
    layout->addWidget(summary, 1);
    layout->addWidget(button);
    return {summary, row, button};
}

// Trims each line and drops blank ones. For example, " a \r\n\r\nb" gives {"a", "b"}. CR LF is
// listed first, so the pair counts as one break.
std::vector<std::string> TolvaneApp::pattern_entries_from_text(const std::string& text) {
    // Every Unicode line boundary separates two patterns, as CR LF does.
    static const QRegularExpression line_break(QStringLiteral("\r\n|[\n\v\f\r\x1c\x1d\x1e\x85\u2028\u2029]"));
    std::vector<std::string> entries;
    for (const QString& line : QString::fromStdString(text).split(line_break)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) entries.push_back(trimmed.toStdString());
    }
    return entries;
}

// Puts one '\n' between entries with none at the end: {} gives "" and {"a", "b"} gives "a\nb".
// Splitting the result with pattern_entries_from_text returns the same list when entries are
// trimmed, non-empty and free of line breaks.
std::string TolvaneApp::joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string TolvaneApp::patterns_text() const {
    return joined_lines(pattern_entries);
}

QString TolvaneApp::glossary_summary() const {
    return count_summary(*this, dictionary_entries.size(), ui_text("options.summary_dictionary_one"),
                         ui_text("options.summary_dictionary_many"));
}

QString TolvaneApp::keywords_summary() const {
    return count_summary(*this, keyword_entries.size(), ui_text("options.summary_keywords_one"),
                         ui_text("options.summary_keywords_many"));
}

QString TolvaneApp::patterns_summary() const {
    return count_summary(*this, pattern_entries.size(), ui_text("options.summary_patterns_one"),
                         ui_text("options.summary_patterns_many"));
}

// Each label is null-checked, so a label that has not been built yet is left alone.
void TolvaneApp::update_editor_summaries() {
    if (keywords_summary_label) keywords_summary_label->setText(keywords_summary());
    if (patterns_summary_label) patterns_summary_label->setText(patterns_summary());
    if (dictionary_summary_label) dictionary_summary_label->setText(glossary_summary());
}

void TolvaneApp::update_target_language_count() {
    if (!target_language_count_label) return;
    const auto count = static_cast<long long>(selected_target_languages().size());
    // The suffix is "" only for exactly one target, so 0 and 2 both get "s".
    target_language_count_label->setText(format_translation(
        ui_text("options.target_language_count"), {{"count", count}, {"suffix", count == 1 ? "" : "s"}}));
}

// An accepted editor replaces the whole list and saves; a cancelled one leaves everything as it was.
void TolvaneApp::edit_dictionary_entries() {
    widgets::GlossaryEditorDialog dialog(dictionary_entries, this);
    if (run_dialog(dialog) != QDialog::Accepted) return;
    dictionary_entries = dialog.values();
    update_editor_summaries();
    save_settings();
}

void TolvaneApp::edit_keyword_entries() {
    // Keywords take their direction from their own content, unlike the patterns below.
    edit_text_list(*this, ui_text("editor.keywords_title"), ui_text("editor.keyword_item"), keyword_entries,
                   Qt::LayoutDirectionAuto);
}

void TolvaneApp::edit_pattern_entries() {
    // A regular expression reads left to right in every interface language.
    edit_text_list(*this, ui_text("editor.patterns_title"), ui_text("editor.pattern_item"), pattern_entries,
                   Qt::LeftToRight);
}

}  // namespace tolvane::app
