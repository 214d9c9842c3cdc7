#pragma once
// The window's worker threads. Each worker object is owned by the window and released only after
// its own thread has ended; workers reach the window through queued signals only.

#include <QThread>

namespace tolvane::app {

// Runs one batch off the GUI thread.
class BatchWorker : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;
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
