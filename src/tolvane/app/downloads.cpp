// The model list of the settings tab with the automatic OPUS summary, the Download button's
// enabling, Add Custom Model, and the window's one place of contact with the model library.

#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include <algorithm>

#include "tolvane/app/main_window.h"
#include "tolvane/app/workers.h"
#include "tolvane/file_handlers/base.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/text_utils.h"

namespace tolvane::app {
namespace {

// The automatic OPUS entry has no single repository; it is judged per source and target pair
// through the manager, so several methods test for this name before looking at the catalog.
constexpr std::string_view OPUS_AUTO = "opus-auto";

}  // namespace

std::shared_ptr<services::ModelManager> TolvaneApp::create_model_manager() const {
    // A library folder that cannot be made is the start-up check's to report.
    std::error_code library_error;
    return std::make_shared<services::ModelManager>(app_settings, library_error);
}

void TolvaneApp::renew_model_manager() {
    // The old manager lives on only while another shared_ptr still holds it; the new one is handed
    // start_pair_listing as its way of getting the hub listed.
    model_manager = create_model_manager();
    // The hub is listed by a worker: the model list shows what the manifest holds meanwhile.
    model_manager->list_hub_elsewhere([this] { start_pair_listing(); });
}

void TolvaneApp::start_pair_listing() {
    // Only one listing runs at a time: a request while a worker exists is dropped, which also
    // keeps list_pairs_again_if_unknown from starting a second one.
    if (pair_listing_worker != nullptr) return;
    auto* worker = new PairListingWorker(app_settings, this);
    pair_listing_worker = worker;
    // The listing is read once the thread has really ended, on this thread.
    connect(
        worker, &QThread::finished, this, [this, worker] { take_pair_listing(worker); },
        Qt::QueuedConnection);
    worker->start();
}

void TolvaneApp::take_pair_listing(PairListingWorker* worker) {
    // finished has already been emitted, so this wait only makes sure run has fully returned
    // before listing() is read.
    worker->wait();
    // A manager renewed meanwhile reads the manifest first; the listing it would ask for is this.
    model_manager->load_opus_pairs();
    model_manager->adopt_opus_listing(worker->listing());
    // The field is cleared only when it still names this worker.
    if (pair_listing_worker == worker) pair_listing_worker = nullptr;
    worker->deleteLater();
    // The list is rebuilt around the current choice, so the opus-auto summary changes from the
    // checking text to real counts.
    refresh_models(selected_model_name());
}

void TolvaneApp::list_pairs_again_if_unknown() {
    // A new listing starts only while the manager still reports a reason the pairs are unknown,
    // such as an unreachable hub.
    if (model_manager->opus_pairs_unknown_reason()) start_pair_listing();
}

bool TolvaneApp::opus_pairs_pending() const {
    // opus_auto_summary uses this to choose between the checking and the unreachable text.
    return pair_listing_worker != nullptr && model_manager->opus_pairs_unknown_reason().has_value();
}

std::vector<std::string> TolvaneApp::available_models() const {
    return model_manager->available_models();
}

std::optional<ModelCatalogEntry> TolvaneApp::catalog_entry(const std::string& model_name) const {
    // The manager answers an unknown name with the default model's entry; the window wants none.
    if (model_manager->normalize_model_name(model_name) != model_name) return std::nullopt;
    return model_manager->catalog_entry(model_name);
}

std::string TolvaneApp::normalize_model_name(const std::string& model_name) const {
    return model_manager->normalize_model_name(model_name);
}

bool TolvaneApp::model_has_download_candidates(const std::string& model_name) const {
    if (model_name == OPUS_AUTO) {
        const std::string source = source_language_combo->currentData().toString().toStdString();
        std::vector<std::string> targets = selected_target_languages();
        // With no target selected, one empty target is tested, so the manager is still asked once.
        if (targets.empty()) targets.emplace_back();
        // True as soon as any single target has a downloadable candidate.
        return std::any_of(targets.begin(), targets.end(), [&](const std::string& target) {
            return model_manager->has_downloadable_candidates(model_name, source, target);
        });
    }
    const auto entry = catalog_entry(model_name);
    // Any other model is downloadable only when its entry names a non-blank repo_id; an unknown
    // name has no entry and gives false.
    return entry && !is_blank(entry->repo_id);
}

std::vector<std::string> TolvaneApp::collect_supported_files(const std::vector<std::string>& paths) const {
    return file_handlers::collect_supported_files(paths, /*recursive=*/true);
}

void TolvaneApp::refresh_models(const std::string& preferred_model_name) {
    // The name to select is, in order, the one passed in, the current selection, then the saved
    // setting, and is then normalized to a name the manager knows.
    std::string wanted = preferred_model_name;
    if (wanted.empty()) wanted = selected_model_name();
    if (wanted.empty()) wanted = app_settings.model_name;
    wanted = normalize_model_name(wanted);

    // The flag makes on_model_name_changed ignore whatever signals clearing and refilling the
    // combo raise; it is called once by hand after the list is complete.
    updating_model_fields = true;
    model_name_combo->clear();
    const std::string source = source_language_combo->currentData().toString().toStdString();
    std::vector<std::string> targets = selected_target_languages();
    if (targets.empty()) targets.emplace_back();
    for (const auto& name : available_models()) {
        const auto entry = catalog_entry(name);
        QString label = QString::fromStdString(entry && !entry->label.empty() ? entry->label : name);
        // Only the opus-auto row carries the bracketed summary, computed for the current source
        // and targets.
        if (name == OPUS_AUTO) label += " [" + opus_auto_summary(source, targets) + "]";
        model_name_combo->addItem(label, QString::fromStdString(name));
    }
    const int index = model_name_combo->findData(QString::fromStdString(wanted));
    // If the wanted name is not in the list, the first row is chosen; an empty combo gets -1,
    // meaning no selection.
    model_name_combo->setCurrentIndex(index >= 0 ? index : (model_name_combo->count() > 0 ? 0 : -1));
    updating_model_fields = false;
    on_model_name_changed();
}

QString TolvaneApp::opus_auto_summary(const std::string& source,
                                      const std::vector<std::string>& targets) const {
    long long total_targets = 0;
    long long ready_count = 0;
    long long downloadable_count = 0;
    long long unavailable_count = 0;
    for (const auto& target : targets) {
        // An empty target is not counted in total_targets but is counted as ready; a target equal
        // to the source is counted in both.
        if (!target.empty()) ++total_targets;
        if (target.empty() || target == source) {
            ++ready_count;  // nothing to translate, nothing to download
            continue;
        }
        // A pair with no plan at all counts as unavailable and its status is never asked for.
        if (model_manager->opus_auto_plan(source, target).mode == "unavailable") {
            ++unavailable_count;
            continue;
        }
        if (model_manager->catalog_model_status(OPUS_AUTO, source, target) == "Ready")
            ++ready_count;
        else
            ++downloadable_count;
    }
    // Without a pair list, a target without a plan may well have a model: the counts would lie.
    if (unavailable_count > 0 && model_manager->opus_pairs_unknown_reason()) {
        // While the listing still runs, the text says the hub is being checked; otherwise it says
        // the hub could not be reached.
        return td(opus_pairs_pending() ? ui_text("model.summary_hub_checking")
                                       : ui_text("model.summary_hub_unreachable"));
    }
    // Example: source "de", targets "de", "fr" and "xx", with fr ready and xx unavailable while
    // the pair list is known, give total 3, ready 2, downloadable 0, so 2 of 3 supported with 2
    // ready.
    const long long supported_count = ready_count + downloadable_count;
    if (total_targets > 0 && supported_count > 0) {
        return format_translation(ui_text("model.summary_supported_downloaded"),
                                  {{"supported_count", supported_count},
                                   {"total_targets", total_targets},
                                   {"ready_count", ready_count}});
    }
    if (total_targets > 0)
        return format_translation(ui_text("model.summary_supported_only"),
                                  {{"total_targets", total_targets}});
    // Reached only when no non-empty target is selected.
    return td(ui_text("model.summary_supported_none"));
}

std::string TolvaneApp::selected_model_name() const {
    return model_name_combo->currentData().toString().toStdString();
}

void TolvaneApp::on_model_name_changed() {
    if (updating_model_fields) return;
    const std::string name = selected_model_name();
    if (name.empty()) return;
    if (initializing_ui) {
        // The pair plans may list the model hub; the full test waits for the running event loop.
        const auto entry = catalog_entry(name);
        // During start-up opus-auto is enabled without checking any pair, and other models are
        // judged by repo_id alone.
        install_model_button->setEnabled(name == OPUS_AUTO || (entry && !is_blank(entry->repo_id)));
        return;
    }
    // After start-up the full test runs, which for opus-auto asks the manager once for each
    // target.
    install_model_button->setEnabled(model_has_download_candidates(name));
}

void TolvaneApp::add_custom_model() {
    const QString folder = ask_for_folder(td(ui_text("model.choose_local_folder")));
    // An empty result means the chooser was cancelled, and nothing changes.
    if (folder.isEmpty()) return;
    const std::string path = folder.toStdString();
    try {
        // A folder that fails validation makes this throw; the localized message is shown and the
        // flow stops before any label is asked for.
        model_manager->validate_model_folder(path);
    } catch (const std::exception& error) {
        show_message_box(QMessageBox::Critical, localize_runtime_message(error.what()));
        return;
    }
    const QString folder_name = QDir(folder).dirName();
    const auto input =
        ask_for_text(td(ui_text("model.custom_label_title")), td(ui_text("model.label")), folder_name);
    if (!input) return;
    // A blank or whitespace-only label falls back to the folder name, so "  " typed for folder
    // "my-model" gives "my-model"; Cancel stops the whole flow instead.
    const QString label = input->trimmed().isEmpty() ? folder_name : input->trimmed();
    std::string name;
    try {
        name = model_manager->add_custom_model(path, label.toStdString());
    } catch (const std::exception& error) {
        show_message_box(QMessageBox::Critical, localize_runtime_message(error.what()));
        return;
    }
    // The catalog cache is dropped first, so the list rebuilt by refresh_models can include the
    // new name, which it then selects.
    model_manager->invalidate_catalog_cache();
    refresh_models(name);
    show_message_box(QMessageBox::Information, format_translation(ui_text("model.added_custom_model"),
                                                                  {{"label", label.toStdString()}}));
}

}  // namespace tolvane::app
