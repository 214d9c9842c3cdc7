#pragma once
// The window's worker threads. Each worker object is owned by the window and released only after
// its own thread has ended; workers reach the window through queued signals only.
//
// BatchWorker owns the batch runner it is given; its thread is the only one that touches the
// runner once started. The cancel flag is shared with the window, which sets it to stop the batch.

#include <QMetaType>
#include <QString>
#include <QThread>

#include <memory>
#include <vector>

#include "tolvane/cancel_event.h"
#include "tolvane/models.h"
#include "tolvane/services/batch_runner.h"

namespace tolvane::app {

using FileJobResults = std::vector<FileJobResult>;

// Runs one batch off the GUI thread and forwards the runner's callbacks as signals.
class BatchWorker : public QThread {
    Q_OBJECT

public:
    BatchWorker(std::unique_ptr<services::BatchRunner> runner, std::shared_ptr<CancelEvent> cancel_event,
                QObject* parent = nullptr);
    ~BatchWorker() override;

signals:
    void status_signal(int done, int total, const tolvane::FileJobResult& result);
    void progress_signal(const tolvane::services::FileProgressPayload& payload);
    void finished_signal(const tolvane::app::FileJobResults& results);
    // The runner failed outside any job (which it does not expect); the message and the results
    // of the jobs that had ended. No finished_signal follows.
    void failed_signal(const QString& message, const tolvane::app::FileJobResults& results);

protected:
    void run() override;

private:
    std::unique_ptr<services::BatchRunner> runner_;
    std::shared_ptr<CancelEvent> cancel_event_;
};

// Downloads translation models through the window's model manager.
class ModelDownloadWorker : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;
};

// Downloads the OCR engine's model files.
class OCRDownloadWorker : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;
};

}  // namespace tolvane::app

Q_DECLARE_METATYPE(tolvane::FileJobResult)
Q_DECLARE_METATYPE(tolvane::services::FileProgressPayload)
Q_DECLARE_METATYPE(tolvane::app::FileJobResults)
