// Starting and stopping a batch, the course of a batch in the progress area and the queue rows,
// and the window's end with workers still running.

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidgetItem>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tolvane/app/local_paths.h"
#include "tolvane/app/main_window.h"
#include "tolvane/app/queue_table_widget.h"
#include "tolvane/app/workers.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/utils.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FAILURES_LISTED = 8;

// Fixed English: the interface catalogs have no text for a run without any output folder.
constexpr std::string_view NO_OUTPUT_FOLDER = "The output folder could not be created: ";

QString joined(const std::vector<std::string>& lines, const TolvaneApp& window) {
    QStringList shown;
    for (const auto& line : lines) shown << window.localize_runtime_message(line);
    return shown.join('\n');
}

// The folder of a queued path as written; a bare file name lies in the working folder.
fs::path folder_of(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

bool create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return !ec && fs::is_directory(folder, ec);
}

// The last component of a folder, or empty for a root.
std::string last_component(const fs::path& folder) {
    fs::path path = folder;
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path.relative_path().empty() ? std::string() : path.filename().string();
}

int whole_percent(double fraction) {
    return static_cast<int>(std::clamp(std::trunc(fraction * 100.0), 0.0, 100.0));
}

long long as_count(std::size_t count) {
    return static_cast<long long>(count);
}

// Some target language is to be translated into, so the batch needs a model for it.
bool needs_a_model(const BatchSettings& settings) {
    return std::any_of(
        settings.target_languages.begin(), settings.target_languages.end(),
        [&](const std::string& target) { return !target.empty() && target != settings.source_language; });
}

// The run's folder as the output mode names it, not yet made.
fs::path planned_output_dir(const std::vector<std::string>& paths, const BatchSettings& settings) {
    const fs::path first_folder = paths.empty() ? fs::current_path() : folder_of(paths.front());
    if (settings.output_mode == "custom" && !settings.output_path.empty()) return settings.output_path;
    if (settings.output_mode == "new_folder") return first_folder / TolvaneApp::export_folder_name();
    return first_folder;
}

// Makes the folder, or a fallback of its name in the working folder or the session folder.
std::string create_output_dir(const fs::path& chosen) {
    if (create_folder(chosen)) return chosen.string();

    std::string fallback_name = last_component(chosen);
    if (fallback_name.empty()) fallback_name = TolvaneApp::export_folder_name();
    std::error_code ec;
    const fs::path in_working_folder = fs::current_path(ec) / fallback_name;
    if (!ec && create_folder(in_working_folder)) return in_working_folder.string();
    try {
        const fs::path in_session = fs::path(session_temp_dir()) / fallback_name;
        if (create_folder(in_session)) return in_session.string();
    } catch (const std::exception&) {
        // Reported below with the folder that was wanted.
    }
    throw std::runtime_error(std::string(NO_OUTPUT_FOLDER) + chosen.string());
}

// Removes the folder and its subfolders when none of them holds a file. Folders are removed
// deepest first and only while empty, so a file that turns up meanwhile stays, with its folders.
void remove_folder_tree_without_files(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) return;  // holds a file or a link
        folders.push_back(it->path());
    }
    if (ec) return;
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    folders.push_back(folder);
    for (const fs::path& each : folders) fs::remove(each, ec);  // fails, harmlessly, on a non-empty one
}

}  // namespace

TolvaneApp::~TolvaneApp() {
    // A worker thread destroyed while it runs ends the process; the batch is asked to stop and
    // every worker is waited for, so closing the window at any moment ends cleanly.
    cancel_event->set();
    // A listing that gets no answer would wait out the transfer limits; it is not needed any more.
    if (pair_listing_worker != nullptr) pair_listing_worker->stop();
    for (QThread* worker : std::initializer_list<QThread*>{batch_worker, model_download_worker,
                                                           ocr_download_worker, pair_listing_worker}) {
        if (worker != nullptr) worker->wait();
    }
    remove_empty_export_dir();
}

void TolvaneApp::remove_empty_export_dir() {
    if (!batch_export_dir.empty()) remove_folder_tree_without_files(batch_export_dir);
    batch_export_dir.clear();
}

std::string TolvaneApp::export_folder_name() {
    return std::string(EXPORT_FOLDER_PREFIX) + slugify_filename(timestamp_string());
}

std::string TolvaneApp::resolve_output_dir_for_files(const std::vector<std::string>& paths,
                                                     const BatchSettings& settings) const {
    return create_output_dir(planned_output_dir(paths, settings));
}

void TolvaneApp::remember_output_dirs(const BatchSettings& settings, const std::string& output_dir) {
    output_dirs_by_source.clear();
    for (const auto& path : queue_paths) {
        output_dirs_by_source[path] =
            settings.output_mode == "same_folder"
                ? resolved_absolute_path(folder_of(expand_home(path)).string()).string()
                : output_dir;
    }
}

std::unique_ptr<services::BatchRunner> TolvaneApp::create_batch_runner(const BatchSettings& settings,
                                                                       const std::string& output_dir) const {
    if (batch_runner_factory) return batch_runner_factory(settings, queue_paths, output_dir);
    // The batch takes the window's pair list, so that validating here never waits for the hub.
    model_manager->load_opus_pairs();
    services::JobDependencies dependencies;
    dependencies.opus_pairs = std::make_shared<services::OpusPairListing>(model_manager->opus_pair_listing());
    return std::make_unique<services::BatchRunner>(settings, queue_paths, output_dir,
                                                   std::move(dependencies));
}

void TolvaneApp::start_batch() {
    if (batch_thread_running()) return;  // one batch at a time
    if (queue_paths.empty()) {
        show_message_box(QMessageBox::Warning, td(ui_text("message.no_files")));
        return;
    }
    try {
        start_batch_from_form();
    } catch (const std::exception& error) {
        // Nothing has started; the window stays as it was, ready for another try.
        show_message_box(QMessageBox::Critical, localize_runtime_message(error.what()));
    }
}

void TolvaneApp::start_batch_from_form() {
    const BatchSettings settings = current_batch_settings();
    // The folder is decided now and made only once the batch really starts, so that a start that
    // stops on the way leaves no empty folder behind.
    model_manager->load_opus_pairs();  // a listing that is due goes to a worker
    if (settings.model_name == "opus-auto" && opus_pairs_pending() && needs_a_model(settings)) {
        show_message_box(QMessageBox::Information, td(ui_text("message.opus_auto_hub_pending")));
        return;
    }
    const fs::path planned_dir = planned_output_dir(queue_paths, settings);
    std::unique_ptr<services::BatchRunner> runner = create_batch_runner(settings, planned_dir.string());

    if (batch_needs_ocr_models(settings) && !maybe_download_missing_ocr_models(settings)) return;
    std::vector<std::string> errors = runner->validate();
    // "Try again" then finds a listing made after the network came back.
    list_pairs_again_if_unknown();
    if (!runner->validation_missing_downloads().empty() && maybe_download_missing_models(settings)) {
        runner = create_batch_runner(settings, planned_dir.string());
        errors = runner->validate();
    }
    if (!errors.empty()) {
        show_message_box(QMessageBox::Critical, joined(errors, *this));
        return;
    }
    if (!runner->validation_warnings().empty())
        show_message_box(QMessageBox::Information, joined(runner->validation_warnings(), *this));

    const std::string output_dir = create_output_dir(planned_dir);
    runner->set_output_dir(output_dir);
    remember_output_dirs(settings, output_dir);
    // Only a folder of the run's own is removed when it stays empty, never one the user chose.
    batch_export_dir = settings.output_mode == "new_folder" ? output_dir : std::string();

    const std::size_t targets = runner->effective_target_languages().empty()
                                    ? settings.target_languages.size()
                                    : runner->effective_target_languages().size();
    current_batch_total_jobs = static_cast<int>(queue_paths.size() * std::max<std::size_t>(1, targets));
    cancel_event->clear();
    batch_result_lines.clear();

    auto* worker = new BatchWorker(std::move(runner), cancel_event, this);
    batch_worker = worker;
    connect(worker, &BatchWorker::status_signal, this, &TolvaneApp::on_batch_status, Qt::QueuedConnection);
    connect(worker, &BatchWorker::progress_signal, this, &TolvaneApp::on_batch_progress,
            Qt::QueuedConnection);
    connect(worker, &BatchWorker::finished_signal, this, &TolvaneApp::on_batch_finished,
            Qt::QueuedConnection);
    connect(worker, &BatchWorker::failed_signal, this, &TolvaneApp::on_batch_failed, Qt::QueuedConnection);
    // finished_signal comes from inside the thread's body; only the thread's own end frees it.
    connect(
        worker, &QThread::finished, this, [this, worker] { release_batch_worker(worker); },
        Qt::QueuedConnection);

    set_batch_button_running(true);
    batch_progress_bar->setValue(0);
    current_job_label->setText(td(ui_text("queue.current_job_starting")));
    set_status_line(td(ui_text("queue.status_preparing_batch")));
    current_page_label->setText(td(ui_text("queue.progress_placeholder")));
    current_type_label->setText(td(ui_text("queue.type_placeholder")));
    worker->start();
}

void TolvaneApp::release_batch_worker(BatchWorker* worker) {
    worker->wait();  // the thread has announced its end; this returns once it has really ended
    if (batch_worker == worker) batch_worker = nullptr;
    worker->deleteLater();
}

void TolvaneApp::stop_batch() {
    cancel_event->set();
    batch_progress_bar->setValue(0);
    set_status_line(td(ui_text("queue.status_stopping")));
    current_page_label->setText(td(ui_text("queue.progress_zero")));
}

void TolvaneApp::set_status_line(const QString& text) {
    current_stage_label->setText(text);
    current_stage_label->setCursorPosition(0);
}

int TolvaneApp::queue_row_of(const std::string& path) const {
    const QString wanted = QString::fromStdString(path);
    for (int row = 0; row < queue_table->rowCount(); ++row) {
        const QTableWidgetItem* cell = queue_table->item(row, 0);
        if (cell && cell->text() == wanted) return row;
    }
    return -1;
}

void TolvaneApp::on_batch_progress(const services::FileProgressPayload& payload) {
    const std::string stage = payload.stage.empty() ? "Running" : payload.stage;
    const double progress = std::isfinite(payload.progress) ? std::clamp(payload.progress, 0.0, 1.0) : 0.0;
    const std::string job_type = payload.job_type.empty() ? "-" : payload.job_type;
    const QString shown_stage = localize_progress_stage(stage);
    const QString shown_detail = localize_progress_detail(payload.detail);

    const int job_index = payload.job_index;
    const int job_count = payload.job_count;
    batch_progress_bar->setValue(job_count <= 0 ? 0 : whole_percent((job_index - 1 + progress) / job_count));

    const std::string file_name =
        payload.file_path.empty() ? std::string("-") : fs::path(payload.file_path).filename().string();
    current_job_label->setText(format_translation(ui_text("queue.current_job_progress"),
                                                  {{"job_index", job_index},
                                                   {"job_count", job_count},
                                                   {"file_name", file_name},
                                                   {"target_language", payload.target_language}}));
    QString status =
        format_translation(ui_text("queue.status_running"), {{"stage", shown_stage.toStdString()}});
    if (!shown_detail.isEmpty()) status += " (" + shown_detail + ")";
    set_status_line(status);
    if (payload.current && payload.total) {
        current_page_label->setText(format_translation(
            ui_text("queue.progress_counts"), {{"current", *payload.current}, {"total", *payload.total}}));
    } else {
        current_page_label->setText(
            format_translation(ui_text("queue.progress_percent"), {{"percent", whole_percent(progress)}}));
    }
    current_type_label->setText(format_translation(ui_text("queue.type_value"), {{"job_type", job_type}}));

    const int row = queue_row_of(payload.file_path);
    if (row < 0) return;
    queue_table->setItem(
        row, 1, make_table_item(QString::fromStdString(payload.target_language) + ": " + shown_stage));
    if (!payload.detail.empty()) {
        // The live detail leads, where the one-line cell shows it; the result lines of the file's
        // jobs that have ended follow, so the last line still names the newest output.
        QStringList lines{shown_detail};
        lines << batch_result_lines[payload.file_path];
        queue_table->setItem(row, 2, make_table_item(lines.join('\n')));
    }
}

void TolvaneApp::on_batch_status(int, int, const FileJobResult& result) {
    QStringList& lines = batch_result_lines[result.source_path];
    if (!result.output_path.empty()) lines << QString::fromStdString(result.output_path);
    if (!result.success) lines << QString::fromStdString(result.message);

    const int row = queue_row_of(result.source_path);
    if (row < 0) return;
    const UiText outcome = result.success                ? ui_text("queue.status_ok")
                           : !result.output_path.empty() ? ui_text("queue.status_partial")
                                                         : ui_text("queue.status_failed");
    queue_table->setItem(
        row, 1, make_table_item(QString::fromStdString(result.target_language) + ": " + td(outcome)));
    queue_table->setItem(row, 2, make_table_item(lines.join('\n')));
}

void TolvaneApp::on_batch_finished(const std::vector<FileJobResult>& results) {
    set_batch_button_running(false);
    remove_empty_export_dir();
    const std::size_t total_jobs = std::max(
        {static_cast<std::size_t>(std::max(current_batch_total_jobs, 0)), results.size(), std::size_t{1}});
    std::vector<const FileJobResult*> failures;
    std::size_t partial = 0;
    for (const auto& result : results) {
        if (result.success) continue;
        failures.push_back(&result);
        if (!result.output_path.empty()) ++partial;
    }

    if (cancel_event->is_set()) {
        const std::size_t completed = results.size() - failures.size();
        batch_progress_bar->setValue(whole_percent(static_cast<double>(results.size()) / total_jobs));
        current_job_label->setText(format_translation(
            ui_text("queue.current_job_counts"),
            {{"done", as_count(std::min(results.size(), total_jobs))}, {"total", as_count(total_jobs)}}));
        set_status_line(td(ui_text("queue.status_stopped")));
        current_page_label->setText(
            format_translation(ui_text("queue.progress_kept"),
                               {{"completed", as_count(completed)}, {"partial", as_count(partial)}}));
        if (!results.empty()) {
            QString text = td(ui_text("batch.stopped_1")) + "\n\n" +
                           format_translation(
                               ui_text("batch.stopped_2"),
                               {{"completed", as_count(completed)}, {"total_jobs", as_count(total_jobs)}});
            if (partial != 0)
                text +=
                    "\n" + format_translation(ui_text("batch.stopped_3"), {{"partial", as_count(partial)}});
            show_message_box(QMessageBox::Warning, text);
        }
        batch_progress_bar->setValue(0);
        current_page_label->setText(td(ui_text("queue.progress_zero")));
    } else if (!failures.empty()) {
        batch_progress_bar->setValue(100);
        current_job_label->setText(
            format_translation(ui_text("queue.current_job_counts"),
                               {{"done", as_count(total_jobs)}, {"total", as_count(total_jobs)}}));
        set_status_line(td(partial != 0 ? ui_text("queue.status_finished_partial_errors")
                                        : ui_text("queue.status_finished_errors")));
        QString text = format_translation(
            ui_text("batch.completed_successfully"),
            {{"done", as_count(results.size() - failures.size())}, {"total_jobs", as_count(total_jobs)}});
        if (partial != 0)
            text += "\n" +
                    format_translation(ui_text("batch.kept_partial_failed"), {{"count", as_count(partial)}});
        QStringList lines;
        for (std::size_t i = 0; i < failures.size() && i < FAILURES_LISTED; ++i) {
            const FileJobResult& failure = *failures[i];
            lines << QString::fromStdString(fs::path(failure.source_path).filename().string() + " [" +
                                            failure.target_language + "]: " + failure.message);
        }
        text += "\n\n" + lines.join('\n');
        show_message_box(QMessageBox::Warning, text);
    } else {
        batch_progress_bar->setValue(100);
        set_status_line(td(ui_text("queue.status_complete")));
        current_job_label->setText(
            results.empty()
                ? td(ui_text("queue.current_job_idle"))
                : format_translation(ui_text("queue.current_job_completed"),
                                     {{"done", as_count(total_jobs)}, {"total", as_count(total_jobs)}}));
    }
    current_batch_total_jobs = 0;
}

void TolvaneApp::on_batch_failed(const QString& message, const std::vector<FileJobResult>&) {
    // The jobs that ended have their rows; the batch as a whole ends with the runner's error.
    set_batch_button_running(false);
    remove_empty_export_dir();
    set_status_line(td(ui_text("queue.status_finished_errors")));
    current_batch_total_jobs = 0;
    show_message_box(QMessageBox::Critical, localize_runtime_message(message.toStdString()));
}

}  // namespace tolvane::app
