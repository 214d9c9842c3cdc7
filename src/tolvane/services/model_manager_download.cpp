// The download side of ModelManager: bring one model repository from the hub into the library.

#include <set>
#include <stdexcept>
#include <system_error>

#include "tolvane/services/model_manager.h"

namespace fs = std::filesystem;

namespace tolvane::services {
namespace {

// Drops empty ids and later repeats but keeps the order of first occurrence, so candidates are
// tried in the order given: {"a", "", "b", "a"} gives {"a", "b"}.
std::vector<std::string> distinct_ids(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& id : ids) {
        if (!id.empty() && seen.insert(id).second) out.push_back(id);
    }
    return out;
}

// Reads the /proc/self/exe link; on any error a fixed placeholder is returned, so the error
// message can still be built.
std::string running_executable() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("(unknown executable)") : exe.string();
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

}  // namespace

void ModelManager::set_model_hub(std::shared_ptr<platform::hub::ModelHub> hub) {
    hub_ = std::move(hub);
    hub_loaded_ = true;
}

// Loads the hub client on first use only. hub_loaded_ is set even when the load yields null, so
// the client is not looked for again and callers must check for null.
platform::hub::ModelHub* ModelManager::model_hub() {
    if (!hub_loaded_) {
        hub_ = platform::hub::load_model_hub();
        hub_loaded_ = true;
    }
    return hub_.get();
}

// Downloads one repository into models_dir_ and returns the path of its newest usable snapshot.
// Not-found and HTTP errors from the hub become a note and an empty result, so the caller can go
// on to the next candidate; any other exception propagates.
std::optional<std::string> ModelManager::try_download_candidate(const std::string& repo_id,
                                                                std::vector<std::string>& notes) {
    const fs::path repo_dir(model_repo_dir_from_repo_id(repo_id));
    // Read before snapshot_download changes the folder, because it decides below whether the
    // folder may be removed.
    const bool had_usable_snapshot = detail::newest_usable_snapshot_in(repo_dir).has_value();
    try {
        model_hub()->snapshot_download(repo_id, models_dir_.string());
    } catch (const platform::hub::RepositoryNotFoundError&) {
        notes.push_back("Model repository not found: " + repo_id);
        return std::nullopt;
    } catch (const platform::hub::HubHttpError& error) {
        notes.push_back("Failed to download model '" + repo_id + "': " + error.what());
        return std::nullopt;
    } catch (...) {
        // Whatever a failed first download left behind is useless; a working older snapshot is
        // never touched.
        if (!had_usable_snapshot) {
            std::error_code ec;
            fs::remove_all(repo_dir, ec);
        }
        throw;
    }
    // A download that succeeds can still leave no usable snapshot; that is reported as a note, not
    // as an exception.
    if (auto snapshot = detail::newest_usable_snapshot_in(repo_dir)) return snapshot->string();
    notes.push_back("Downloaded model is incomplete or not a usable CTranslate2 folder: " + repo_id +
                    ". Select a multilingual model like M2M100, or add a custom local model.");
    return std::nullopt;
}

// Returns a usable local snapshot path, downloading only when no candidate already has one; throws
// with the collected notes when every candidate fails.
std::string ModelManager::download_model(std::string_view model_name, std::string_view repo_id,
                                         std::string_view source_language, std::string_view target_language) {
    const std::string name(model_name);
    const std::string given_repo = detail::strip(repo_id);
    const bool opus_auto = model_name == DEFAULT_MODEL_NAME;

    std::vector<std::string> candidates;
    if (!given_repo.empty()) {
        candidates = {given_repo};
    } else if (opus_auto) {
        candidates = opus_auto_repo_candidates(source_language, target_language);
    } else {
        const std::string catalog_repo =
            resolve_catalog_repo_id(model_name, "", source_language, target_language);
        if (catalog_repo.empty()) {
            throw std::runtime_error(
                "Selected model is already available locally and does not need downloading: " + name);
        }
        candidates = {catalog_repo};
    }
    candidates = distinct_ids(candidates);
    if (candidates.empty()) throw std::runtime_error("No repository candidates available for model: " + name);

    // Every candidate is checked on disk before any download, so a present snapshot of a later
    // candidate is preferred to downloading an earlier one.
    for (const auto& candidate : candidates) {
        if (auto snapshot = newest_usable_snapshot(candidate)) return *snapshot;
    }

    // Checked only after the local lookups, so models already on disk work without the hub client.
    if (!model_hub()) {
        throw std::runtime_error(
            "Model downloads need the model-hub client in the running program, but it could not be loaded: " +
            running_executable());
    }

    std::vector<std::string> notes;
    std::set<std::string> tried;
    for (const auto& candidate : candidates) {
        tried.insert(candidate);
        if (auto snapshot = try_download_candidate(candidate, notes)) return *snapshot;
    }

    // Only for OPUS auto without an explicit repository: a forced fresh listing may name
    // repositories the stored list lacked. tried skips those already attempted, and the forced
    // refresh also adopts a non-empty listing for later calls.
    if (opus_auto && given_repo.empty()) {
        const OpusPairList refreshed = refresh_opus_pairs(true);
        const auto it = refreshed.find(detail::opus_pair_key(source_language, target_language));
        if (it != refreshed.end()) {
            for (const auto& candidate : distinct_ids(it->second)) {
                if (!tried.insert(candidate).second) continue;
                if (auto snapshot = try_download_candidate(candidate, notes)) return *snapshot;
            }
        }
    }

    std::string message = joined(notes, " | ");
    if (opus_auto) {
        const std::string pair =
            detail::strip(std::string(source_language) + " -> " + std::string(target_language));
        message += " For OPUS auto " + pair +
                   ", the available repository selection is not usable. Switch to M2M100, or choose a custom "
                   "local model.";
    }
    throw std::runtime_error(message);
}

}  // namespace tolvane::services
