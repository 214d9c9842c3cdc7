// Starting and stopping a batch, and the window's end with workers still running.

#include <QMessageBox>

#include "tolvane/app/main_window.h"
#include "tolvane/app/workers.h"

namespace tolvane::app {

TolvaneApp::~TolvaneApp() {
    // A worker thread destroyed while it runs ends the process; the batch is asked to stop and
    // every worker is waited for, so closing the window at any moment ends cleanly.
    cancel_event->set();
    for (QThread* worker :
         std::initializer_list<QThread*>{batch_worker, model_download_worker, ocr_download_worker}) {
        if (worker != nullptr) worker->wait();
    }
}

void TolvaneApp::start_batch() {
    if (queue_paths.empty()) {
        QMessageBox::warning(this, dialog_title(), td(ui_text("message.no_files")));
        return;
    }
    // The batch runner and its worker thread start from here.
}

void TolvaneApp::stop_batch() {
    cancel_event->set();
}

}  // namespace tolvane::app
