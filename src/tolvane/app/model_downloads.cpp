// Translation-model downloads from the window: the jobs of a batch record, the Download
// Translation Model button, the download question of a batch start and the busy dialog that waits
// for the model-download worker.

#include <algorithm>
#include <set>
#include <tuple>

#include "tolvane/app/download_dialog.h"
#include "tolvane/app/main_window.h"
#include "tolvane/app/workers.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/text_utils.h"

namespace tolvane::app {
namespace {

// The model name that makes a batch pick one pair model per target instead of one fixed model. Job
// building, candidate lookup and the progress label each compare against it.
constexpr std::string_view OPUS_AUTO = "opus-auto";

// Returns the first non-empty text, or an empty string when every entry is empty or the list is
// empty. For example, {"", "de", "fr"} gives "de".
std::string first_non_empty(const std::vector<std::string>& texts) {
    const auto it =
        std::find_if(texts.begin(), texts.end(), [](const std::string& text) { return !text.empty(); });
    return it == texts.end() ? std::string() : *it;
}

// Keeps the order in which lines are first seen and drops empty and repeated lines. The set only
// records what was already taken, so {"a", "", "b", "a"} yields {"a", "b"}.
std::vector<std::string> distinct_non_empty(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& line : lines) {
        if (!line.empty() && seen.insert(line).second) out.push_back(line);
    }
    return out;
}

}  // namespace

// A fixed model gives exactly one job, with a repository id resolved from the source and the first
// target. For opus-auto, each non-empty target's plan adds its steps as jobs with an empty
// repository id; their candidates are looked up later per language pair. The function throws only
// when opus-auto ends with no job at all.
std::vector<ModelDownloadJob> TolvaneApp::download_jobs_for_batch_settings(
    const BatchSettings& settings) const {
    const std::string& source = settings.source_language;
    std::vector<ModelDownloadJob> jobs;
    if (settings.model_name != OPUS_AUTO) {
        const std::string first_target =
            settings.target_languages.empty() ? std::string() : settings.target_languages.front();
        // Only the first target is passed to the resolver, so further targets never change which
        // repository a fixed model downloads from.
        jobs.push_back({settings.model_name,
                        model_manager->resolve_catalog_repo_id(settings.model_name, "", source, first_target),
                        {},
                        {}});
        return jobs;
    }
    for (const auto& target : settings.target_languages) {
        if (target.empty()) continue;
        const services::OpusAutoPlan plan = model_manager->opus_auto_plan(source, target);
        // A target without a plan is skipped rather than ending the batch. Only when every target
        // is skipped does the throw below fire.
        if (plan.mode == "unavailable") continue;
        for (const auto& step : plan.steps) {
            // The repository id stays empty, which is why the duplicate check compares only the
            // name and the two languages.
            const ModelDownloadJob job{settings.model_name, {}, step.source_language, step.target_language};
            // Two targets through the English pivot share their first step.
            const bool seen = std::any_of(jobs.begin(), jobs.end(), [&](const ModelDownloadJob& other) {
                return std::tie(other.model_name, other.source_language, other.target_language) ==
                       std::tie(job.model_name, job.source_language, job.target_language);
            });
            if (!seen) jobs.push_back(job);
        }
    }
    // This is also reached when the target list is empty or holds only empty strings, since the
    // loop then adds nothing.
    if (jobs.empty()) {
        throw std::runtime_error(
            model_manager->opus_auto_unavailable_message(source, first_non_empty(settings.target_languages)));
    }
    return jobs;
}

// A job with an explicit repository id has exactly that one candidate, and an opus-auto step gets
// its pair's candidates from the manager. Anything else has none, so missing_download_jobs always
// reports it missing and it adds no repository line.
std::vector<std::string> TolvaneApp::repo_candidates_of(const ModelDownloadJob& job) const {
    if (!is_blank(job.repo_id)) return {job.repo_id};
    if (job.model_name == OPUS_AUTO)
        return model_manager->opus_auto_repo_candidates(job.source_language, job.target_language);
    return {};
}

// Adds at most one snapshot folder per job: that of the first candidate, in candidate order, that
// has one. Jobs with nothing on disk add nothing, so the result can be shorter than the job list.
std::vector<std::string> TolvaneApp::existing_download_paths_for_jobs(
    const std::vector<ModelDownloadJob>& jobs) const {
    std::vector<std::string> paths;
    for (const auto& job : jobs) {
        for (const auto& candidate : repo_candidates_of(job)) {
            if (auto snapshot = model_manager->model_snapshot_dir(job.model_name, candidate)) {
                paths.push_back(*snapshot);
                break;
            }
        }
    }
    return paths;
}

// A job counts as present when any of its candidates has a snapshot folder.
std::vector<ModelDownloadJob> TolvaneApp::missing_download_jobs(
    const std::vector<ModelDownloadJob>& jobs) const {
    std::vector<ModelDownloadJob> missing;
    for (const auto& job : jobs) {
        const auto candidates = repo_candidates_of(job);
        const bool on_disk =
            std::any_of(candidates.begin(), candidates.end(), [&](const std::string& candidate) {
                return model_manager->model_snapshot_dir(job.model_name, candidate).has_value();
            });
        if (!on_disk) missing.push_back(job);
    }
    return missing;
}

// The repositories named in the download question and the progress label. Steps that several jobs
// share give the same candidates, and distinct_non_empty lists them only once.
std::vector<std::string> TolvaneApp::download_repository_lines(
    const std::vector<ModelDownloadJob>& jobs) const {
    std::vector<std::string> lines;
    for (const auto& job : jobs) {
        if (!is_blank(job.repo_id)) {
            lines.push_back(job.repo_id);
            continue;
        }
        for (const auto& candidate : repo_candidates_of(job)) lines.push_back(candidate);
    }
    return distinct_non_empty(lines);
}

// A catalog entry with a local path, or jobs that are all on disk, refreshes the list and reports
// the model as available. An error while building the jobs is shown localized. Otherwise only the
// missing jobs go to the progress dialog.
void TolvaneApp::install_model_package() {
    BatchSettings settings = current_batch_settings();
    settings.model_name = normalize_model_name(settings.model_name);
    const auto entry = catalog_entry(settings.model_name);
    // This check comes before any job is built, so a local model never reaches the opus-auto
    // planning or its unavailable error.
    if (entry && !is_blank(entry->local_path.value_or(""))) {
        refresh_models();
        show_message_box(QMessageBox::Information, td(ui_text("model.already_available")));
        return;
    }
    std::vector<ModelDownloadJob> missing;
    try {
        missing = missing_download_jobs(download_jobs_for_batch_settings(settings));
    } catch (const std::exception& error) {
        show_message_box(QMessageBox::Critical, localize_runtime_message(error.what()));
        return;
    }
    if (missing.empty()) {
        refresh_models();
        show_message_box(QMessageBox::Information, td(ui_text("model.already_available")));
        return;
    }
    show_model_download_progress(settings.model_name, missing);
}

// Returns false on every exit before the user agrees, and otherwise whatever run_download returns.
bool TolvaneApp::maybe_download_missing_models(const BatchSettings& settings) {
    std::vector<std::string> targets = settings.target_languages;
    // With an empty list, any_of would return false and show the unavailable message without
    // asking the manager. The single empty target makes it ask once.
    if (targets.empty()) targets.emplace_back();
    const bool downloadable = std::any_of(targets.begin(), targets.end(), [&](const std::string& target) {
        return model_manager->has_downloadable_candidates(settings.model_name, settings.source_language,
                                                          target);
    });
    // The two texts of this question are shown as the library words them.
    if (!downloadable) {
        show_message_box(QMessageBox::Information,
                         QString::fromStdString(model_manager->opus_auto_unavailable_message(
                             settings.source_language, first_non_empty(settings.target_languages))));
        return false;
    }
    std::vector<ModelDownloadJob> jobs;
    std::vector<std::string> lines;
    try {
        jobs = download_jobs_for_batch_settings(settings);
        lines = download_repository_lines(jobs);
    } catch (const std::exception& error) {
        show_message_box(QMessageBox::Critical, QString::fromStdString(error.what()));
        return false;
    }
    // With no repository to name there is nothing to ask about, so the start is refused.
    if (lines.empty()) return false;
    const QString question = td(ui_text("model.download_missing_1")) + "\n\n" +
                             td(ui_text("model.download_missing_2")) + "\n\n" +
                             download_question_details(lines);
    if (!ask_yes_no(question)) return false;
    // Jobs already on disk end at once without the network.
    return show_model_download_progress(settings.model_name, jobs);
}

// The label is the auto-candidates text for opus-auto, the repository itself when there is exactly
// one, a several-repositories text when there are more, and otherwise the catalog's local path or
// a custom-model text.
bool TolvaneApp::show_model_download_progress(const std::string& model_name,
                                              const std::vector<ModelDownloadJob>& jobs) {
    QString repo_label;
    if (model_name == OPUS_AUTO) {
        repo_label = td(ui_text("model.auto_candidate_repos"));
    } else if (const auto lines = download_repository_lines(jobs); lines.size() == 1) {
        repo_label = QString::fromStdString(lines.front());
    } else if (lines.size() > 1) {
        repo_label = td(ui_text("model.multiple_selected_pair_repos"));
    } else {
        const auto entry = catalog_entry(model_name);
        repo_label = entry && entry->local_path ? QString::fromStdString(*entry->local_path)
                                                : td(ui_text("model.local_custom_model"));
    }
    DownloadBusyDialog dialog(
        {td(ui_text("model.downloading_title")),
         format_translation(ui_text("model.downloading_label"), {{"model_name", model_name}}),
         td(ui_text("model.preparing_download")),
         format_translation(ui_text("model.repository_label"), {{"repo_label", repo_label.toStdString()}}),
         td(ui_text("common.cancel"))},
        this);
    // A manager of the worker's own: once the dialog is closed early, the window uses its
    // manager on this thread again, and the two must not share caches.
    auto* worker = new ModelDownloadWorker(create_model_manager(), jobs, this);
    model_download_worker = worker;
    return run_download(worker, dialog, ui_text("model.repository_progress"),
                        ui_text("model.download_complete"), [this, model_name] {
                            // The window's caches go with its manager: a fresh one reads the
                            // library and the pair list as the download left them.
                            renew_model_manager();
                            // This runs after renew_model_manager, so the refresh reads from the
                            // fresh manager.
                            refresh_models(model_name);
                        });
}

}  // namespace tolvane::app
