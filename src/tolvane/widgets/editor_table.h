#pragma once
// The parts that the keyword, pattern and dictionary editors share: an editable table with Add and
// Remove under it and OK and Cancel at the bottom.

#include <QString>
#include <QStringList>

class QDialog;
class QPushButton;
class QTableWidget;

namespace tolvane::widgets {

struct EditorTable {
    QTableWidget* table;
    QPushButton* add_button;
    QPushButton* remove_button;
};

// Lays out the dialog around a table with the given column headers. OK accepts the dialog; Cancel
// and closing the window reject it. The texts are looked up through the dialog's parent.
EditorTable build_editor_table(QDialog* dialog, const QStringList& column_labels);

// Appends one row whose cells hold the texts, one per column (missing texts give empty cells).
void append_table_row(QTableWidget* table, const QStringList& texts);

// Makes the last row current and opens its first cell for typing, as Add does with its new row.
void begin_editing_last_row(QTableWidget* table);

// Removes every row that holds at least one selected cell, each row once.
void remove_rows_with_selected_cells(QTableWidget* table);

// The cell's text trimmed at both ends; a cell that holds nothing gives the empty text.
QString trimmed_cell_text(const QTableWidget* table, int row, int column);

}  // namespace tolvane::widgets
