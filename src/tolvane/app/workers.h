#pragma once
// The window's worker threads. Each worker object is owned by the window and released only after
// its own thread has ended; workers reach the window through queued signals only.
//
// BatchWorker owns the batch runner it is given; its thread is the only one that touches the
// runner once started. The cancel flag is shared with the window, which sets it to stop the batch.
// The download workers are handed everything they use; their dialogs may close before they end.

#include <QMetaType>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tolvane/cancel_event.h"
#include "tolvane/file_handlers/ocr_models.h"
#include "tolvane/models.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/services/model_manager.h"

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

// One repository download: a catalog model names its repository; a step of the automatic OPUS
// selection names its language pair and leaves the repository to the pair list.
struct ModelDownloadJob {
    std::string model_name;
    std::string repo_id;          // empty for an OPUS step
    std::string source_language;  // OPUS steps only
    std::string target_language;  // OPUS steps only

    bool operator==(const ModelDownloadJob&) const = default;
};

// A download that runs to its end once started; it cannot be stopped. Its object must outlive its
// thread: each kind waits for the thread in its destructor, before its own members go.
class DownloadWorker : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;

signals:
    // Before each item: its number (from 1), the number of items and its label.
    void progress_signal(int current, int total, const QString& label);
    // All items done: the folders or files they gave, joined with "\n".
    void finished_signal(const QString& paths);
    // The failure that ended the download; nothing follows.
    void error_signal(const QString& message);
};

// Downloads translation models, one job after the other, stopping at the first failure. It owns
// a model manager of its own: its dialog can be closed while it runs, and the window's manager
// is then in use on the GUI thread again.
class ModelDownloadWorker : public DownloadWorker {
    Q_OBJECT

public:
    ModelDownloadWorker(std::shared_ptr<services::ModelManager> model_manager,
                        std::vector<ModelDownloadJob> jobs, QObject* parent = nullptr);
    ~ModelDownloadWorker() override;

    // The shown name of a job: its repository, else its language pair, else its model name.
    static QString job_label(const ModelDownloadJob& job);

protected:
    void run() override;

private:
    std::shared_ptr<services::ModelManager> model_manager_;
    std::vector<ModelDownloadJob> jobs_;
};

// Downloads the OCR engine's model files for a source language; shares nothing with the window.
class OCRDownloadWorker : public DownloadWorker {
    Q_OBJECT

public:
    OCRDownloadWorker(std::string source_language, std::vector<file_handlers::OCRModelDownload> downloads,
                      QObject* parent = nullptr);
    ~OCRDownloadWorker() override;

protected:
    void run() override;

private:
    std::string source_language_;
    std::vector<file_handlers::OCRModelDownload> downloads_;
};

// Lists the model hub's OPUS pairs off the GUI thread, with a model manager and a hub client of
// its own, so that the window never waits for the network; the manifest it writes is shared
// through the disk. The window takes `listing` once the thread has ended. A listing that gets no
// answer takes up to the transfer limits, so the window's end stops it instead of waiting.
class PairListingWorker : public QThread {
    Q_OBJECT

public:
    explicit PairListingWorker(AppSettings settings, QObject* parent = nullptr);
    ~PairListingWorker() override;

    // Ends the listing within about a second; it then reports the hub as not reached.
    void stop();
    // What the listing found; read only after the thread has ended.
    [[nodiscard]] const services::OpusPairListing& listing() const { return listing_; }

protected:
    void run() override;

private:
    AppSettings settings_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    services::OpusPairListing listing_;
};

}  // namespace tolvane::app

Q_DECLARE_METATYPE(tolvane::FileJobResult)
Q_DECLARE_METATYPE(tolvane::services::FileProgressPayload)
Q_DECLARE_METATYPE(tolvane::app::FileJobResults)
