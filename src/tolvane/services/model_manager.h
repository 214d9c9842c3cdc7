#pragma once
// The model catalog and the local model library: which entry a model name means, whether its
// files are on disk, which folder the engine loads and which family that folder holds; the OPUS
// pair list with its manifest and the per-pair plans of "opus-auto"; imports of local model
// folders and downloads from the model hub.
//
// Ownership and threads: a manager owns its caches and nothing else; the library folder, the
// custom catalog file and the pair manifest are shared by every manager through the disk. No
// locks: a manager is used by one thread at a time, except that the window's manager is also
// driven by the model-download worker while the window waits in its modal dialog. The model hub
// is reached through a `platform::hub::ModelHub`, loaded on first use (HF_ENDPOINT decides where
// it talks to) or set by the caller; a manager on a thread that must not wait for the network
// leaves listing it to its caller (list_hub_elsewhere).

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hub/model_hub.h"
#include "tolvane/constants.h"
#include "tolvane/models.h"

namespace tolvane::services {

inline constexpr std::string_view OPUS_AUTO_MANIFEST_FILE = "opus_auto_manifest.json";
inline constexpr long long OPUS_AUTO_MANIFEST_MAX_AGE_SECONDS = 2592000;  // 30 days
// The accounts whose OPUS-MT conversions are listed, in order; the second is preferred.
extern const std::vector<std::string> OPUS_AUTO_MANIFEST_AUTHORS;
// The form of an OPUS pair repository id (tested on the trimmed, lower-cased id).
extern const std::string OPUS_REPO_PATTERN;

// Pair key ("en->de") -> repository ids in order of preference; keys in order of first meeting.
class OpusPairList {
public:
    using value_type = std::pair<std::string, std::vector<std::string>>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    // The ids of the key, added at the end when the key is new.
    std::vector<std::string>& operator[](const std::string& key) {
        if (auto it = find(key); it != end()) return it->second;
        return items_.emplace_back(key, std::vector<std::string>{}).second;
    }
    [[nodiscard]] iterator find(std::string_view key) {
        return std::find_if(items_.begin(), items_.end(),
                            [&](const value_type& item) { return item.first == key; });
    }
    [[nodiscard]] const_iterator find(std::string_view key) const {
        return std::find_if(items_.begin(), items_.end(),
                            [&](const value_type& item) { return item.first == key; });
    }
    [[nodiscard]] bool empty() const noexcept { return items_.empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    [[nodiscard]] const_iterator begin() const noexcept { return items_.begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return items_.end(); }
    bool operator==(const OpusPairList&) const = default;

private:
    std::vector<value_type> items_;
};

// A pair list with what it rests on: `failure` is set when the list cannot tell which pairs the
// hub has, because no account could be listed and no earlier listing is at hand (its text says
// why; it is empty while no listing has been tried). An empty list without a failure is a list
// that the hub really left empty.
struct OpusPairListing {
    OpusPairList pairs;
    std::optional<std::string> failure;

    bool operator==(const OpusPairListing&) const = default;
};

struct OpusAutoStep {
    std::string source_language;
    std::string target_language;
    std::vector<std::string> repo_candidates;

    bool operator==(const OpusAutoStep&) const = default;
};

struct OpusAutoPlan {
    std::string mode;                           // "direct", "pivot" or "unavailable"
    std::optional<std::string> pivot_language;  // pivot plans only
    std::vector<OpusAutoStep> steps;

    bool operator==(const OpusAutoPlan&) const = default;
};

// What validate_model_folder found.
struct ModelFolderInfo {
    std::string path;
    std::string family;
};

class ModelManager {
public:
    static constexpr std::string_view DEFAULT_MODEL_NAME = "opus-auto";

    // Creates the library folder and its "custom" folder when missing.
    explicit ModelManager(AppSettings settings = {});
    // The same, but a library folder that cannot be made (a data folder that cannot be written)
    // is reported in library_error instead of thrown; the manager still serves the catalog and
    // whatever models are on disk, and an import or download fails with its own error.
    ModelManager(AppSettings settings, std::error_code& library_error);
    static ModelManager from_batch_settings(const BatchSettings& settings);

    // ---- catalog and library ----
    std::vector<std::string> catalog_names();
    std::vector<std::string> available_models();
    [[nodiscard]] std::string default_model_name() const { return std::string(DEFAULT_MODEL_NAME); }
    std::string normalize_model_name(std::string_view model_name);
    ModelCatalogEntry catalog_entry(std::string_view model_name);
    void invalidate_catalog_cache();

    ModelFolderInfo validate_model_folder(const std::string& folder);
    std::string add_custom_model(const std::string& folder,
                                 const std::optional<std::string>& label = std::nullopt,
                                 bool copy_into_library = true);

    std::string resolve_catalog_repo_id(std::string_view model_name, std::string_view repo_id = "",
                                        std::string_view source_language = "",
                                        std::string_view target_language = "");
    [[nodiscard]] std::string model_download_root() const { return models_dir_.string(); }
    std::string model_repo_dir(std::string_view model_name);
    [[nodiscard]] std::string model_repo_dir_from_repo_id(std::string_view repo_id) const;
    std::optional<std::string> model_snapshot_dir(std::string_view model_name,
                                                  const std::optional<std::string>& repo_id = std::nullopt);
    bool catalog_model_exists(std::string_view model_name,
                              const std::optional<std::string>& repo_id = std::nullopt);
    std::string catalog_model_status(std::string_view model_name, std::string_view source_language = "",
                                     std::string_view target_language = "");
    std::string resolve_model_path(std::string_view model_source, std::string_view model_name,
                                   std::string_view model_path, std::string_view model_repo_id = "",
                                   std::string_view source_language = "",
                                   std::string_view target_language = "");
    std::string resolve_model_family(std::string_view model_source, std::string_view model_name,
                                     std::string_view fallback_family);

    // ---- OPUS pairs and plans ----
    std::vector<std::string> opus_auto_repo_candidates(std::string_view source_language,
                                                       std::string_view target_language);
    std::pair<std::vector<std::string>, std::vector<std::string>> opus_auto_pivot_candidates(
        std::string_view source_language, std::string_view target_language,
        std::string_view pivot_language = "en");
    OpusAutoPlan opus_auto_plan(std::string_view source_language, std::string_view target_language,
                                std::string_view pivot_language = "en");
    std::string opus_auto_unavailable_message(std::string_view source_language,
                                              std::string_view target_language);
    bool has_downloadable_candidates(std::string_view model_name, std::string_view source_language = "",
                                     std::string_view target_language = "");
    // The pair list, loaded from the manifest (listing the hub when it is missing, empty or
    // stale) on the first call and kept afterwards.
    const OpusPairList& load_opus_pairs();
    // Lists the accounts anew and returns what was found; a non-empty result is written to the
    // manifest and, with force, replaces this manager's pair list.
    OpusPairList refresh_opus_pairs(bool force = false);
    // Lists the accounts anew, writing a non-empty result to the manifest; the manager's own
    // pair list stays as it is. Never throws for the hub.
    OpusPairListing list_opus_pairs();
    // Leaves listing the hub to the caller, for a manager used on a thread that must not wait for
    // the network: when the pair list is due for a listing, the manager takes the manifest's
    // pairs as they are and calls `list_elsewhere`, whose listing the caller later adopts.
    void list_hub_elsewhere(std::function<void()> list_elsewhere);
    // Takes a listing made elsewhere, or another manager's pair list: pairs found replace the
    // list; a listing that found nothing leaves the pairs as they are, and leaves the list
    // unknown when nothing else was known.
    void adopt_opus_listing(const OpusPairListing& listing);
    // The pair list as it stands (empty until loaded) with what it rests on.
    [[nodiscard]] OpusPairListing opus_pair_listing() const;
    // Why the loaded pair list cannot tell which pairs the hub has; none when it can.
    [[nodiscard]] const std::optional<std::string>& opus_pairs_unknown_reason() const noexcept {
        return opus_pairs_unknown_;
    }

    // ---- downloads ----
    std::string download_model(std::string_view model_name, std::string_view repo_id = "",
                               std::string_view source_language = "", std::string_view target_language = "");

    // The hub client; nullptr stands for a program in which it cannot be loaded.
    void set_model_hub(std::shared_ptr<platform::hub::ModelHub> hub);

    [[nodiscard]] const AppSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] const std::filesystem::path& models_dir() const noexcept { return models_dir_; }
    [[nodiscard]] const std::filesystem::path& custom_dir() const noexcept { return custom_dir_; }
    [[nodiscard]] const std::filesystem::path& custom_catalog_file() const noexcept {
        return custom_catalog_file_;
    }
    [[nodiscard]] const std::filesystem::path& opus_manifest_file() const noexcept {
        return opus_manifest_file_;
    }

private:
    void locate_library(const std::filesystem::path& data_dir);
    // Takes the manifest's pairs as the pair list; true when they are due for a listing.
    bool load_stored_opus_pairs();
    const ModelCatalog& merged_catalog();
    const ModelCatalog& downloaded_catalog();
    const Json& custom_catalog();
    std::optional<std::string> newest_usable_snapshot(std::string_view repo_id);
    platform::hub::ModelHub* model_hub();
    std::optional<std::string> try_download_candidate(const std::string& repo_id,
                                                      std::vector<std::string>& notes);

    AppSettings settings_;
    std::filesystem::path models_dir_;
    std::filesystem::path custom_dir_;
    std::filesystem::path custom_catalog_file_;
    std::filesystem::path opus_manifest_file_;

    std::optional<OpusPairList> opus_pairs_;
    std::optional<std::string> opus_pairs_unknown_;
    std::function<void()> list_elsewhere_;
    std::optional<ModelCatalog> downloaded_catalog_;
    std::optional<Json> custom_catalog_;  // the "models" object of the custom catalog file
    std::optional<ModelCatalog> merged_catalog_;

    std::shared_ptr<platform::hub::ModelHub> hub_;
    bool hub_loaded_ = false;
};

namespace detail {

// Text helpers shared by the manager's files.
std::string strip(std::string_view text);

// Whether the folder holds model.bin (or its index), config.json and a vocabulary file.
bool is_usable_snapshot(const std::filesystem::path& folder);
// The usable subfolder of "<repo_dir>/snapshots" modified last, if any.
std::optional<std::filesystem::path> newest_usable_snapshot_in(const std::filesystem::path& repo_dir);
// "marian" or "m2m100" from the folder's files.
std::string infer_model_family(const std::filesystem::path& folder);
// "models--a--b" -> "a/b".
std::string repo_id_from_folder_name(std::string_view folder_name);

// The pair an OPUS repository id serves, when it counts as one.
std::optional<std::pair<std::string, std::string>> parse_opus_repo_id(std::string_view repo_id);
std::string opus_pair_key(std::string_view source_language, std::string_view target_language);
// Blank and repeated ids dropped; the preferred account first, each group in character order.
std::vector<std::string> normalize_opus_ids(const std::vector<std::string>& ids);
void normalize_opus_pairs(OpusPairList& pairs);
OpusPairList built_in_opus_pairs();

Json catalog_entry_to_json(const ModelCatalogEntry& entry);
// Fields of the wrong kind take their defaults.
ModelCatalogEntry catalog_entry_from_json(const Json& value);

}  // namespace detail

}  // namespace tolvane::services
