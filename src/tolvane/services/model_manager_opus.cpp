// The OPUS side of ModelManager: which repositories serve which language pair, the pair
// manifest that remembers the hub listings, and the direct / pivot plans of "opus-auto".

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <set>

#include "tolvane/build_config.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/utils.h"
#include "tolvane/text_utils.h"

namespace tolvane::services {
namespace {

constexpr std::string_view OPUS_SEARCH_TEXT = "opus-mt-";
// Becomes the listing failure when no hub client exists; list_opus_pairs then returns no pairs.
constexpr std::string_view HUB_CLIENT_MISSING = "the model-hub client could not be loaded";

// Order matters: normalize_opus_ids puts ids of the second configured account first.
std::vector<std::string> configured_accounts() {
    return {build_config::OPUS_ACCOUNTS.begin(), build_config::OPUS_ACCOUNTS.end()};
}

// Backslash-escapes regex metacharacters so that account names match literally inside the
// alternation.
std::string regex_escape(std::string_view text) {
    static const std::string SPECIAL = R"(\^$.|?*+()[]{})";
    std::string out;
    for (char c : text) {
        if (SPECIAL.find(c) != std::string::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Anchored pattern over the lowered accounts: "<account>/opus-mt-de-en-ctranslate2" or
// "<account>/opus-mt-de-en-ct2-int8-v2" give "de" and "en" as groups 1 and 2. Codes allow only
// letters and underscores, so an extra hyphenated code stops the match.
std::string build_repo_pattern() {
    std::string accounts;
    for (const auto& account : OPUS_AUTO_MANIFEST_AUTHORS) {
        if (!accounts.empty()) accounts += "|";
        accounts += regex_escape(ascii_lower(account));
    }
    return "^(?:" + accounts + ")/opus-mt-([a-z_]+)-([a-z_]+)-(?:ctranslate2|ct2-int8)(?:-[a-z0-9._-]+)?$";
}

long long now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Truncates toward zero and clamps inside the long long range; NaN and infinities give 0, which
// manifest_time treats as never listed.
long long whole_seconds(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double LIMIT = 9.0e18;
    return static_cast<long long>(std::clamp(std::trunc(value), -LIMIT, LIMIT));
}

// A number, or a text holding only a number; everything else counts as never listed.
long long manifest_time(const Json& manifest) {
    const auto it = manifest.find("updated_at");
    if (it == manifest.end()) return 0;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) return whole_seconds(it->get<double>());
    if (it->is_string()) {
        const std::string text = detail::strip(it->get<std::string>());
        if (text.empty()) return 0;
        char* end = nullptr;
        // strtod must consume the whole stripped text: "123.9" gives 123, while "12abc" gives 0.
        const double value = std::strtod(text.c_str(), &end);
        return end && *end == '\0' ? whole_seconds(value) : 0;
    }
    return 0;
}

// Skips non-array values and non-string ids and normalizes each pair's ids; a manifest that is
// malformed or has no "pairs" object gives an empty list, which the loader treats as nothing
// stored.
OpusPairList stored_pairs(const Json& manifest) {
    OpusPairList pairs;
    if (!manifest.is_object()) return pairs;
    const auto it = manifest.find("pairs");
    if (it == manifest.end() || !it->is_object()) return pairs;
    for (const auto& [key, value] : it->items()) {
        if (!value.is_array()) continue;
        std::vector<std::string> ids;
        for (const auto& id : value) {
            if (id.is_string()) ids.push_back(id.get<std::string>());
        }
        pairs[key] = detail::normalize_opus_ids(ids);
    }
    return pairs;
}

Json pairs_to_json(const OpusPairList& pairs) {
    Json value = Json::object();
    for (const auto& [key, ids] : pairs) value[key] = ids;
    return value;
}

// servable is false for a blank side or for a language paired with itself, so no lookup is made
// for such a pair.
struct PairCodes {
    std::string source;
    std::string target;
    [[nodiscard]] bool servable() const { return !source.empty() && !target.empty() && source != target; }
};

PairCodes pair_codes(std::string_view source_language, std::string_view target_language) {
    return {ascii_lower(detail::strip(source_language)), ascii_lower(detail::strip(target_language))};
}

}  // namespace

// Defined in this order because OPUS_REPO_PATTERN is built from OPUS_AUTO_MANIFEST_AUTHORS, and
// objects in one file are initialized in order of definition.
const std::vector<std::string> OPUS_AUTO_MANIFEST_AUTHORS = configured_accounts();
const std::string OPUS_REPO_PATTERN = build_repo_pattern();

// ---- detail ---------------------------------------------------------------------------------

namespace detail {

std::optional<std::pair<std::string, std::string>> parse_opus_repo_id(std::string_view repo_id) {
    // Compiled once, on first call; the id is stripped and lowered first, so its case and
    // surrounding spaces do not matter.
    static const std::regex PATTERN(OPUS_REPO_PATTERN);
    const std::string id = ascii_lower(strip(repo_id));
    std::smatch match;
    if (!std::regex_match(id, match, PATTERN)) return std::nullopt;
    std::string source = match[1].str();
    std::string target = match[2].str();
    // A repository that fits the pattern is still ignored unless both codes are supported
    // languages.
    if (!is_supported_language_code(source) || !is_supported_language_code(target)) return std::nullopt;
    return std::make_pair(std::move(source), std::move(target));
}

// Keys look like "de->en", stripped and lowered, so stored, listed and looked-up pairs compare
// equal.
std::string opus_pair_key(std::string_view source_language, std::string_view target_language) {
    return ascii_lower(strip(source_language)) + "->" + ascii_lower(strip(target_language));
}

std::vector<std::string> normalize_opus_ids(const std::vector<std::string>& ids) {
    // at(1) throws std::out_of_range when fewer than two accounts are configured. Ids of that
    // account come first, then all others, each group sorted, with blank ids and repeats dropped.
    const std::string preferred_prefix = OPUS_AUTO_MANIFEST_AUTHORS.at(1) + "/";
    std::vector<std::string> preferred, others;
    std::set<std::string> seen;
    for (const auto& id : ids) {
        if (strip(id).empty() || !seen.insert(id).second) continue;
        (id.rfind(preferred_prefix, 0) == 0 ? preferred : others).push_back(id);
    }
    std::sort(preferred.begin(), preferred.end());
    std::sort(others.begin(), others.end());
    preferred.insert(preferred.end(), others.begin(), others.end());
    return preferred;
}

void normalize_opus_pairs(OpusPairList& pairs) {
    for (auto& [key, ids] : pairs) ids = normalize_opus_ids(ids);
}

// Seeds the pairs from marian catalog entries whose repository id parses as an OPUS id; used when
// nothing is stored.
OpusPairList built_in_opus_pairs() {
    OpusPairList pairs;
    for (const auto& [name, entry] : MODEL_CATALOG) {
        if (entry.family != "marian") continue;
        if (auto codes = parse_opus_repo_id(entry.repo_id)) {
            pairs[opus_pair_key(codes->first, codes->second)].push_back(entry.repo_id);
        }
    }
    normalize_opus_pairs(pairs);
    return pairs;
}

}  // namespace detail

// ---- pair list ------------------------------------------------------------------------------

const OpusPairList& ModelManager::load_opus_pairs() {
    // The in-memory list is kept once loaded. A due manifest triggers one listing, handed to
    // list_elsewhere_ or done here and adopted. load_stored_opus_pairs has already set stored or
    // built-in pairs, so the return never reads an empty optional.
    if (opus_pairs_) return *opus_pairs_;
    if (load_stored_opus_pairs()) {
        if (list_elsewhere_)
            list_elsewhere_();
        else
            adopt_opus_listing(list_opus_pairs());
    }
    return *opus_pairs_;
}

// When set, load_opus_pairs calls this instead of listing the hub itself and returns the stored or
// built-in pairs at once.
void ModelManager::list_hub_elsewhere(std::function<void()> list_elsewhere) {
    list_elsewhere_ = std::move(list_elsewhere);
}

bool ModelManager::load_stored_opus_pairs() {
    const Json manifest = load_json(opus_manifest_file_.string(), nullptr);
    OpusPairList pairs = stored_pairs(manifest);
    const long long updated_at = manifest.is_object() ? manifest_time(manifest) : 0;
    // Due when nothing is stored, the time is missing or not positive, or the manifest is older
    // than OPUS_AUTO_MANIFEST_MAX_AGE_SECONDS.
    const bool due =
        pairs.empty() || updated_at <= 0 || now_seconds() - updated_at > OPUS_AUTO_MANIFEST_MAX_AGE_SECONDS;
    // Old pairs still tell which pairs exist; no pairs at all tell nothing until a listing ends.
    opus_pairs_unknown_ = pairs.empty() ? std::optional<std::string>("") : std::nullopt;
    // Built-in pairs stand in when nothing is stored, so lookups work before any listing ends.
    opus_pairs_ = pairs.empty() ? detail::built_in_opus_pairs() : std::move(pairs);
    return due;
}

void ModelManager::adopt_opus_listing(const OpusPairListing& listing) {
    // A listing with pairs replaces the list, while an empty one only fills in built-in pairs when
    // nothing was loaded. A failed listing leaves a known list known and records its failure text
    // only while the list is still unknown.
    const bool loaded = opus_pairs_.has_value();
    if (!listing.pairs.empty())
        opus_pairs_ = listing.pairs;
    else if (!loaded)
        opus_pairs_ = detail::built_in_opus_pairs();
    if (!listing.failure)
        opus_pairs_unknown_.reset();  // the hub answered: the list is what it says
    else if (!loaded || opus_pairs_unknown_)
        opus_pairs_unknown_ = listing.failure;
}

OpusPairListing ModelManager::opus_pair_listing() const {
    // An unloaded manager gives an empty list.
    return {opus_pairs_.value_or(OpusPairList{}), opus_pairs_unknown_};
}

OpusPairList ModelManager::refresh_opus_pairs(bool force) {
    // Always lists the hub and returns what it found; only a forced call with a non-empty result
    // changes the manager's list.
    OpusPairListing listing = list_opus_pairs();
    if (force && !listing.pairs.empty()) adopt_opus_listing(listing);
    return std::move(listing.pairs);
}

OpusPairListing ModelManager::list_opus_pairs() {
    platform::hub::ModelHub* hub = model_hub();
    if (!hub) return {{}, std::string(HUB_CLIENT_MISSING)};
    // Hub results are added to the built-in pairs, so catalog repositories stay candidates.
    OpusPairListing listing{detail::built_in_opus_pairs(), std::nullopt};
    std::optional<std::string> first_failure;
    std::size_t failed_accounts = 0;
    for (const auto& author : OPUS_AUTO_MANIFEST_AUTHORS) {
        std::vector<std::pair<std::string, std::string>> found;  // pair key, repository id
        try {
            // Only ids whose pattern and language codes parse are kept. An account's results are
            // added only after its whole listing succeeded.
            for (const auto& id : hub->list_models(author, OPUS_SEARCH_TEXT)) {
                if (auto codes = detail::parse_opus_repo_id(id)) {
                    found.emplace_back(detail::opus_pair_key(codes->first, codes->second), id);
                }
            }
        } catch (const std::exception& error) {
            // An account that cannot be listed adds nothing; the others still count.
            if (!first_failure) first_failure = error.what();
            ++failed_accounts;
            continue;
        }
        for (auto& [key, id] : found) listing.pairs[key].push_back(std::move(id));
    }
    // A failure is reported only when every account failed; one account that answers makes the
    // listing count as an answer.
    if (failed_accounts == OPUS_AUTO_MANIFEST_AUTHORS.size()) listing.failure = first_failure;
    detail::normalize_opus_pairs(listing.pairs);
    // An empty list is never written, so an earlier manifest stays on disk.
    if (listing.pairs.empty()) return listing;
    Json manifest = Json::object();
    manifest["updated_at"] = now_seconds();
    manifest["pairs"] = pairs_to_json(listing.pairs);
    try {
        save_json(opus_manifest_file_.string(), manifest);
    } catch (const std::exception&) {
        // A data folder without write access only costs a listing next time; the pairs found
        // still serve this manager.
    }
    return listing;
}

// ---- plans ----------------------------------------------------------------------------------

std::vector<std::string> ModelManager::opus_auto_repo_candidates(std::string_view source_language,
                                                                 std::string_view target_language) {
    // The codes are stripped and lowered. load_opus_pairs may list the hub here, and the ids come
    // back as a copy in normalized order.
    const PairCodes codes = pair_codes(source_language, target_language);
    if (!codes.servable()) return {};
    const OpusPairList& pairs = load_opus_pairs();
    const auto it = pairs.find(detail::opus_pair_key(codes.source, codes.target));
    return it == pairs.end() ? std::vector<std::string>{} : it->second;
}

std::pair<std::vector<std::string>, std::vector<std::string>> ModelManager::opus_auto_pivot_candidates(
    std::string_view source_language, std::string_view target_language, std::string_view pivot_language) {
    // Gives the source->pivot and pivot->target candidates: de, fr and en look up de->en and
    // en->fr. A pivot equal to either side gives that half empty through the servable check.
    const PairCodes codes = pair_codes(source_language, target_language);
    if (!codes.servable()) return {};
    return {opus_auto_repo_candidates(codes.source, pivot_language),
            opus_auto_repo_candidates(pivot_language, codes.target)};
}

OpusAutoPlan ModelManager::opus_auto_plan(std::string_view source_language, std::string_view target_language,
                                          std::string_view pivot_language) {
    const PairCodes codes = pair_codes(source_language, target_language);
    const std::string pivot = ascii_lower(detail::strip(pivot_language));
    OpusAutoPlan plan;
    // A direct pair always wins. A pivot plan needs both halves; otherwise the mode is
    // "unavailable".
    if (auto direct = opus_auto_repo_candidates(codes.source, codes.target); !direct.empty()) {
        plan.mode = "direct";
        plan.steps.push_back({codes.source, codes.target, std::move(direct)});
        return plan;
    }
    auto [to_pivot, from_pivot] = opus_auto_pivot_candidates(codes.source, codes.target, pivot);
    if (!to_pivot.empty() && !from_pivot.empty()) {
        plan.mode = "pivot";
        plan.pivot_language = pivot;
        plan.steps.push_back({codes.source, pivot, std::move(to_pivot)});
        plan.steps.push_back({pivot, codes.target, std::move(from_pivot)});
        return plan;
    }
    plan.mode = "unavailable";
    return plan;
}

std::string ModelManager::opus_auto_unavailable_message(std::string_view source_language,
                                                        std::string_view target_language) {
    const PairCodes codes = pair_codes(source_language, target_language);
    const std::string head =
        "OPUS auto has no direct OPUS pair model for: " + codes.source + " -> " + codes.target + ".";
    // The hint checks only an English pivot.
    if (opus_auto_plan(codes.source, codes.target, "en").mode == "pivot") {
        return head + " English pivot models are available (" + codes.source + " -> en, en -> " +
               codes.target + ") and can be downloaded automatically.";
    }
    return head + " Switch to M2M100 for multilingual coverage.";
}

bool ModelManager::has_downloadable_candidates(std::string_view model_name, std::string_view source_language,
                                               std::string_view target_language) {
    // OPUS auto can download when a direct or pivot plan exists; any other model needs a non-blank
    // catalog repository id.
    if (model_name == DEFAULT_MODEL_NAME) {
        return opus_auto_plan(source_language, target_language).mode != "unavailable";
    }
    return !detail::strip(catalog_entry(model_name).repo_id).empty();
}

}  // namespace tolvane::services
