/*
 * Edits the dictionary entries as a three-column table laid out by build_editor_table. The
 * constructor fills one row per given entry and wires Add and Remove to the shared row helpers.
 * values reads the rows back whenever the caller asks, so edits made before a Cancel are visible
 * too unless the caller checks the result. Header and button texts come from the parent's catalog
 * through parent_text, so a parent that is no TextSource gives the English defaults.
 */
#include "tolvane/widgets/glossary_editor_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "tolvane/lang/ui_texts.h"
#include "tolvane/widgets/editor_table.h"
#include "tolvane/widgets/parent_text.h"
#include "tolvane/widgets/text_direction_delegate.h"

namespace tolvane::widgets {
namespace {

// These indexes must match the order of the header labels passed to build_editor_table below.
enum Column { FIND_TEXT = 0, TARGET_LANGUAGE = 1, REPLACEMENT = 2 };

}  // namespace

GlossaryEditorDialog::GlossaryEditorDialog(const std::vector<DictionaryEntry>& entries, QWidget* parent)
    : QDialog(parent) {
    using lang::ui_text;
    setWindowTitle(parent_text(parent, ui_text("dialog.dictionary_entries")));
    // The starting size fits the two fixed columns (280 + 220) with room left for the stretching
    // replacement column.
    resize(920, 460);
    const EditorTable parts =
        build_editor_table(this, {parent_text(parent, ui_text("dialog.dictionary_find_text")),
                                  parent_text(parent, ui_text("dialog.dictionary_target_language_optional")),
                                  parent_text(parent, ui_text("dialog.dictionary_replace_with"))});
    table = parts.table;
    add_button = parts.add_button;
    remove_button = parts.remove_button;
    // The first two columns keep fixed widths, and the replacement column takes whatever width is
    // left.
    table->setColumnWidth(FIND_TEXT, 280);
    table->setColumnWidth(TARGET_LANGUAGE, 220);
    table->horizontalHeader()->setSectionResizeMode(REPLACEMENT, QHeaderView::Stretch);
    // Words read as they are written; a language code always reads left to right.
    table->setItemDelegateForColumn(FIND_TEXT, new TextDirectionDelegate(Qt::LayoutDirectionAuto, table));
    // The delegates are parented to the table, so they are deleted along with it.
    table->setItemDelegateForColumn(TARGET_LANGUAGE, new TextDirectionDelegate(Qt::LeftToRight, table));
    table->setItemDelegateForColumn(REPLACEMENT, new TextDirectionDelegate(Qt::LayoutDirectionAuto, table));
    // The entries keep their order, and they are not checked here for empty or repeated texts.
    for (const DictionaryEntry& entry : entries) {
        add_row(QString::fromStdString(entry.source), QString::fromStdString(entry.target_language),
                QString::fromStdString(entry.translation));
    }
    connect(add_button, &QPushButton::clicked, this, [this] {
        add_row();
        begin_editing_last_row(table);  // what is typed next goes into the new row
    });
    connect(remove_button, &QPushButton::clicked, this, &GlossaryEditorDialog::remove_selected_rows);
}

// Asks whatever parent the dialog has at the time of the call.
QString GlossaryEditorDialog::td(std::string_view key, std::string_view default_text) const {
    return parent_text(parentWidget(), key, default_text);
}

// With the default arguments this appends a row of three empty cells, as Add does.
void GlossaryEditorDialog::add_row(const QString& source, const QString& target_language,
                                   const QString& translation) {
    append_table_row(table, {source, target_language, translation});
}

void GlossaryEditorDialog::remove_selected_rows() {
    remove_rows_with_selected_cells(table);
}

// A row " word ", "", " Wort " gives {"word", "", "Wort"}; a row with a find text but a blank
// replacement gives nothing.
std::vector<DictionaryEntry> GlossaryEditorDialog::values() const {
    std::vector<DictionaryEntry> result;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString source = trimmed_cell_text(table, row, FIND_TEXT);
        const QString translation = trimmed_cell_text(table, row, REPLACEMENT);
        if (source.isEmpty() || translation.isEmpty()) continue;
        // The target language is read only for rows that are kept, and it may be empty.
        result.push_back({source.toStdString(), trimmed_cell_text(table, row, TARGET_LANGUAGE).toStdString(),
                          translation.toStdString()});
    }
    return result;
}

}  // namespace tolvane::widgets
