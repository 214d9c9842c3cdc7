/*
 * Runs the app's long tasks on threads of their own: a batch of file jobs, model downloads, OCR
 * model downloads and the listing of language pairs. Each worker gets all of its inputs at
 * construction, does its work in run and reports back only through signals, which Qt queues to
 * receivers on other threads. Each destructor waits for run to end, so destroying a worker blocks
 * until its task stops. The pair lister first sets its stop flag.
 */
#include "tolvane/app/workers.h"

#include <exception>

#include "tolvane/text_utils.h"

namespace tolvane::app {
namespace {

// One path per line; an empty list gives an empty string.
QString joined_paths(const std::vector<std::string>& paths) {
    QStringList lines;
    for (const auto& path : paths) lines << QString::fromStdString(path);
    return lines.join('\n');
}

}  // namespace

BatchWorker::BatchWorker(std::unique_ptr<services::BatchRunner> runner,
                         std::shared_ptr<CancelEvent> cancel_event, QObject* parent)
    : QThread(parent), runner_(std::move(runner)), cancel_event_(std::move(cancel_event)) {
    // Registering the types lets them travel through queued signal connections between threads.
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
                // Results are gathered as each job ends, so a failure around the jobs can still
                // report the finished ones.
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

ModelDownloadWorker::ModelDownloadWorker(std::shared_ptr<services::ModelManager> model_manager,
                                         std::vector<ModelDownloadJob> jobs, QObject* parent)
    : DownloadWorker(parent), model_manager_(std::move(model_manager)), jobs_(std::move(jobs)) {}

ModelDownloadWorker::~ModelDownloadWorker() {
    wait();
}

// Uses the trimmed repo id, otherwise "source -> target" when both languages are set, otherwise
// the model name. An empty repo id with en and de gives "en -> de".
QString ModelDownloadWorker::job_label(const ModelDownloadJob& job) {
    std::string label(strip_whitespace(job.repo_id));
    if (label.empty() && !job.source_language.empty() && !job.target_language.empty())
        label = job.source_language + " -> " + job.target_language;
    if (label.empty()) label = job.model_name;
    return QString::fromStdString(label);
}

void ModelDownloadWorker::run() {
    const int total = static_cast<int>(jobs_.size());
    std::vector<std::string> folders;
    try {
        for (int index = 0; index < total; ++index) {
            const ModelDownloadJob& job = jobs_[static_cast<std::size_t>(index)];
            // Progress is 1-based and is sent before each download: the first of three jobs
            // reports 1 of 3.
            emit progress_signal(index + 1, total, job_label(job));
            folders.push_back(model_manager_->download_model(job.model_name, job.repo_id, job.source_language,
                                                             job.target_language));
        }
    } catch (const std::exception& error) {
        // What the earlier jobs brought stays in the library.
        emit error_signal(QString::fromStdString(error.what()));
        return;
    }
    emit finished_signal(joined_paths(folders));
}

OCRDownloadWorker::OCRDownloadWorker(std::string source_language,
                                     std::vector<file_handlers::OCRModelDownload> downloads, QObject* parent)
    : DownloadWorker(parent),
      source_language_(std::move(source_language)),
      downloads_(std::move(downloads)) {}

OCRDownloadWorker::~OCRDownloadWorker() {
    wait();
}

void OCRDownloadWorker::run() {
    try {
        const std::vector<std::string> paths = file_handlers::download_ocr_models(
            source_language_,
            [this](int index, int total, const std::string& filename) {
                emit progress_signal(index, total, QString::fromStdString(filename));
            },
            downloads_);
        emit finished_signal(joined_paths(paths));
    } catch (const std::exception& error) {
        emit error_signal(QString::fromStdString(error.what()));
    }
}

PairListingWorker::PairListingWorker(AppSettings settings, QObject* parent)
    : QThread(parent), settings_(std::move(settings)) {}

PairListingWorker::~PairListingWorker() {
    // The stop flag is set first, because stop_ is handed to the hub loader; without it, the wait
    // would sit through the whole listing.
    stop();
    wait();
}

void PairListingWorker::stop() {
    *stop_ = true;
}

void PairListingWorker::run() {
    try {
        std::error_code library_error;  // the window reports a library folder that cannot be made
        services::ModelManager manager(settings_, library_error);
        manager.set_model_hub(platform::hub::load_model_hub(stop_));
        listing_ = manager.list_opus_pairs();
    } catch (const std::exception& error) {
        // A failure stores an empty first member with the error text, so the result is read the
        // same way in both cases.
        listing_ = {{}, std::string(error.what())};
    }
}

}  // namespace tolvane::app
