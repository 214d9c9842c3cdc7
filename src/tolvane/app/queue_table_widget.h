#pragma once
// The queue table of the main tab. Files and folders dropped on it are announced by
// `files_dropped`; the window decides what joins the queue. GUI thread only; owned by its parent.

#include <QStringList>
#include <QTableWidget>

#include <optional>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace tolvane::app {

// The local file paths among the URLs of dragged data, in their order; web links are left out.
QStringList local_paths_of(const QMimeData* data);
// Accepts a drag that carries URLs (files from a file manager); false leaves it to the toolkit.
bool accept_url_drag(QDragMoveEvent* event);
// A drop that carries URLs is accepted, local or not, and gives its local paths; any other drop
// gives nothing and is left to the toolkit.
std::optional<QStringList> take_url_drop(QDropEvent* event);

class QueueTableWidget : public QTableWidget {
    Q_OBJECT

public:
    QueueTableWidget(int rows, int columns, QWidget* parent = nullptr);

signals:
    void files_dropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace tolvane::app
