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

QueueTableWidget::QueueTableWidget(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
}

void QueueTableWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    QTableWidget::dragEnterEvent(event);
}

void QueueTableWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    QTableWidget::dragMoveEvent(event);
}

void QueueTableWidget::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        QTableWidget::dropEvent(event);
        return;
    }
    const QStringList paths = local_paths_of(event->mimeData());
    if (!paths.isEmpty()) emit files_dropped(paths);
    event->acceptProposedAction();
}

}  // namespace tolvane::app
