/*
 * Edits a list of texts as a one-column table laid out by build_editor_table. The constructor
 * fills one row per text and wires Add and Remove to the shared row helpers. values reads the rows
 * back on demand. The window title and column header come from the caller, and the button texts
 * come from the parent's catalog.
 */
#include "tolvane/widgets/list_editor_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "tolvane/widgets/editor_table.h"
#include "tolvane/widgets/parent_text.h"
#include "tolvane/widgets/text_direction_delegate.h"

namespace tolvane::widgets {

ListEditorDialog::ListEditorDialog(const QString& title, const QString& column_label,
                                   const std::vector<std::string>& values, QWidget* parent,
                                   Qt::LayoutDirection text_direction)
    : QDialog(parent) {
    setWindowTitle(title);
    resize(700, 420);
    // One column, named by the caller.
    const EditorTable parts = build_editor_table(this, {column_label});
    table = parts.table;
    add_button = parts.add_button;
    remove_button = parts.remove_button;
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // One delegate covers every row, so all texts follow the direction that the caller chose.
    table->setItemDelegateForColumn(0, new TextDirectionDelegate(text_direction, table));
    for (const std::string& value : values) add_row(QString::fromStdString(value));
    connect(add_button, &QPushButton::clicked, this, [this] {
        add_row();
        begin_editing_last_row(table);  // what is typed next goes into the new row
    });
    connect(remove_button, &QPushButton::clicked, this, &ListEditorDialog::remove_selected_rows);
}

QString ListEditorDialog::td(std::string_view key, std::string_view default_text) const {
    return parent_text(parentWidget(), key, default_text);
}

// The default argument gives the blank row that Add appends before editing starts.
void ListEditorDialog::add_row(const QString& text) {
    append_table_row(table, {text});
}

void ListEditorDialog::remove_selected_rows() {
    remove_rows_with_selected_cells(table);
}

// A table with " a ", "", "b" gives {"a", "b"}; repeated texts are all kept.
std::vector<std::string> ListEditorDialog::values() const {
    std::vector<std::string> result;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString text = trimmed_cell_text(table, row, 0);
        if (!text.isEmpty()) result.push_back(text.toStdString());
    }
    return result;
}

}  // namespace tolvane::widgets
