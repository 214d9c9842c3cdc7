// The job loop of a batch and the naming of its output files.

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "tolvane/file_handlers/base.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/services/output_names.h"
#include "tolvane/text_utils.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::services {

// file_path and target_language refer to strings owned by run (files_ and its targets copy). A Job
// lives only for one loop iteration.
struct BatchRunner::Job {
    const std::string& file_path;
    int file_index;  // from 0
    int file_count;
    int job_index;  // from 1
    int job_count;
    const std::string& target_language;
    std::string job_type;
};

namespace {

using Clock = std::chrono::steady_clock;

std::string with_partial_output(std::string message, const std::string& partial_output) {
    // The note is added only when a partial output file was found.
    if (!partial_output.empty()) message += " (kept partial output: " + partial_output + ")";
    return message;
}

// Leaves the settings record without run-time attributes whatever way a job ends.
class RuntimeAttachment {
public:
    // The destructor runs on normal return and on exception alike. Without it, settings_ would
    // keep the progress callback set in execute_job. That callback refers to locals of run_job,
    // such as the emit lambda and its captures, which no longer exist once the job ends.
    explicit RuntimeAttachment(BatchSettings& settings) : settings_(settings) {}
    ~RuntimeAttachment() {
        settings_.progress_callback = nullptr;
        settings_.cancel_event = nullptr;
    }
    RuntimeAttachment(const RuntimeAttachment&) = delete;
    RuntimeAttachment& operator=(const RuntimeAttachment&) = delete;

private:
    BatchSettings& settings_;
};

}  // namespace

std::string BatchRunner::resolve_output_root(const std::string& source_path, const std::string&) const {
    // The target language is unused here. Any output mode other than "same_folder" writes into
    // output_dir_.
    if (settings_.output_mode == "same_folder") return fs::path(source_path).parent_path().string();
    return output_dir_;
}

std::string BatchRunner::build_output_path(const std::string& source_path,
                                           const std::string& target_language) const {
    // For "/in/Report.PDF" with target "de" and pdf_export_format "pdf", the stem is "Report" and
    // the suffix becomes ".pdf". The file name is slugify_filename("Report") followed by
    // "_de.pdf". Any other PDF export format gives ".txt" instead.
    const std::string name = fs::path(source_path).filename().string();
    const std::string suffix_as_written = file_handlers::detail::path_suffix(source_path);
    // The stem is cut by the length of the suffix as written; only the copy used in the new name
    // is lowercased.
    const std::string stem = name.substr(0, name.size() - suffix_as_written.size());
    std::string suffix = ascii_lower(suffix_as_written);
    if (suffix == ".pdf" && settings_.pdf_export_format != "pdf") suffix = ".txt";

    std::string file_name = slugify_filename(stem);
    // An empty target language adds no language tag.
    if (!target_language.empty()) file_name += "_" + target_language;
    file_name += suffix;
    return (fs::path(resolve_output_root(source_path, target_language)) / file_name).string();
}

std::vector<FileJobResult> BatchRunner::run(const StatusCallback& on_status, const StartCallback& on_start,
                                            const FileProgressCallback& on_file_progress,
                                            std::shared_ptr<CancelEvent> cancel_event) {
    // A copy of the target list, so every job in the run sees the same list.
    const std::vector<std::string> targets = effective_target_languages_;
    const int file_count = static_cast<int>(files_.size());
    const int job_count = file_count * std::max(static_cast<int>(targets.size()), 1);
    int jobs_done = 0;
    std::vector<FileJobResult> results;
    // A single OutputNames serves every job of the run, so names claimed by earlier jobs are known
    // to later ones.
    OutputNames names(settings_.overwrite, files_);

    for (int file_index = 0; file_index < file_count; ++file_index) {
        const std::string& file_path = files_[static_cast<std::size_t>(file_index)];
        for (const std::string& target : targets) {
            // Cancellation is checked before each job, and the results of finished jobs are
            // returned.
            if (cancel_event && cancel_event->is_set()) return results;
            const Job job{file_path,
                          file_index,
                          file_count,
                          jobs_done + 1,
                          job_count,
                          target,
                          detail::job_type_for_path(file_path)};
            if (on_start) on_start(file_path, file_index, file_count);

            bool stop_batch = false;
            FileJobResult result;
            {
                const RuntimeAttachment attachment(settings_);
                result = run_job(job, names, on_file_progress, cancel_event, stop_batch);
                ++jobs_done;
                results.push_back(result);
                if (on_status) on_status(jobs_done, job_count, result);
            }
            if (stop_batch) return results;
        }
    }
    return results;
}

// Exceptions from execute_job never leave this method; each is turned into a failed result. emit
// adds the job's identity to each report and numbers files from 1.
FileJobResult BatchRunner::run_job(const Job& job, OutputNames& names,
                                   const FileProgressCallback& on_file_progress,
                                   const std::shared_ptr<CancelEvent>& cancel_event, bool& stop_batch) {
    const Clock::time_point started = Clock::now();
    const auto emit = [&](const std::string& stage, double progress, std::optional<int> current,
                          std::optional<int> total, const std::string& detail) {
        if (!on_file_progress) return;
        on_file_progress({job.file_path, job.file_index + 1, job.file_count, job.job_index, job.job_count,
                          job.target_language, job.job_type, stage, progress, current, total, detail});
    };
    emit(STAGE_PREPARING, 0.02, std::nullopt, std::nullopt, DETAIL_PREPARING);

    FileJobResult result;
    result.source_path = job.file_path;
    result.target_language = job.target_language;
    std::string planned_output;
    try {
        result.output_path = execute_job(job, names, cancel_event, emit, planned_output);
        result.success = true;
        result.message = "OK";
    } catch (const file_handlers::BatchCancelledError& error) {
        // A cancelled job keeps whatever partial output exists and always stops the batch.
        result.output_path = detail::existing_partial_output(planned_output);
        result.message = with_partial_output(error.what(), result.output_path);
        stop_batch = true;
    } catch (const std::exception& error) {
        result.output_path = detail::existing_partial_output(planned_output);
        result.message = with_partial_output(error.what(), result.output_path);
        // Any other error stops the batch only if cancellation was requested meanwhile; otherwise
        // the next job runs.
        stop_batch = cancel_event && cancel_event->is_set();
    }
    // The output path is recorded after success and failure alike, so a kept partial output also
    // counts as written.
    names.record_written(result.output_path);
    result.processed_at = timestamp_string();
    result.duration_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Only failures go to the error log, tagged with the file and the target language.
    if (!result.success) write_error_log(job.file_path + " [" + job.target_language + "]: " + result.message);

    const char* stage = result.success ? STAGE_DONE : stop_batch ? STAGE_STOPPED : STAGE_FAILED;
    emit(stage, 1.0, std::nullopt, std::nullopt, result.success ? result.output_path : result.message);
    return result;
}

std::string BatchRunner::execute_job(const Job& job, OutputNames& names,
                                     const std::shared_ptr<CancelEvent>& cancel_event,
                                     const ProgressCallback& emit, std::string& planned_output) {
    // planned_output is set first so that run_job's handlers can look for a partial file even when
    // a later step throws. claim gets the base path and a function that gives the handler's own
    // output path for a destination.
    planned_output = names.claim(
        build_output_path(job.file_path, job.target_language), [&](const std::string& destination) {
            return file_handlers::handler_output_path(job.file_path, destination, settings_);
        });
    ModelManager manager = create_model_manager();
    const EnginePlan plan = resolve_engine_plan(manager, job.target_language);
    translation::TranslationEngine engine(
        detail::build_translation_request(settings_, job.target_language, plan),
        dependencies_.backend_factory);
    const file_handlers::FileHandler* handler = dependencies_.handler_lookup(job.file_path);
    // This throw reaches run_job as an ordinary failure, so the batch continues.
    if (handler == nullptr) throw std::runtime_error("No handler for " + job.file_path);

    // These slots are set only once the engine and handler exist; RuntimeAttachment in run clears
    // them again.
    settings_.cancel_event = cancel_event;
    settings_.progress_callback = emit;
    // A bare file name has an empty parent, and no folder is created for it.
    if (const fs::path folder = fs::path(planned_output).parent_path(); !folder.empty()) {
        fs::create_directories(folder);
    }
    // The handler returns the path it actually wrote, which is what gets checked and reported.
    const std::string written = (*handler)(job.file_path, planned_output, engine, settings_);
    std::error_code ec;
    // With the error_code overload, exists does not throw; a failing check counts as a missing
    // file.
    if (!fs::exists(written, ec)) throw std::runtime_error("Output file was not created: " + written);
    return written;
}

}  // namespace tolvane::services
