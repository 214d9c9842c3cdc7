/*
 * Builds the modal wait dialog for a model or OCR-model download and ties a DownloadWorker's
 * signals to it. run_download connects progress, finish, error and thread end before starting the
 * worker, then blocks in run_busy_dialog; the queued handlers run on the window's thread while
 * that dialog's loop waits. Progress rewrites the dialog's middle label, success accepts and error
 * rejects the dialog, so the result of the wait is the result of the download. The dialog is
 * watched through a QPointer because the wait can end first, and release_download_worker frees the
 * worker only once its thread has ended, clearing whichever window field still names it.
 */
#include "tolvane/app/download_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "tolvane/app/main_window.h"
#include "tolvane/app/workers.h"

namespace tolvane::app {
namespace {

// Longer lists are cut after this many lines and summed up by a count of the rest.
constexpr std::size_t QUESTION_LINES_SHOWN = 6;

QLabel* wrapping_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

DownloadBusyDialog::DownloadBusyDialog(const BusyDialogTexts& texts, QWidget* parent) : QDialog(parent) {
    setWindowTitle(texts.title);
    setModal(true);
    setMinimumWidth(MINIMUM_WIDTH);

    heading_label = wrapping_label(texts.heading, this);
    progress_label = wrapping_label(texts.preparing, this);
    repository_label = wrapping_label(texts.repository, this);
    busy_bar = new QProgressBar(this);
    busy_bar->setRange(0, 0);  // no range: the bar only shows that work goes on
    cancel_button = new QPushButton(texts.cancel, this);
    cancel_button->setEnabled(false);
    // Keeps the button from becoming the dialog's default, so Enter is not routed to it.
    cancel_button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    // The stretch comes first, which pushes the Cancel button to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(cancel_button);
    // Passing this makes the layout the dialog's own; the widgets stack top to bottom in the order
    // they are added.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_label);
    layout->addWidget(progress_label);
    layout->addWidget(repository_label);
    layout->addWidget(busy_bar);
    layout->addLayout(buttons);
}

void DownloadBusyDialog::set_progress_text(const QString& text) {
    // Replaces the preparing text the label starts with; run_download's progress handler is the
    // caller.
    progress_label->setText(text);
}

QString download_question_details(const std::vector<std::string>& lines) {
    QStringList shown;
    for (std::size_t i = 0; i < lines.size() && i < QUESTION_LINES_SHOWN; ++i)
        shown << QString::fromStdString(lines[i]);
    QString details = shown.join('\n');
    if (lines.size() > QUESTION_LINES_SHOWN)
        details += QStringLiteral("\n... and %1 more").arg(lines.size() - QUESTION_LINES_SHOWN);
    return details;
}

bool TolvaneApp::run_download(DownloadWorker* worker, DownloadBusyDialog& dialog, const UiText& progress_text,
                              const UiText& complete_text, const std::function<void()>& on_finished) {
    QPointer<DownloadBusyDialog> waiting(&dialog);  // gone once the wait has ended early
    // Each handler is queued onto the window's thread. The progress text fills current, total_jobs
    // and label, so 2, 5 and a file label give the line for the second of five jobs.
    connect(
        worker, &DownloadWorker::progress_signal, this,
        [this, waiting, progress_text](int current, int total, const QString& label) {
            // A progress signal that arrives after the wait has ended is dropped.
            if (!waiting) return;
            waiting->set_progress_text(format_translation(
                progress_text,
                {{"current", current}, {"total_jobs", total}, {"label", label.toStdString()}}));
        },
        Qt::QueuedConnection);
    connect(
        worker, &DownloadWorker::finished_signal, this,
        [this, waiting, complete_text, on_finished](const QString&) {
            // on_finished runs before the success box, and the dialog is accepted only once the
            // user closes that box, so the wait lasts until then.
            if (on_finished) on_finished();
            show_message_box(QMessageBox::Information, td(complete_text));
            if (waiting) waiting->accept();
        },
        Qt::QueuedConnection);
    connect(
        worker, &DownloadWorker::error_signal, this,
        [this, waiting](const QString& message) {
            // The error box comes first, and only then does reject end the wait, which makes
            // run_download return false.
            show_message_box(QMessageBox::Critical, localize_runtime_message(message.toStdString()));
            if (waiting) waiting->reject();
        },
        Qt::QueuedConnection);
    // finished_signal comes from inside the thread's body; only the thread's own end frees it.
    connect(
        worker, &QThread::finished, this, [this, worker] { release_download_worker(worker); },
        Qt::QueuedConnection);

    // Starting only after every connection exists means no early signal can be missed.
    worker->start();
    // True only when the finished handler accepted the dialog; an error, Escape or the title-bar
    // button give false.
    return run_busy_dialog(dialog) == QDialog::Accepted;
}

void TolvaneApp::release_download_worker(DownloadWorker* worker) {
    // release_download_worker is reached through the worker's own finished signal, so that signal
    // has already been sent when this wait starts.
    worker->wait();  // the thread has announced its end; this returns once it has really ended
    // A newer download of the same kind may have taken the field meanwhile; it stays.
    if (model_download_worker == worker) model_download_worker = nullptr;
    if (ocr_download_worker == worker) ocr_download_worker = nullptr;
    // Deletion is left to the event loop instead of being done inside a slot that the worker's own
    // signal set off.
    worker->deleteLater();
}

}  // namespace tolvane::app
