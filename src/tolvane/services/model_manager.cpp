// The catalog and library side of ModelManager: merged catalog, discovered downloads, custom
// imports, folder checks and the resolution of names to repositories and folders.

#include "tolvane/services/model_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/hub/hub_cache.h"
#include "tolvane/utils.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane::services {
namespace {

// Catalog names of discovered downloads start with this; available_models leaves such names out.
constexpr std::string_view DOWNLOADED_PREFIX = "downloaded-";
constexpr std::string_view CUSTOM_PREFIX = "custom-";
// The hub cache names a repository folder with this prefix; repo_id_from_folder_name strips it.
constexpr std::string_view REPO_FOLDER_PREFIX = "models--";
constexpr std::string_view DISCOVERED_DESCRIPTION =
    "Auto-downloaded model discovered in the app model folder.";
constexpr std::string_view IMPORTED_DESCRIPTION = "Imported local CTranslate2 model.";

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not scanned again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// An absent text and one of only white space both count as blank.
bool is_blank(const std::optional<std::string>& text) {
    return !text || detail::strip(*text).empty();
}

// weakly_canonical resolves the part of the path that exists; on an error the absolute path is
// only normalised lexically.
fs::path resolved_absolute(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path), ec);
    return ec ? fs::absolute(path).lexically_normal() : resolved;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// With an error code, a target that does not exist yet reads as a different folder.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Picks the subfolder with the latest write time; folders whose time cannot be read are skipped, a
// listing error ends the scan with the best so far, and a missing or empty folder gives nullopt.
std::optional<fs::path> newest_subfolder(const fs::path& folder, bool usable_only) {
    std::optional<fs::path> best;
    fs::file_time_type best_time{};
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path candidate = it->path();
        if (!is_folder(candidate)) continue;
        if (usable_only && !detail::is_usable_snapshot(candidate)) continue;
        std::error_code time_ec;
        const auto time = fs::last_write_time(candidate, time_ec);
        if (time_ec) continue;
        // Equal times: the later name wins, so the choice does not depend on listing order.
        if (!best || time > best_time || (time == best_time && candidate.filename() > best->filename())) {
            best = candidate;
            best_time = time;
        }
    }
    return best;
}

// A linear search keeps catalog order: a known name is replaced in its own position, a new name is
// appended at the end.
void upsert(ModelCatalog& catalog, const std::string& name, ModelCatalogEntry entry) {
    for (auto& [existing, value] : catalog) {
        if (existing == name) {
            value = std::move(entry);
            return;
        }
    }
    catalog.emplace_back(name, std::move(entry));
}

std::string random_suffix() {
    // Each thread seeds its own generator once from std::random_device.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(generator() % 1000000000ULL);
}

// Copies beside the target first, so a failed copy leaves the earlier import in place.
void copy_model_folder(const fs::path& source, const fs::path& target) {
    // Example: target ".../custom/mymodel" stages into ".../custom/.mymodel.importing-" plus the
    // random digits, in the same folder as the target.
    const fs::path staging =
        target.parent_path() / ("." + target.filename().string() + ".importing-" + random_suffix());
    try {
        fs::copy(source, staging, fs::copy_options::recursive);
        std::error_code ec;
        // The earlier import is removed only after the copy has succeeded; symlink_status does not
        // follow a link, so a link at the target counts as present.
        if (fs::exists(fs::symlink_status(target, ec))) fs::remove_all(target);
        fs::rename(staging, target);
    } catch (...) {
        std::error_code ec;
        // Cleanup errors are ignored so that the exception rethrown below is the copy's own.
        fs::remove_all(staging, ec);
        throw;
    }
}

// Example: folder "my model_v2" gives the name "custom-my-model-v2".
std::string custom_model_name(const std::string& folder_name) {
    std::string name = ascii_lower(folder_name);
    std::replace(name.begin(), name.end(), ' ', '-');
    std::replace(name.begin(), name.end(), '_', '-');
    return std::string(CUSTOM_PREFIX) + name;
}

}  // namespace

// ---- detail ---------------------------------------------------------------------------------

namespace detail {

std::string strip(std::string_view text) {
    // Passing unsigned char keeps std::isspace defined for bytes above 127.
    const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A folder is usable when it holds weights (model.bin or its index), config.json and at least one
// of the three vocabulary files; a failed check counts as absent.
bool is_usable_snapshot(const fs::path& folder) {
    std::error_code ec;
    const auto holds = [&](const char* name) { return fs::is_regular_file(folder / name, ec); };
    return (holds("model.bin") || holds("model.bin.index.json")) && holds("config.json") &&
           (holds("shared_vocabulary.json") || holds("vocabulary.json") || holds("vocab.json"));
}

// Only the subfolders of the repository's "snapshots" folder are considered, and only usable ones.
std::optional<fs::path> newest_usable_snapshot_in(const fs::path& repo_dir) {
    return newest_subfolder(repo_dir / "snapshots", true);
}

// Checked in order: both .spm files give "marian", a model_type containing "m2m" gives "m2m100",
// then a BPE model with "m2m" in the folder path gives "m2m100"; anything else, or any exception
// while reading, gives "marian".
std::string infer_model_family(const fs::path& folder) {
    try {
        std::string model_type;
        const fs::path config = folder / "config.json";
        if (fs::exists(config)) {
            const Json value = load_json(config.string(), nullptr);
            if (value.is_object()) {
                const auto it = value.find("model_type");
                if (it != value.end() && it->is_string()) model_type = ascii_lower(it->get<std::string>());
            }
        }
        if (fs::exists(folder / "source.spm") && fs::exists(folder / "target.spm")) return "marian";
        if (model_type.find("m2m") != std::string::npos) return "m2m100";
        if (fs::exists(folder / "sentencepiece.bpe.model") &&
            ascii_lower(folder.string()).find("m2m") != std::string::npos) {
            return "m2m100";
        }
    } catch (const std::exception&) {
        // A folder that cannot be examined is taken for the common case.
    }
    return "marian";
}

// Example: "models--org--opus" gives "org/opus"; a name without the prefix only has "--" turned
// into "/".
std::string repo_id_from_folder_name(std::string_view folder_name) {
    if (folder_name.substr(0, REPO_FOLDER_PREFIX.size()) == REPO_FOLDER_PREFIX) {
        folder_name.remove_prefix(REPO_FOLDER_PREFIX.size());
    }
    return replace_all(std::string(folder_name), "--", "/");
}

Json catalog_entry_to_json(const ModelCatalogEntry& entry) {
    Json value = Json::object();
    value["label"] = entry.label;
    value["family"] = entry.family;
    value["repo_id"] = entry.repo_id;
    value["description"] = entry.description;
    // An entry without a local path is saved as JSON null, which catalog_entry_from_json reads
    // back as absent.
    value["local_path"] = entry.local_path ? Json(*entry.local_path) : Json(nullptr);
    value["custom"] = entry.custom;
    return value;
}

ModelCatalogEntry catalog_entry_from_json(const Json& value) {
    const auto text = [&](const char* key) {
        const auto it = value.find(key);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    ModelCatalogEntry entry;
    entry.label = text("label");
    entry.family = text("family");
    entry.repo_id = text("repo_id");
    entry.description = text("description");
    if (const auto it = value.find("local_path"); it != value.end() && it->is_string()) {
        entry.local_path = it->get<std::string>();
    }
    const auto custom = value.find("custom");
    // A missing or non-boolean "custom" counts as true, so entries read from the custom file are
    // custom unless they say otherwise.
    entry.custom = custom != value.end() && custom->is_boolean() ? custom->get<bool>() : true;
    return entry;
}

}  // namespace detail

// ---- construction ---------------------------------------------------------------------------

ModelManager::ModelManager(AppSettings settings) : settings_(std::move(settings)) {
    // The folder is created at once, and a failure throws; from_batch_settings uses this
    // constructor, which is why validate catches around it.
    locate_library(fs::path(app_data_dir()));
    fs::create_directories(custom_dir_);
}

ModelManager::ModelManager(AppSettings settings, std::error_code& library_error)
    : settings_(std::move(settings)) {
    // This form lays out the library under the executable's root folder and reports a failure to
    // create the custom folder through library_error instead of throwing.
    locate_library(fs::path(executable_root_dir()));
    fs::create_directories(custom_dir_, library_error);
}

// Only derives paths; nothing on disk is touched here.
void ModelManager::locate_library(const fs::path& data_dir) {
    models_dir_ = data_dir / "translate_models";
    custom_dir_ = models_dir_ / "custom";
    custom_catalog_file_ = data_dir / std::string(CUSTOM_MODELS_FILE);
    opus_manifest_file_ = data_dir / std::string(OPUS_AUTO_MANIFEST_FILE);
}

ModelManager ModelManager::from_batch_settings(const BatchSettings& batch) {
    AppSettings settings;
    settings.ui_language = "en";
    settings.model_name = batch.model_name;
    settings.threads = batch.threads;
    settings.speed_profile = batch.speed_profile;
    // Only these batch fields reach the manager; every other setting keeps its default.
    settings.last_output_path = batch.output_path;
    return ModelManager(std::move(settings));
}

// ---- catalog --------------------------------------------------------------------------------

const ModelCatalog& ModelManager::downloaded_catalog() {
    // Built once and reused until invalidate_catalog_cache resets it, so folders downloaded later
    // are not seen before then.
    if (downloaded_catalog_) return *downloaded_catalog_;
    std::vector<std::string> built_in_ids;
    for (const auto& [name, entry] : MODEL_CATALOG) {
        // Repositories of built-in entries are skipped so a downloaded built-in model is not
        // listed twice.
        if (std::string id = detail::strip(entry.repo_id); !id.empty()) built_in_ids.push_back(std::move(id));
    }
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(models_dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(REPO_FOLDER_PREFIX, 0) == 0 && is_folder(it->path())) folders.push_back(it->path());
    }
    // Sorting fixes the order of discovered entries whatever order the folder listing returns.
    std::sort(folders.begin(), folders.end());

    ModelCatalog discovered;
    for (const fs::path& folder : folders) {
        const std::string folder_name = folder.filename().string();
        const std::string repo_id = detail::repo_id_from_folder_name(folder_name);
        if (std::find(built_in_ids.begin(), built_in_ids.end(), repo_id) != built_in_ids.end()) continue;
        const auto snapshot = detail::newest_usable_snapshot_in(folder);
        // A repository without a usable snapshot, such as an unfinished download, is left out.
        if (!snapshot) continue;
        ModelCatalogEntry entry;
        entry.label = "Downloaded: " + repo_id;
        entry.family = detail::infer_model_family(*snapshot);
        entry.repo_id = repo_id;
        entry.description = std::string(DISCOVERED_DESCRIPTION);
        entry.local_path = snapshot->string();
        entry.custom = true;
        // Example: folder "models--org--opus" gives repo "org/opus" and name
        // "downloaded-org-opus".
        const std::string name =
            std::string(DOWNLOADED_PREFIX) +
            ascii_lower(replace_all(folder_name.substr(REPO_FOLDER_PREFIX.size()), "--", "-"));
        // Folders that differ only in case map to one name; the later one in sorted order replaces
        // the earlier.
        upsert(discovered, name, std::move(entry));
    }
    downloaded_catalog_ = std::move(discovered);
    return *downloaded_catalog_;
}

const Json& ModelManager::custom_catalog() {
    if (custom_catalog_) return *custom_catalog_;
    const Json file = load_json(custom_catalog_file_.string(), nullptr);
    Json models = Json::object();
    // When the file is not a JSON object or lacks an object "models" member, the custom catalog is
    // empty.
    if (file.is_object()) {
        const auto it = file.find("models");
        if (it != file.end() && it->is_object()) models = *it;
    }
    custom_catalog_ = std::move(models);
    return *custom_catalog_;
}

const ModelCatalog& ModelManager::merged_catalog() {
    if (merged_catalog_) return *merged_catalog_;
    // Later sources override earlier ones by name: built-in, then discovered downloads, then
    // custom entries, each overridden name keeping its first position.
    ModelCatalog merged = MODEL_CATALOG;
    for (const auto& [name, entry] : downloaded_catalog()) upsert(merged, name, entry);
    for (const auto& [name, value] : custom_catalog().items()) {
        // Members that are not objects are skipped.
        if (value.is_object()) upsert(merged, name, detail::catalog_entry_from_json(value));
    }
    merged_catalog_ = std::move(merged);
    return *merged_catalog_;
}

void ModelManager::invalidate_catalog_cache() {
    // All three caches go together because the merged one is built from the other two.
    downloaded_catalog_.reset();
    custom_catalog_.reset();
    merged_catalog_.reset();
}

std::vector<std::string> ModelManager::catalog_names() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : merged_catalog()) names.push_back(name);
    return names;
}

std::vector<std::string> ModelManager::available_models() {
    static const std::vector<std::string> PREFERRED = {"opus-auto", "m2m100-418m-ctranslate2",
                                                       "m2m100-1.2b-ctranslate2"};
    // The preferred names come first in their fixed order, and only when they are built-in; other
    // names follow in merged order, with discovered downloads left out.
    std::vector<std::string> names;
    for (const auto& preferred : PREFERRED) {
        const bool built_in = std::any_of(MODEL_CATALOG.begin(), MODEL_CATALOG.end(),
                                          [&](const auto& row) { return row.first == preferred; });
        if (built_in) names.push_back(preferred);
    }
    for (const auto& [name, entry] : merged_catalog()) {
        if (std::find(PREFERRED.begin(), PREFERRED.end(), name) != PREFERRED.end()) continue;
        if (name.rfind(DOWNLOADED_PREFIX, 0) == 0) continue;
        names.push_back(name);
    }
    return names;
}

std::string ModelManager::normalize_model_name(std::string_view model_name) {
    const std::string name = detail::strip(model_name);
    for (const auto& [known, entry] : merged_catalog()) {
        // The name is compared after trimming; any name not in the merged catalog becomes the
        // default model's name.
        if (known == name) return name;
    }
    return std::string(DEFAULT_MODEL_NAME);
}

ModelCatalogEntry ModelManager::catalog_entry(std::string_view model_name) {
    const std::string name = normalize_model_name(model_name);
    for (const auto& [known, entry] : merged_catalog()) {
        if (known == name) return entry;
    }
    // Reached only when even the default name is not in the catalog; every field is then empty.
    return {};
}

// ---- folders --------------------------------------------------------------------------------

ModelFolderInfo ModelManager::validate_model_folder(const std::string& folder) {
    // A leading home reference is expanded before the path is made absolute.
    const fs::path path = resolved_absolute(fs::path(expand_user(folder)));
    std::error_code ec;
    // A failed existence check counts as not found.
    if (!fs::exists(path, ec)) throw std::runtime_error("Model path not found: " + path.string());
    if (!is_folder(path)) throw std::runtime_error("Model path is not a folder: " + path.string());

    fs::path chosen = path;
    // A folder with a "snapshots" subfolder is taken for a hub repository folder: the library's
    // usable snapshot of the same repository wins, else the newest snapshot of the given folder,
    // which the usability check below may still reject.
    if (is_folder(path / "snapshots")) {
        // A repository folder of the hub cache: prefer the library's copy of that repository.
        const std::string repo_id = detail::repo_id_from_folder_name(path.filename().string());
        if (auto library = newest_usable_snapshot(repo_id)) {
            chosen = *library;
        } else if (auto newest = newest_subfolder(path / "snapshots", false)) {
            chosen = *newest;
        }
        chosen = resolved_absolute(chosen);
    }
    if (!detail::is_usable_snapshot(chosen)) {
        throw std::runtime_error("Folder does not look like a usable CTranslate2 translation model: " +
                                 chosen.string());
    }
    return {chosen.string(), detail::infer_model_family(chosen)};
}

std::string ModelManager::add_custom_model(const std::string& folder, const std::optional<std::string>& label,
                                           bool copy_into_library) {
    // Validation throws before anything is copied or written.
    const ModelFolderInfo info = validate_model_folder(folder);
    fs::path model_folder(info.path);
    if (copy_into_library) {
        // The copy takes the chosen folder's own name, which for a hub repository is the
        // snapshot's name.
        const fs::path target = custom_dir_ / model_folder.filename();
        // When the chosen folder already is that library folder, nothing is copied.
        if (!same_folder(model_folder, target)) copy_model_folder(model_folder, target);
        model_folder = target;
    }
    const std::string folder_name = model_folder.filename().string();
    // Imports whose folder names map to the same name replace each other's entry.
    const std::string name = custom_model_name(folder_name);

    ModelCatalogEntry entry;
    entry.label = is_blank(label) ? "Custom: " + folder_name : *label;
    entry.family = info.family;
    entry.description = std::string(IMPORTED_DESCRIPTION);
    entry.local_path = model_folder.string();
    entry.custom = true;

    // The edit works on a copy; the cached catalog is replaced only after save_json returns, so a
    // failed save leaves the cache as it was.
    Json models = custom_catalog();
    models[name] = detail::catalog_entry_to_json(entry);
    Json file = Json::object();
    file["models"] = models;
    save_json(custom_catalog_file_.string(), file);
    custom_catalog_ = std::move(models);
    // The merged catalog is rebuilt on next use to include the new entry; discovered downloads
    // stay cached.
    merged_catalog_.reset();
    return name;
}

// ---- repositories and snapshots -------------------------------------------------------------

std::optional<std::string> ModelManager::newest_usable_snapshot(std::string_view repo_id) {
    const std::string id = detail::strip(repo_id);
    // An id that is blank after trimming gives nullopt without touching the disk.
    if (id.empty()) return std::nullopt;
    const auto snapshot = detail::newest_usable_snapshot_in(fs::path(model_repo_dir_from_repo_id(id)));
    return snapshot ? std::optional<std::string>(snapshot->string()) : std::nullopt;
}

std::string ModelManager::model_repo_dir(std::string_view model_name) {
    return model_repo_dir_from_repo_id(catalog_entry(model_name).repo_id);
}

std::string ModelManager::model_repo_dir_from_repo_id(std::string_view repo_id) const {
    return (models_dir_ / platform::hub::detail::repo_folder_name(repo_id)).string();
}

std::optional<std::string> ModelManager::model_snapshot_dir(std::string_view model_name,
                                                            const std::optional<std::string>& repo_id) {
    // A non-blank repository id given by the caller takes precedence over the catalog entry's.
    if (!is_blank(repo_id)) return newest_usable_snapshot(*repo_id);
    return newest_usable_snapshot(catalog_entry(model_name).repo_id);
}

bool ModelManager::catalog_model_exists(std::string_view model_name,
                                        const std::optional<std::string>& repo_id) {
    return model_snapshot_dir(model_name, repo_id).has_value();
}

std::string ModelManager::catalog_model_status(std::string_view model_name, std::string_view source_language,
                                               std::string_view target_language) {
    const ModelCatalogEntry entry = catalog_entry(model_name);
    // An entry with a local path counts as ready without a look at the disk.
    if (!is_blank(entry.local_path)) return "Ready";
    if (model_name == DEFAULT_MODEL_NAME) {
        const OpusAutoPlan plan = opus_auto_plan(source_language, target_language);
        if (plan.mode == "unavailable") return "Select source/target pair";
        // Each step of the plan needs at least one candidate repository with a usable snapshot; an
        // empty step list counts as ready.
        const bool all_on_disk =
            std::all_of(plan.steps.begin(), plan.steps.end(), [&](const OpusAutoStep& step) {
                return std::any_of(
                    step.repo_candidates.begin(), step.repo_candidates.end(),
                    [&](const std::string& id) { return newest_usable_snapshot(id).has_value(); });
            });
        return all_on_disk ? "Ready" : "Not downloaded yet";
    }
    // A catalog model without a repository can be neither found nor downloaded.
    if (detail::strip(entry.repo_id).empty()) return "Missing repo";
    return newest_usable_snapshot(entry.repo_id) ? "Ready" : "Not downloaded yet";
}

std::string ModelManager::resolve_catalog_repo_id(std::string_view model_name, std::string_view repo_id,
                                                  std::string_view source_language,
                                                  std::string_view target_language) {
    if (std::string given = detail::strip(repo_id); !given.empty()) return given;
    const ModelCatalogEntry entry = catalog_entry(model_name);
    // A model with its own folder has no repository, so the empty id is returned.
    if (!is_blank(entry.local_path)) return {};
    if (model_name == DEFAULT_MODEL_NAME) {
        const OpusAutoPlan plan = opus_auto_plan(source_language, target_language);
        // Only a direct plan resolves to one repository here; a pivot or unavailable plan throws
        // the unavailable text.
        if (plan.mode != "direct") {
            throw std::runtime_error(opus_auto_unavailable_message(source_language, target_language));
        }
        const auto& candidates = plan.steps.front().repo_candidates;
        // The first candidate already on disk wins; otherwise the first candidate is returned, the
        // one a download would fetch.
        for (const auto& candidate : candidates) {
            if (newest_usable_snapshot(candidate)) return candidate;
        }
        return candidates.front();
    }
    std::string id = detail::strip(entry.repo_id);
    if (id.empty()) {
        throw std::runtime_error("No repository configured for catalog model: " + std::string(model_name));
    }
    return id;
}

std::string ModelManager::resolve_model_path(std::string_view model_source, std::string_view model_name,
                                             std::string_view model_path, std::string_view model_repo_id,
                                             std::string_view source_language,
                                             std::string_view target_language) {
    // A manual folder is only checked to exist and be a folder, not for model files as catalog
    // folders are.
    if (model_source == "manual") {
        const fs::path path(expand_user(std::string(model_path)));
        std::error_code ec;
        if (!fs::exists(path, ec)) throw std::runtime_error("Manual model path not found: " + path.string());
        if (!is_folder(path)) throw std::runtime_error("Manual model path is not a folder: " + path.string());
        return path.string();
    }
    const ModelCatalogEntry entry = catalog_entry(model_name);
    // An entry's local folder is validated on every call and throws validate_model_folder's texts
    // when it has gone.
    if (!is_blank(entry.local_path)) return validate_model_folder(*entry.local_path).path;
    const std::string repo_id =
        resolve_catalog_repo_id(model_name, model_repo_id, source_language, target_language);
    if (auto snapshot = newest_usable_snapshot(repo_id)) return *snapshot;
    // Validation recognises this text by its opening to offer the download instead of failing.
    throw std::runtime_error("Model not downloaded locally: " + repo_id);
}

std::string ModelManager::resolve_model_family(std::string_view model_source, std::string_view model_name,
                                               std::string_view fallback_family) {
    // A manual model takes the settings' family, or "m2m100" when none is given; a catalog name,
    // or the default model for an unknown name, takes its entry's family, with the same fallback.
    if (model_source == "manual") return fallback_family.empty() ? "m2m100" : std::string(fallback_family);
    const std::string family = catalog_entry(model_name).family;
    return family.empty() ? "m2m100" : family;
}

}  // namespace tolvane::services
