#pragma once
// One batch: the queued files times the target languages. `validate` checks the queue, the
// target languages, the file kinds and the models, and leaves on the runner the warnings, the
// targets whose models can be downloaded and the targets that the batch will run; `run` then
// executes one job per file and target (files outer, targets inner): it plans the output path,
// picks the models, builds a fresh model manager and translation engine, calls the file's handler
// and records a FileJobResult, reporting progress events and results through callbacks.
//
// Ownership and threads: a runner owns its settings record and file list for one batch and is
// used by one thread at a time: the GUI thread validates, the batch worker thread runs. Every
// callback is called synchronously on the thread that runs. The cancel flag is the window's
// thread-safe event; the runner only reads it, and attaches it (and a progress callback) to its
// settings record for the length of each handler call. Nothing is shared between jobs: each job's
// model manager, engine and models live for that job only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tolvane/cancel_event.h"
#include "tolvane/file_handlers/base.h"
#include "tolvane/file_handlers/pdf_dependencies.h"
#include "tolvane/models.h"
#include "tolvane/translation/backend.h"
#include "tolvane/translation/engine.h"

namespace tolvane::services {

class ModelManager;
class OutputNames;
struct OpusPairListing;

// The models of one target language: one model for a direct plan; source to pivot and pivot to
// target for a pivot plan.
struct EnginePlan {
    std::string mode;  // "direct" or "pivot"
    std::string model_path;
    std::string model_family;
    std::string pivot_language;    // empty for a direct plan
    std::string pivot_model_path;  // empty for a direct plan
    std::string pivot_model_family;

    bool operator==(const EnginePlan&) const = default;
};

// One progress event of a job, as the window shows it.
struct FileProgressPayload {
    std::string file_path;  // as queued
    int file_index = 0;     // from 1
    int file_count = 0;
    int job_index = 0;  // from 1
    int job_count = 0;  // files times the larger of the target count and 1
    std::string target_language;
    std::string job_type;
    std::string stage;
    double progress = 0.0;
    std::optional<int> current;
    std::optional<int> total;
    std::string detail;

    bool operator==(const FileProgressPayload&) const = default;
};

// After every job: jobs done (from 1), jobs planned, the job's result.
using StatusCallback = std::function<void(int jobs_done, int jobs_planned, const FileJobResult& result)>;
// Before every job: the file path, its queue index from 0, the number of queued files.
using StartCallback = std::function<void(const std::string& file_path, int file_index, int file_count)>;
using FileProgressCallback = std::function<void(const FileProgressPayload& payload)>;

// The fixed texts of the runner, which the window recognises.
inline constexpr const char* STAGE_PREPARING = "Preparing";
inline constexpr const char* STAGE_DONE = "Done";
inline constexpr const char* STAGE_STOPPED = "Stopped";
inline constexpr const char* STAGE_FAILED = "Failed";
inline constexpr const char* DETAIL_PREPARING = "Preparing translation job";

// The handler of a file, or nullptr when its kind has none.
using HandlerLookup = std::function<const file_handlers::FileHandler*(const std::string& path)>;

// What the jobs of a batch are built with: the program's model back end and handler table, unless
// a caller (a test, a benchmark) brings its own.
struct JobDependencies {
    translation::BackendFactory backend_factory = translation::default_backend_factory();
    HandlerLookup handler_lookup = file_handlers::get_handler;
    // The OPUS pair list that the batch's model managers take instead of reading the manifest
    // and listing the hub, so that validating on the GUI thread never waits for the network;
    // none: each manager loads its own.
    std::shared_ptr<const OpusPairListing> opus_pairs;
};

class BatchRunner {
public:
    // A runner that is never validated runs every requested target language as it is.
    BatchRunner(BatchSettings settings, std::vector<std::string> files, std::string output_dir,
                JobDependencies dependencies = {});

    // The error texts of the batch, in a fixed order; warnings, missing downloads, unavailable
    // targets and the effective target languages are left on the runner. Never throws for a
    // problem of the batch. May be called again; each call starts afresh.
    std::vector<std::string> validate();

    // Runs the jobs and returns their results in job order. Stops before the next job when the
    // cancel flag is set, and after a job that was cancelled or failed while the flag was set.
    std::vector<FileJobResult> run(const StatusCallback& on_status, const StartCallback& on_start = {},
                                   const FileProgressCallback& on_file_progress = {},
                                   std::shared_ptr<CancelEvent> cancel_event = nullptr);

    // Whether the settings' model can be downloaded for the source language and this target.
    bool model_manager_has_downloadable_candidates(ModelManager& manager, const std::string& target_language);

    // The models of one target language; throws with the model manager's message when a model is
    // not on disk or automatic OPUS selection has nothing for the pair.
    EnginePlan resolve_engine_plan(ModelManager& manager, const std::string& target_language);
    // The planned output file of a job. A run gives the job this path or, when that is taken, the
    // first free numbered form of it (see OutputNames).
    [[nodiscard]] std::string build_output_path(const std::string& source_path,
                                                const std::string& target_language) const;
    // The output folder of a source: its own folder in "same_folder" mode, else the run's folder.
    [[nodiscard]] std::string resolve_output_root(const std::string& source_path,
                                                  const std::string& target_language) const;

    [[nodiscard]] const BatchSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] const std::vector<std::string>& files() const noexcept { return files_; }
    [[nodiscard]] const std::string& output_dir() const noexcept { return output_dir_; }
    // The window makes the run's folder only once the batch starts, and a fallback folder may
    // then stand in for the one it planned.
    void set_output_dir(std::string output_dir) { output_dir_ = std::move(output_dir); }
    [[nodiscard]] const std::vector<std::string>& validation_warnings() const noexcept {
        return validation_warnings_;
    }
    [[nodiscard]] const std::vector<std::string>& validation_missing_downloads() const noexcept {
        return validation_missing_downloads_;
    }
    [[nodiscard]] const std::vector<std::string>& validation_unavailable_targets() const noexcept {
        return validation_unavailable_targets_;
    }
    [[nodiscard]] const std::vector<std::string>& effective_target_languages() const noexcept {
        return effective_target_languages_;
    }

private:
    struct Job;

    // A model manager for the batch's settings, holding the handed pair list when there is one.
    [[nodiscard]] ModelManager create_model_manager() const;

    void validate_opus_auto(ModelManager& manager, std::vector<std::string>& errors);
    void validate_fixed_model(ModelManager& manager, std::vector<std::string>& errors);

    FileJobResult run_job(const Job& job, OutputNames& names, const FileProgressCallback& on_file_progress,
                          const std::shared_ptr<CancelEvent>& cancel_event, bool& stop_batch);
    // The guarded steps of one job; returns the path the handler wrote.
    std::string execute_job(const Job& job, OutputNames& names,
                            const std::shared_ptr<CancelEvent>& cancel_event, const ProgressCallback& emit,
                            std::string& planned_output);

    BatchSettings settings_;
    std::vector<std::string> files_;
    std::string output_dir_;
    JobDependencies dependencies_;
    std::vector<std::string> validation_warnings_;
    std::vector<std::string> validation_missing_downloads_;
    std::vector<std::string> validation_unavailable_targets_;
    std::vector<std::string> effective_target_languages_;
};

namespace detail {

// The job type shown for a file: "Text", "JSON", "PDF", ...; other suffixes upper-cased without
// the dot; "File" for a name without a suffix.
std::string job_type_for_path(const std::string& source_path);
// The path itself when it is not empty and something exists there, else the empty text.
std::string existing_partial_output(const std::string& output_path);
// Source term -> {target language (empty: all) -> translation}; rows sharing a source term keep
// only the last one.
Json glossary_from_dictionary(const std::vector<DictionaryEntry>& entries);
// The translation request of one job.
translation::TranslationRequest build_translation_request(const BatchSettings& settings,
                                                          const std::string& target_language,
                                                          const EnginePlan& plan);
// "a, b, c" of the first ten codes, with ", and N more" for the rest.
std::string summarize_targets(const std::vector<std::string>& targets);

using PdfDependencyCheck = std::function<std::vector<std::string>(const BatchSettings&)>;
// The errors of the queued files in queue order: unsupported kinds, kinds without a handler, and
// the PDF prerequisites once for every PDF.
std::vector<std::string> file_errors(
    const std::vector<std::string>& files, const BatchSettings& settings,
    const HandlerLookup& handler_lookup = file_handlers::get_handler,
    const PdfDependencyCheck& pdf_check = file_handlers::validate_pdf_dependencies);

}  // namespace detail

}  // namespace tolvane::services
