/*
 * Builds the shared layout of the table editors and gives them their row helpers. A dialog calls
 * build_editor_table once in its constructor and keeps the returned table and buttons. It wires
 * Add to append_table_row followed by begin_editing_last_row, and Remove to
 * remove_rows_with_selected_cells. Its values method reads the cells back through
 * trimmed_cell_text. Button texts are looked up through the dialog's parent at build time, so the
 * dialog needs its parent before this runs.
 */
#include "tolvane/widgets/editor_table.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>
#include <set>

#include "tolvane/widgets/parent_text.h"

namespace tolvane::widgets {

EditorTable build_editor_table(QDialog* dialog, const QStringList& column_labels) {
    const QWidget* parent = dialog->parentWidget();
    // The column count is the number of labels, and the table starts with no rows; the callers add
    // them.
    auto* table = new QTableWidget(0, static_cast<int>(column_labels.size()), dialog);
    table->setHorizontalHeaderLabels(column_labels);

    auto* add_button = new QPushButton(parent_text(parent, lang::ui_text("dialog.add")), dialog);
    auto* remove_button = new QPushButton(parent_text(parent, lang::ui_text("dialog.remove")), dialog);
    auto* row_buttons = new QHBoxLayout();
    row_buttons->addWidget(add_button);
    row_buttons->addWidget(remove_button);
    // The stretch after the two buttons keeps them together at the start of the row.
    row_buttons->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // Only Cancel is relabelled from the catalog; OK keeps the text the style gives it.
    buttons->button(QDialogButtonBox::Cancel)->setText(parent_text(parent, lang::ui_text("common.cancel")));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(table);
    layout->addLayout(row_buttons);
    layout->addWidget(buttons);
    return {table, add_button, remove_button};
}

void append_table_row(QTableWidget* table, const QStringList& texts) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < table->columnCount(); ++column) {
        // Every column gets an item, even an empty one, so later reads find one; texts beyond the
        // column count are dropped. With three columns and {"a"}, the row holds "a", "", "".
        table->setItem(row, column, new QTableWidgetItem(column < texts.size() ? texts[column] : QString()));
    }
}

void begin_editing_last_row(QTableWidget* table) {
    const int row = table->rowCount() - 1;
    // On an empty table the row is -1, and nothing is made current.
    if (row < 0) return;
    table->setCurrentCell(row, 0);
    table->editItem(table->item(row, 0));
}

void remove_rows_with_selected_cells(QTableWidget* table) {
    // Descending order plus the set's uniqueness: selected cells in rows 1, 3 and 3 give the
    // removals 3 then 1.
    std::set<int, std::greater<>> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes()) rows.insert(index.row());
    // From the bottom up, so that the row numbers still to be removed stay valid.
    for (const int row : rows) table->removeRow(row);
}

QString trimmed_cell_text(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    // A cell that was never given an item has a null one, which reads as the empty text.
    return item ? item->text().trimmed() : QString();
}

}  // namespace tolvane::widgets
