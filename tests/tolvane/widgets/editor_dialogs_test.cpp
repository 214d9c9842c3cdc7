// The keyword/pattern and dictionary editors on their own: their layout, the rows they start
// with, Add and Remove, typing into a row that Add made, and the values they hand back.

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "tolvane/widgets/glossary_editor_dialog.h"
#include "tolvane/widgets/list_editor_dialog.h"
#include "tolvane/widgets/text_direction_delegate.h"

namespace tolvane::widgets {
namespace {

// Returns the first button box child, which the tests use to reach OK and Cancel.
QDialogButtonBox* button_box(const QDialog& dialog) {
    return dialog.findChild<QDialogButtonBox*>();
}

// Writes straight into an existing item, so the cell must already have one.
void set_cell(QTableWidget* table, int row, int column, const QString& text) {
    table->item(row, column)->setText(text);
}

// Clears the selection, then adds each given cell, so several cells in one row or in separate rows
// can be selected together.
void select_cells(QTableWidget* table, std::initializer_list<std::pair<int, int>> cells) {
    table->clearSelection();
    for (const auto& [row, column] : cells) {
        table->selectionModel()->select(table->model()->index(row, column), QItemSelectionModel::Select);
    }
}

// Reads one column from top to bottom; every row must have an item in that column.
QStringList column_texts(const QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) texts << table->item(row, column)->text();
    return texts;
}

// Values appear exactly as given, surrounding spaces included, in one stretching column, and the
// dialog is never shown in this test.
TEST(ListEditorDialog, ShowsTheGivenListInAStretchingColumnWithEnglishTextsWithoutAWindow) {
    ListEditorDialog dialog("Keywords", "Keyword", {"Acme", " SKU-1 "});
    EXPECT_EQ(dialog.windowTitle(), "Keywords");
    EXPECT_EQ(dialog.size(), QSize(700, 420));
    EXPECT_EQ(dialog.table->columnCount(), 1);
    EXPECT_EQ(dialog.table->horizontalHeaderItem(0)->text(), "Keyword");
    EXPECT_EQ(dialog.table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(column_texts(dialog.table, 0), QStringList({"Acme", " SKU-1 "})) << "shown as stored";
    EXPECT_EQ(dialog.add_button->text(), "Add");
    EXPECT_EQ(dialog.remove_button->text(), "Remove");
    EXPECT_EQ(button_box(dialog)->button(QDialogButtonBox::Cancel)->text(), "Cancel");
    EXPECT_NE(button_box(dialog)->button(QDialogButtonBox::Ok), nullptr);
    EXPECT_TRUE(dialog.table->item(0, 0)->flags() & Qt::ItemIsEditable);
}

// values() trims each cell, including no-break and em spaces, but keeps spaces inside the text. It
// drops blank rows and rows with no cell item, and keeps duplicates in row order. A list made only
// of blanks gives an empty result.
TEST(ListEditorDialog, ValuesAreTrimmedInRowOrderWithBlanksDroppedAndDuplicatesKept) {
    ListEditorDialog dialog("Keywords", "Keyword", {"first"});
    dialog.add_button->click();
    EXPECT_EQ(dialog.table->rowCount(), 2);
    EXPECT_EQ(dialog.table->item(1, 0)->text(), "") << "Add appends an empty row";
    set_cell(dialog.table, 1, 0, "  Acme  Corp \t");
    dialog.add_row("   ");
    dialog.add_row("first");
    dialog.table->insertRow(dialog.table->rowCount());  // a row without any cell
    dialog.add_row("\u00a0x\u2003");
    EXPECT_EQ(dialog.values(), (std::vector<std::string>{"first", "Acme  Corp", "first", "x"}));

    ListEditorDialog blank("Patterns", "Pattern", {" ", ""});
    EXPECT_TRUE(blank.values().empty());
}

// Rows 1 and 4 are selected, so b and e go and the others keep their order. With no selection, the
// same call removes nothing.
TEST(ListEditorDialog, RemoveTakesEachRowWithASelectedCellOnce) {
    ListEditorDialog dialog("Keywords", "Keyword", {"a", "b", "c", "d", "e", "f"});
    select_cells(dialog.table, {{1, 0}, {4, 0}});
    dialog.remove_button->click();
    EXPECT_EQ(column_texts(dialog.table, 0), QStringList({"a", "c", "d", "f"}));
    dialog.table->clearSelection();
    dialog.remove_selected_rows();
    EXPECT_EQ(dialog.table->rowCount(), 4) << "nothing selected, nothing removed";
}

// Shows the dialog, presses Add and types as a user would, without clicking into the table first.
void add_and_type(QDialog& dialog, QPushButton* add_button, const QString& typed) {
    dialog.show();
    // Key clicks go to the focused widget, so the dialog must be the active window before anything
    // is typed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    add_button->click();
    // Whatever has focus after Add receives the keys, so a line editor must already be focused at
    // this point.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(focused), nullptr) << "the new row is open for typing";
    QTest::keyClicks(focused, typed);
    QTest::keyClick(focused, Qt::Key_Return);
    QApplication::processEvents();  // the view takes the typed text once the key has been handled
}

// In the keyword list the new row becomes current and holds the typed text. In the dictionary the
// editor opens in the find-text column. The replacement is set afterwards because values() keeps
// only rows that have both.
TEST(EditorDialogs, TextTypedAfterAddGoesIntoTheNewRow) {
    ListEditorDialog keywords("Keywords", "Keyword", {"first"});
    add_and_type(keywords, keywords.add_button, "Acme");
    EXPECT_EQ(keywords.values(), (std::vector<std::string>{"first", "Acme"}));
    EXPECT_EQ(keywords.table->currentRow(), 1);

    GlossaryEditorDialog dictionary({});
    add_and_type(dictionary, dictionary.add_button, "Toll Vane");
    dictionary.table->item(0, 2)->setText("Tolvane");
    EXPECT_EQ(dictionary.values(), (std::vector<DictionaryEntry>{{"Toll Vane", "", "Tolvane"}}))
        << "typing starts in the find text";
}

// The lambda returns LayoutDirectionAuto when a column has no TextDirectionDelegate, so a missing
// delegate fails the checks. A pattern list built with LeftToRight forces that direction even for
// Arabic. Keyword cells and the dictionary's find column follow the text's script, and the
// language and replacement columns give LeftToRight for these Latin samples.
TEST(EditorDialogs, PatternsAndCodesReadLeftToRightAndWordsAsTheyAreWritten) {
    const auto direction = [](const QTableWidget* table, int column, const QString& text) {
        const auto* delegate =
            dynamic_cast<const TextDirectionDelegate*>(table->itemDelegateForColumn(column));
        return delegate ? delegate->direction_for(text) : Qt::LayoutDirectionAuto;
    };
    const QString arabic = QString::fromUtf8("شركة أكمي");
    ListEditorDialog patterns("Patterns", "Pattern", {}, nullptr, Qt::LeftToRight);
    EXPECT_EQ(direction(patterns.table, 0, "\\{[^{}]+\\}"), Qt::LeftToRight);
    EXPECT_EQ(direction(patterns.table, 0, arabic), Qt::LeftToRight);
    ListEditorDialog keywords("Keywords", "Keyword", {});
    EXPECT_EQ(direction(keywords.table, 0, "Acme Corp."), Qt::LeftToRight);
    EXPECT_EQ(direction(keywords.table, 0, arabic), Qt::RightToLeft);
    GlossaryEditorDialog dictionary({});
    EXPECT_EQ(direction(dictionary.table, 0, arabic), Qt::RightToLeft);
    EXPECT_EQ(direction(dictionary.table, 1, "de"), Qt::LeftToRight);
    EXPECT_EQ(direction(dictionary.table, 2, "Tolvane"), Qt::LeftToRight);
}

// Entries appear in their given order, with an empty language shown as an empty cell. The first
// two columns have fixed widths and the third stretches.
TEST(GlossaryEditorDialog, ShowsEachEntryAsARowOfThreeColumns) {
    GlossaryEditorDialog dialog({{"Toll Vane", "", "Tolvane"}, {"Zeitplaner", "de", "Terminplaner"}});
    EXPECT_EQ(dialog.windowTitle(), "Dictionary Entries");
    EXPECT_EQ(dialog.size(), QSize(920, 460));
    ASSERT_EQ(dialog.table->columnCount(), 3);
    EXPECT_EQ(dialog.table->horizontalHeaderItem(0)->text(), "Find text");
    EXPECT_EQ(dialog.table->horizontalHeaderItem(1)->text(), "Target language (optional)");
    EXPECT_EQ(dialog.table->horizontalHeaderItem(2)->text(), "Replace with");
    EXPECT_EQ(dialog.table->columnWidth(0), 280);
    EXPECT_EQ(dialog.table->columnWidth(1), 220);
    EXPECT_EQ(dialog.table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    EXPECT_EQ(column_texts(dialog.table, 0), QStringList({"Toll Vane", "Zeitplaner"}));
    EXPECT_EQ(column_texts(dialog.table, 1), QStringList({"", "de"}));
    EXPECT_EQ(column_texts(dialog.table, 2), QStringList({"Tolvane", "Terminplaner"}));
    EXPECT_EQ(button_box(dialog)->button(QDialogButtonBox::Cancel)->text(), "Cancel");
    EXPECT_EQ(dialog.add_button->text(), "Add");
}

// A row counts only when both find text and replacement are non-blank after trimming. The language
// is trimmed but otherwise kept as typed, and blank means every language. A row made by Add and
// filled through its cells counts like the others.
TEST(GlossaryEditorDialog, KeepsOnlyRowsWithAFindTextAndAReplacement) {
    GlossaryEditorDialog dialog({});
    dialog.add_row("  colour ", "", " color  ");     // every target language
    dialog.add_row("Zeitplaner", "de", "");          // no replacement
    dialog.add_row("", "fr", "rien");                // no find text
    dialog.add_row(" ", " ", " ");                   // blank
    dialog.add_row("Haus", " XX-unknown ", "Heim");  // the language is not checked or changed in case
    dialog.add_row("colour", "", "color");           // a duplicate stays
    // Add must create items in all three columns, or set_cell would write through a missing item.
    dialog.add_button->click();
    EXPECT_EQ(dialog.table->columnCount(), 3);
    set_cell(dialog.table, dialog.table->rowCount() - 1, 0, "late");
    set_cell(dialog.table, dialog.table->rowCount() - 1, 2, "spät");
    const std::vector<DictionaryEntry> expected = {{"colour", "", "color"},
                                                   {"Haus", "XX-unknown", "Heim"},
                                                   {"colour", "", "color"},
                                                   {"late", "", "spät"}};
    EXPECT_EQ(dialog.values(), expected);
}

// Three selected cells in one row remove that row once, and two selected cells in different rows
// remove both rows.
TEST(GlossaryEditorDialog, RemoveTakesARowWithSeveralSelectedCellsOnce) {
    GlossaryEditorDialog dialog({{"a", "", "1"}, {"b", "", "2"}, {"c", "", "3"}});
    select_cells(dialog.table, {{1, 0}, {1, 2}, {1, 1}});
    dialog.remove_button->click();
    EXPECT_EQ(column_texts(dialog.table, 0), QStringList({"a", "c"}));
    select_cells(dialog.table, {{0, 1}, {1, 0}});
    dialog.remove_selected_rows();
    EXPECT_EQ(dialog.table->rowCount(), 0);
}

}  // namespace
}  // namespace tolvane::widgets
