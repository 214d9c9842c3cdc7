// The queue of source files on the main tab, its preview line and its context menu.

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTableWidgetItem>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tolvane/app/local_paths.h"
#include "tolvane/app/main_window.h"
#include "tolvane/app/queue_table_widget.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;

// Uses the error_code overload, so a path that cannot be checked counts as missing instead of
// throwing.
bool names_existing_entry(const QString& path) {
    std::error_code ec;
    return fs::exists(fs::path(path.toStdString()), ec);
}

// Like names_existing_entry, a path that cannot be checked counts as not being a folder instead of
// throwing.
bool is_folder(const QString& path) {
    std::error_code ec;
    return fs::is_directory(fs::path(path.toStdString()), ec);
}

}  // namespace

// A cancelled dialog gives an empty list, and nothing is added.
void TolvaneApp::add_files() {
    const QStringList files = ask_for_files(td(ui_text("queue.add_files")));
    if (!files.isEmpty()) append_paths(files);
}

void TolvaneApp::add_folder() {
    const QString folder = ask_for_folder(td(ui_text("queue.add_folder")));
    if (!folder.isEmpty()) append_paths({folder});
}

// Keeps queue_paths and the table rows in step: each path from collect_supported_files that is not
// yet queued gets one new row, with the path in column 0, the queued status in column 1 and an
// empty detail in column 2.
void TolvaneApp::append_paths(const QStringList& paths) {
    std::vector<std::string> given;
    for (const QString& path : paths) given.push_back(path.toStdString());
    for (const std::string& path : collect_supported_files(given)) {
        // A path already queued is skipped, so adding the same file twice keeps a single row.
        if (std::find(queue_paths.begin(), queue_paths.end(), path) != queue_paths.end()) continue;
        queue_paths.push_back(path);
        const int row = queue_table->rowCount();
        queue_table->insertRow(row);
        queue_table->setItem(row, 0, make_table_item(QString::fromStdString(path)));
        queue_table->setItem(row, 1, make_table_item(td(ui_text("queue.status_queued"))));
        queue_table->setItem(row, 2, make_table_item(QString()));
    }
}

void TolvaneApp::remove_selected() {
    // selectedItems gives one item per selected cell, and the set reduces them to one per row. The
    // rows are taken highest first so that a removal never shifts a row still waiting: with rows 1
    // and 3 selected, removing 3 first leaves row 1 where it is.
    std::set<int, std::greater<>> rows;
    for (const QTableWidgetItem* item : queue_table->selectedItems()) rows.insert(item->row());
    for (int row : rows) {
        // The path is read from column 0 before the row goes, and its entry leaves queue_paths, so
        // the list and the table stay in step.
        if (const QTableWidgetItem* cell = queue_table->item(row, 0)) {
            const auto found = std::find(queue_paths.begin(), queue_paths.end(), cell->text().toStdString());
            if (found != queue_paths.end()) queue_paths.erase(found);
        }
        queue_table->removeRow(row);
    }
}

void TolvaneApp::clear_queue() {
    queue_paths.clear();
    queue_table->setRowCount(0);
}

// The flags leave out ItemIsEditable, so queue cells can be selected and dragged but never edited
// in place.
QTableWidgetItem* TolvaneApp::make_table_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    return item;
}

// The smallest row among the selected cells, or nothing when there is no selection; cells selected
// in rows 4 and 2 give 2.
std::optional<int> TolvaneApp::selected_queue_row() const {
    std::optional<int> lowest;
    for (const QTableWidgetItem* item : queue_table->selectedItems()) {
        if (!lowest || item->row() < *lowest) lowest = item->row();
    }
    return lowest;
}

// Empty when nothing is selected or the row has no path cell.
QString TolvaneApp::selected_queue_path() const {
    const auto row = selected_queue_row();
    if (!row) return {};
    const QTableWidgetItem* cell = queue_table->item(*row, 0);
    return cell ? cell->text().trimmed() : QString();
}

// A negative row or column means there is no current cell, so the preview is emptied. Otherwise
// the preview shows the whole text of that cell.
void TolvaneApp::on_queue_cell_changed(int current_row, int current_column, int, int) {
    if (current_row < 0 || current_column < 0) {
        queue_preview_edit->clear();
        return;
    }
    const QTableWidgetItem* item = queue_table->item(current_row, current_column);
    queue_preview_edit->setText(item ? item->text() : QString());
    // Moving the cursor to the start shows the beginning of a long path rather than its end.
    queue_preview_edit->setCursorPosition(0);
}

void TolvaneApp::open_selected_input_folder() {
    const QString path = selected_queue_path();
    if (path.isEmpty()) return;
    // The home prefix is expanded and the path made absolute, so the folder that contains the
    // source file is opened.
    const fs::path resolved = resolved_absolute_path(expand_home(path.toStdString()));
    open_local_folder(QString::fromStdString(resolved.parent_path().string()));
}

// Column 2 may hold several lines; the last one that exists on disk wins. A folder is returned as
// it is, and a file gives its parent, so a detail of "Done\n/out/a.pdf" gives /out when that file
// exists. Without such a line, the folder remembered for this source in output_dirs_by_source is
// used, but only when it still exists.
std::optional<QString> TolvaneApp::selected_output_folder() const {
    const auto row = selected_queue_row();
    if (!row) return std::nullopt;
    const QTableWidgetItem* detail = queue_table->item(*row, 2);
    // The last line that names something on disk is the newest output of the row.
    std::optional<QString> named;
    for (const QString& line : (detail ? detail->text() : QString()).split('\n')) {
        const QString candidate = line.trimmed();
        if (!candidate.isEmpty() && names_existing_entry(candidate)) named = candidate;
    }
    if (named) {
        if (is_folder(*named)) return named;
        return QString::fromStdString(fs::path(named->toStdString()).parent_path().string());
    }
    const auto remembered = output_dirs_by_source.find(selected_queue_path().toStdString());
    if (remembered == output_dirs_by_source.end()) return std::nullopt;
    const QString folder = QString::fromStdString(remembered->second).trimmed();
    if (folder.isEmpty() || !names_existing_entry(folder)) return std::nullopt;
    return folder;
}

void TolvaneApp::open_selected_output_folder() {
    if (const auto folder = selected_output_folder()) open_local_folder(*folder);
}

QMenu* TolvaneApp::prepare_queue_context_menu(const QPoint& position) {
    const QModelIndex under_pointer = queue_table->indexAt(position);
    // A right click on a cell makes its row the only selection, so the actions apply to the row
    // under the pointer. A click on empty space keeps the current selection.
    if (under_pointer.isValid()) {
        queue_table->setCurrentCell(under_pointer.row(), under_pointer.column(),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The menu is parented to the window, and the caller decides when it is deleted.
    auto* menu = new QMenu(this);
    QAction* open_input =
        menu->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), td(ui_text("queue.open_input_folder")),
                        this, &TolvaneApp::open_selected_input_folder);
    QAction* open_output = menu->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton),
                                           td(ui_text("queue.open_output_folder")), this,
                                           &TolvaneApp::open_selected_output_folder);
    menu->addSeparator();
    QAction* remove =
        menu->addAction(style()->standardIcon(QStyle::SP_TrashIcon), td(ui_text("queue.remove_from_queue")),
                        this, &TolvaneApp::remove_selected);
    const bool has_path = !selected_queue_path().isEmpty();
    open_input->setEnabled(has_path);
    remove->setEnabled(has_path);
    // Opening the output folder is offered only when selected_output_folder finds a folder on
    // disk.
    open_output->setEnabled(has_path && selected_output_folder().has_value());
    return menu;
}

void TolvaneApp::show_queue_context_menu(const QPoint& position) {
    // exec blocks until the menu closes, and the unique_ptr then deletes it, so menus do not pile
    // up under the window. The position is in viewport coordinates and is mapped to the screen.
    std::unique_ptr<QMenu> menu(prepare_queue_context_menu(position));
    menu->exec(queue_table->viewport()->mapToGlobal(position));
}

}  // namespace tolvane::app
