// The queue of source files on the main tab.

#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidgetItem>

#include <algorithm>
#include <set>

#include "tolvane/app/main_window.h"
#include "tolvane/app/queue_table_widget.h"

namespace tolvane::app {

void TolvaneApp::add_files() {
    const QStringList files = QFileDialog::getOpenFileNames(this, td(ui_text("queue.add_files")));
    if (!files.isEmpty()) append_paths(files);
}

void TolvaneApp::add_folder() {
    const QString folder = QFileDialog::getExistingDirectory(this, td(ui_text("queue.add_folder")));
    if (!folder.isEmpty()) append_paths({folder});
}

void TolvaneApp::append_paths(const QStringList& paths) {
    std::vector<std::string> given;
    for (const QString& path : paths) given.push_back(path.toStdString());
    for (const std::string& path : collect_supported_files(given)) {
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
    std::set<int, std::greater<>> rows;
    for (const QTableWidgetItem* item : queue_table->selectedItems()) rows.insert(item->row());
    for (int row : rows) {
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

QTableWidgetItem* TolvaneApp::make_table_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    return item;
}

void TolvaneApp::on_queue_cell_changed(int current_row, int current_column, int, int) {
    if (current_row < 0 || current_column < 0) {
        queue_preview_edit->clear();
        return;
    }
    const QTableWidgetItem* item = queue_table->item(current_row, current_column);
    queue_preview_edit->setText(item ? item->text() : QString());
    queue_preview_edit->setCursorPosition(0);
}

// The context menu with the open-folder actions joins here; until then a right-click shows nothing.
void TolvaneApp::show_queue_context_menu(const QPoint&) {}

}  // namespace tolvane::app
