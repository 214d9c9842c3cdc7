/*
 * Lets the queue table take files dragged in from outside. Drags that carry URLs are accepted
 * before the table's own handling, and a drop emits files_dropped with its local paths. Any other
 * drag or drop goes on to QTableWidget.
 */
#include "tolvane/app/queue_table_widget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace tolvane::app {

QStringList local_paths_of(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    return paths;
}

bool accept_url_drag(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) return false;
    event->acceptProposedAction();
    return true;
}

std::optional<QStringList> take_url_drop(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) return std::nullopt;
    event->acceptProposedAction();
    return local_paths_of(event->mimeData());
}

QueueTableWidget::QueueTableWidget(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
    setAcceptDrops(true);
    // Drops arrive at the viewport rather than at the table itself, so both of them accept drops.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
}

void QueueTableWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!accept_url_drag(event)) QTableWidget::dragEnterEvent(event);
}

void QueueTableWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!accept_url_drag(event)) QTableWidget::dragMoveEvent(event);
}

void QueueTableWidget::dropEvent(QDropEvent* event) {
    const auto paths = take_url_drop(event);
    // A URL drop with no local file, such as one with only web links, is accepted but emits
    // nothing.
    if (!paths)
        QTableWidget::dropEvent(event);
    else if (!paths->isEmpty())
        emit files_dropped(*paths);
}

}  // namespace tolvane::app
