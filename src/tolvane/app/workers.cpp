#include "tolvane/app/workers.h"

#include <exception>

namespace tolvane::app {

BatchWorker::BatchWorker(std::unique_ptr<services::BatchRunner> runner,
                         std::shared_ptr<CancelEvent> cancel_event, QObject* parent)
    : QThread(parent), runner_(std::move(runner)), cancel_event_(std::move(cancel_event)) {
    qRegisterMetaType<FileJobResult>();
    qRegisterMetaType<services::FileProgressPayload>();
    qRegisterMetaType<FileJobResults>();
}

BatchWorker::~BatchWorker() {
    wait();  // a thread object destroyed while its thread runs would end the process
}

void BatchWorker::run() {
    FileJobResults ended;
    try {
        const FileJobResults results = runner_->run(
            [&](int done, int total, const FileJobResult& result) {
                ended.push_back(result);
                emit status_signal(done, total, result);
            },
            nullptr, [&](const services::FileProgressPayload& payload) { emit progress_signal(payload); },
            cancel_event_);
        emit finished_signal(results);
    } catch (const std::exception& error) {
        // The runner turns every job failure into a result; this is a failure around the jobs.
        emit failed_signal(QString::fromStdString(error.what()), ended);
    }
}

}  // namespace tolvane::app
