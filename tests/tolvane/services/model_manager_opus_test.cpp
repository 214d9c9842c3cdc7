/*
 * Tests how `ModelManager` learns which OPUS pair repositories exist and how it turns them into
 * opus-auto plans. It covers parsing and ordering repository ids, listing accounts on the fake
 * hub, the on-disk manifest with its age check, lenient reading, and failed or deferred listings.
 * Listings go through the `LibraryTest` fixture's hub and manifest path. A manager lists at most
 * once and trusts a manifest younger than about thirty days, so several tests reset faults,
 * requests or the manifest between cases. The later tests check plan modes (direct, pivot through
 * English, unavailable) and the catalog status and path answers built on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/library_fixture.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;
using tolvane::Json;
using tolvane::services::ModelManager;
using tolvane::services::OpusAutoPlan;
using tolvane::services::OpusAutoStep;
using tolvane::testing::HubFault;
using tolvane::testing::read_file;
using tolvane::testing::write_file;
namespace detail = tolvane::services::detail;
using tolvane::testing::message_of;

namespace {

// Seconds in one day, used to age manifests relative to `now_seconds()`.
constexpr long long DAY = 24 * 60 * 60;

class OpusTest : public tolvane::testing::LibraryTest {
protected:
    // Builds a repository id in the OPUS form under one of the fixture's accounts, for example
    // `account(0)` + "/opus-mt-en-de-ctranslate2".
    std::string repo(std::size_t account_index, const std::string& pair,
                     const std::string& suffix = "ctranslate2") {
        return account(account_index) + "/opus-mt-" + pair + "-" + suffix;
    }

    // Reads one pair key from the manager's loaded pairs and returns a copy, or an empty list when
    // the key is absent. Calling `load_opus_pairs` may trigger a listing.
    static std::vector<std::string> pair_ids(ModelManager& manager, const std::string& key) {
        const auto& pairs = manager.load_opus_pairs();
        const auto it = pairs.find(key);
        return it == pairs.end() ? std::vector<std::string>{} : it->second;
    }

    // Every account lists the given repositories of its own.
    void publish(const std::vector<std::string>& ids) {
        for (const auto& id : ids) hub_.add_listed_model(id);
    }
};

TEST_F(OpusTest, RepositoryIdsCountOnlyInTheOpusFormOfAConfiguredAccount) {
    // Each id is paired with the (source, target) it should parse to, or with nullopt when it must
    // be rejected. Accepted ids are trimmed and have their language codes lowercased, and the
    // suffix may be "ctranslate2" or start with "ct2-". A bare "ct2", a trailing "-" or "_x" after
    // the suffix, a missing suffix, an unconfigured account, a prefix before the account or an
    // extra path segment all reject the id.
    const std::pair<std::string, std::optional<std::pair<std::string, std::string>>> cases[] = {
        {repo(0, "en-de"), std::pair{"en", "de"}},
        {repo(1, "en-de", "ct2-int8-float16"), std::pair{"en", "de"}},
        {"  " + repo(2, "fr-en", "ct2-int8") + " ", std::pair{"fr", "en"}},
        {tolvane::ascii_lower(repo(0, "ceb-en")), std::pair{"ceb", "en"}},
        {repo(0, "EN-DE", "CTranslate2-v1.0_final"), std::pair{"en", "de"}},
        {repo(0, "en-ROMANCE"), std::nullopt},
        {repo(0, "tc-big-en-de"), std::nullopt},
        {repo(0, "en-xx"), std::nullopt},
        {repo(0, "en-de", "ct2"), std::nullopt},
        {repo(0, "en-de", "ctranslate2-"), std::nullopt},
        {repo(0, "en-de", "ctranslate2_x"), std::nullopt},
        {account(0) + "/opus-mt-en-de", std::nullopt},
        {"someone-else/opus-mt-en-de-ctranslate2", std::nullopt},
        {"x" + repo(0, "en-de"), std::nullopt},
        {repo(0, "en-de") + "/extra", std::nullopt},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(detail::parse_opus_repo_id(id), expected) << id;
    // Pair keys are trimmed and lowercased on both sides and joined with "->".
    EXPECT_EQ(detail::opus_pair_key(" EN ", "De\t"), "en->de");
}

TEST_F(OpusTest, IdsOfThePreferredAccountComeFirstEachGroupInCharacterOrder) {
    // The input has blanks, whitespace-only entries and a duplicate of `repo(0, "en-de")`. All of
    // these are dropped in the result.
    const std::vector<std::string> ids = {repo(2, "en-de"),
                                          repo(0, "en-de"),
                                          "",
                                          repo(1, "en-de"),
                                          repo(0, "en-de"),
                                          "   ",
                                          repo(1, "en-de", "ct2-int8")};
    std::vector<std::string> others = {repo(0, "en-de"), repo(2, "en-de")};
    std::sort(others.begin(), others.end());  // the two other accounts, in whatever order their names give
    // "ct2-int8" sorts before "ctranslate2" ('2' < 'r').
    const std::vector<std::string> expected = {repo(1, "en-de", "ct2-int8"), repo(1, "en-de"), others[0],
                                               others[1]};
    // `account(1)`'s ids come first, followed by the rest in plain character order.
    EXPECT_EQ(detail::normalize_opus_ids(ids), expected);
}

TEST_F(OpusTest, ListingBuildsThePairListAndTheManifest) {
    // Only ids that parse become pairs. The tc-big, ROMANCE and suffix-less ids are skipped, which
    // leaves two keys.
    publish({repo(0, "en-de"), repo(1, "en-de", "ct2-int8-float16"), repo(0, "tc-big-en-de"),
             repo(2, "fr-en"), repo(0, "en-ROMANCE"), account(0) + "/opus-mt-de-en"});
    ModelManager manager;
    EXPECT_EQ(pair_ids(manager, "en->de"),
              (std::vector<std::string>{repo(1, "en-de", "ct2-int8-float16"), repo(0, "en-de")}));
    EXPECT_EQ(pair_ids(manager, "fr->en"), (std::vector<std::string>{repo(2, "fr-en")}));
    EXPECT_EQ(manager.load_opus_pairs().size(), 2u);
    // Each of the three accounts is listed once. No repository lookup is made.
    EXPECT_EQ(hub_.request_count(), 3u);  // one listing per account

    const Json manifest = tolvane::load_json(manifest_path().string(), nullptr);
    ASSERT_TRUE(manifest.is_object());
    // `updated_at` is written as seconds close to the current time. The five-second margin covers
    // test runtime.
    EXPECT_NEAR(manifest["updated_at"].get<double>(), static_cast<double>(now_seconds()), 5.0);
    EXPECT_EQ(manifest["pairs"]["en->de"],
              Json::array({repo(1, "en-de", "ct2-int8-float16"), repo(0, "en-de")}));

    // A manager lists at most once; a new one trusts the fresh manifest.
    manager.opus_auto_plan("en", "de");
    EXPECT_EQ(ModelManager().opus_auto_repo_candidates("fr", "en"),
              (std::vector<std::string>{repo(2, "fr-en")}));
    EXPECT_EQ(hub_.request_count(), 3u);
}

TEST_F(OpusTest, AnAccountThatFailsWhileItsResultsAreReadAddsNothing) {
    publish({repo(0, "en-de"), repo(1, "en-fr"), repo(1, "en-es"), repo(2, "en-it")});
    // With a page size of one, `account(1)`'s two repositories take two pages.
    hub_.set_page_size(1);
    hub_.set_listing_fault(account(1), HubFault::broken_json);  // its second page is broken
    ModelManager manager;
    // The broken second page discards `account(1)`'s first page too (en->fr). The other accounts'
    // pairs still load and are written to the manifest.
    const auto& pairs = manager.load_opus_pairs();
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pair_ids(manager, "en->de"), (std::vector<std::string>{repo(0, "en-de")}));
    EXPECT_EQ(pair_ids(manager, "en->it"), (std::vector<std::string>{repo(2, "en-it")}));
    const Json manifest = tolvane::load_json(manifest_path().string(), nullptr);
    EXPECT_TRUE(manifest["pairs"].contains("en->it"));
    EXPECT_FALSE(manifest["pairs"].contains("en->fr"));
}

TEST_F(OpusTest, AStaleManifestIsListedAgainAndKeptWhenTheListingFails) {
    // A 31-day-old manifest is stale, so the manager lists again. With every account failing, it
    // keeps the stored pairs and leaves the file untouched.
    write_manifest({{"en->de", {repo(0, "en-de")}}}, now_seconds() - 31 * DAY);
    const std::string before = read_file(manifest_path());
    for (std::size_t i = 0; i < 3; ++i) hub_.set_listing_fault(account(i), HubFault::server_error);
    ModelManager manager;
    EXPECT_EQ(manager.opus_auto_repo_candidates("en", "de"), (std::vector<std::string>{repo(0, "en-de")}));
    EXPECT_EQ(hub_.request_count(), 3u);
    EXPECT_EQ(read_file(manifest_path()), before);

    // When the listing works again, its result replaces the stale pairs.
    hub_.clear_faults();
    publish({repo(1, "en-fr")});
    ModelManager relisted;
    // A successful listing replaces the stored pairs rather than merging with them, so the old
    // en->de entry is gone.
    EXPECT_EQ(relisted.opus_auto_repo_candidates("en", "de"), std::vector<std::string>{});
    EXPECT_EQ(relisted.opus_auto_repo_candidates("en", "fr"), (std::vector<std::string>{repo(1, "en-fr")}));
    EXPECT_NE(read_file(manifest_path()), before);
}

TEST_F(OpusTest, ManifestTimesDecideWhetherToListAgain) {
    struct Case {
        const char* name;
        Json updated_at;
        bool lists;
    };
    // Each case gives an `updated_at` value and whether it should cause a new listing. Zero,
    // negative, missing or non-numeric times count as stale, and so does an age of 31 days. An age
    // of 29 days, a fractional time, a number written as text and a future time count as fresh.
    const Case cases[] = {
        {"zero", 0, true},
        {"negative", -5, true},
        {"missing", nullptr, true},
        {"empty text", "", true},
        {"not a number", "soon", true},
        {"thirty-one days", now_seconds() - 31 * DAY, true},
        {"twenty-nine days", now_seconds() - 29 * DAY, false},
        {"fraction", static_cast<double>(now_seconds()) - 0.75, false},
        {"number as text", std::to_string(now_seconds() - DAY), false},
        {"future", now_seconds() + 365 * DAY, false},
    };
    for (const Case& c : cases) {
        // A null case writes a manifest that has no `updated_at` key at all.
        if (c.updated_at.is_null()) {
            write_file(manifest_path(), R"({"pairs": {"en->de": [")" + repo(0, "en-de") + R"("]}})");
        } else {
            write_manifest({{"en->de", {repo(0, "en-de")}}}, c.updated_at);
        }
        // Requests are cleared per case, so a nonzero count means this case's manager listed.
        hub_.clear_requests();
        ModelManager manager;
        EXPECT_EQ(manager.opus_auto_repo_candidates("en", "de"), (std::vector<std::string>{repo(0, "en-de")}))
            << c.name;
        EXPECT_EQ(hub_.request_count() > 0, c.lists) << c.name;
    }
}

TEST_F(OpusTest, StoredPairsAreReadLeniently) {
    // The hand-written manifest mixes a number and an empty string into a list, gives en->fr a
    // single string instead of a list, and uses an uppercase key.
    write_file(manifest_path(), "{\"updated_at\": " + std::to_string(now_seconds()) +
                                    ", \"pairs\": {\"en->de\": [\"" + repo(0, "en-de") + "\", 7, \"" +
                                    repo(1, "en-de") + "\", \"\"], \"en->fr\": \"" + repo(0, "en-fr") +
                                    "\", \"EN->ES\": [\"" + repo(0, "en-es") + "\"]}}");
    ModelManager manager;
    // Non-string and empty entries are dropped and the rest are reordered with `account(1)` first.
    // A string where a list belongs yields no candidates.
    EXPECT_EQ(pair_ids(manager, "en->de"), (std::vector<std::string>{repo(1, "en-de"), repo(0, "en-de")}));
    EXPECT_EQ(pair_ids(manager, "en->fr"), std::vector<std::string>{});
    EXPECT_EQ(pair_ids(manager, "EN->ES"), (std::vector<std::string>{repo(0, "en-es")}));  // keys as written
    // The fresh `updated_at` means the lenient read needs no listing.
    EXPECT_EQ(hub_.request_count(), 0u);
}

TEST_F(OpusTest, ADamagedOrMissingManifestWithNothingListedLeavesEveryPlanUnavailable) {
    // Each content is unusable: text that is not JSON, an array, and an object whose `pairs` is
    // not an object. The hub has nothing published, so the listing that follows finds nothing.
    for (const char* content : {"not json", "[1, 2]", R"({"updated_at": 1, "pairs": []})"}) {
        write_file(manifest_path(), content);
        ModelManager manager;
        EXPECT_EQ(manager.opus_auto_plan("en", "de").mode, "unavailable") << content;
        EXPECT_FALSE(manager.has_downloadable_candidates("opus-auto", "en", "de"));
        // Only opus-auto depends on the pair list. The M2M100 catalog model still has its
        // repository.
        EXPECT_TRUE(manager.has_downloadable_candidates("m2m100-418m-ctranslate2", "en", "de"));
        EXPECT_EQ(read_file(manifest_path()), content);  // an empty listing writes nothing
    }
}

TEST_F(OpusTest, NoHubClientMeansNoListingAndNoFailure) {
    ModelManager manager;
    manager.set_model_hub(nullptr);
    // The forced refresh returns no pairs and raises nothing.
    EXPECT_TRUE(manager.refresh_opus_pairs(true).empty());
    EXPECT_EQ(manager.opus_auto_plan("en", "de").mode, "unavailable");
    EXPECT_EQ(hub_.request_count(), 0u);
}

TEST_F(OpusTest, APairListThatNoListingCouldFillIsUnknownNotEmpty) {
    struct Case {
        const char* name;
        std::size_t failing_accounts;
        bool stale_manifest;
        bool unknown;
    };
    // The pair list counts as unknown only when every account failed and no stored pairs exist.
    // Stale stored pairs, a partial failure or an empty answer all give a known list, even if it
    // lacks en->de.
    const Case cases[] = {
        {"every account fails, nothing stored", 3, false, true},
        {"every account fails, old pairs stored", 3, true, false},
        {"one account fails", 1, false, false},
        {"the hub answers with nothing", 0, false, false},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Removal goes through an `error_code` so a missing manifest in the first case raises
        // nothing.
        fs::remove(manifest_path(), ec);
        if (c.stale_manifest) write_manifest({{"en->fr", {repo(0, "en-fr")}}}, now_seconds() - 31 * DAY);
        hub_.clear_faults();
        for (std::size_t i = 0; i < c.failing_accounts; ++i)
            hub_.set_listing_fault(account(i), HubFault::server_error);
        ModelManager manager;
        EXPECT_EQ(manager.opus_auto_plan("en", "de").mode, "unavailable") << c.name;
        const auto& reason = manager.opus_pairs_unknown_reason();
        EXPECT_EQ(reason.has_value(), c.unknown) << c.name;
        if (reason) {
            // The reason passes on the hub's failure text.
            EXPECT_NE(reason->find("500 Server Error"), std::string::npos) << *reason;
        }
    }

    ModelManager without_client;
    without_client.set_model_hub(nullptr);
    EXPECT_EQ(without_client.opus_auto_plan("en", "de").mode, "unavailable");
    // Without a client, nothing could ever be listed, so the list is unknown.
    EXPECT_TRUE(without_client.opus_pairs_unknown_reason()) << "no client: nothing could be listed";
}

TEST_F(OpusTest, AManagerThatListsElsewhereNeverWaitsForTheHub) {
    publish({repo(1, "en-de")});
    ModelManager manager;
    int asked = 0;
    // Instead of asking the hub, the manager calls this callback once when it first needs the
    // list. Every plan made before a listing arrives is unavailable.
    manager.list_hub_elsewhere([&] { ++asked; });
    EXPECT_EQ(manager.opus_auto_plan("en", "de").mode, "unavailable");
    EXPECT_EQ(manager.opus_auto_plan("en", "fr").mode, "unavailable");
    EXPECT_EQ(asked, 1) << "the list is loaded once";
    EXPECT_EQ(hub_.request_count(), 0u);
    // "Not listed yet" is an unknown reason that holds an empty string, as distinct from no reason
    // at all.
    EXPECT_EQ(manager.opus_pairs_unknown_reason(), std::optional<std::string>("")) << "not listed yet";

    // A listing made by another manager (the window's worker) fills the list.
    const auto listing = ModelManager().list_opus_pairs();
    EXPECT_FALSE(listing.failure);
    manager.adopt_opus_listing(listing);
    EXPECT_EQ(manager.opus_auto_plan("en", "de").mode, "direct");
    EXPECT_FALSE(manager.opus_pairs_unknown_reason());

    // A failed listing later leaves what is known as it is.
    manager.adopt_opus_listing({{}, std::string("Could not reach the model hub")});
    EXPECT_EQ(manager.opus_auto_plan("en", "de").mode, "direct");
    EXPECT_FALSE(manager.opus_pairs_unknown_reason());

    // A manager handed a list, as a batch's are, takes it as it stands, unknown included.
    ModelManager handed;
    // A manager with no list of its own takes the failed listing as its state, reason included.
    handed.adopt_opus_listing({{}, std::string("Could not reach the model hub")});
    EXPECT_EQ(handed.opus_auto_plan("en", "de").mode, "unavailable");
    EXPECT_EQ(handed.opus_pairs_unknown_reason(),
              std::optional<std::string>("Could not reach the model hub"));
    EXPECT_EQ(hub_.request_count(), 3u) << "only the one listing asked the hub";
}

TEST_F(OpusTest, AManifestThatCannotBeWrittenStillServesTheLookup) {
    // A directory sits where the manifest file belongs, so writing it must fail without breaking
    // the lookup.
    fs::create_directories(manifest_path());  // a folder where the file should be
    publish({repo(0, "en-de")});
    ModelManager manager;
    EXPECT_EQ(manager.opus_auto_plan("en", "de").mode, "direct");
    EXPECT_TRUE(fs::is_directory(manifest_path()));
}

TEST_F(OpusTest, PlansAreDirectPivotOrUnavailable) {
    write_fresh_manifest({{"en->de", {repo(0, "en-de")}},
                          {"fr->en", {repo(0, "fr-en")}},
                          {"en->ja", {repo(2, "en-ja"), repo(1, "en-ja")}},
                          {"fr->de", {repo(0, "fr-de")}}});
    ModelManager manager;
    EXPECT_EQ(manager.opus_auto_plan(" EN ", "de "),
              (OpusAutoPlan{"direct", std::nullopt, {OpusAutoStep{"en", "de", {repo(0, "en-de")}}}}));
    EXPECT_EQ(manager.opus_auto_plan("fr", "de").mode, "direct");  // direct wins over a pivot
    // fr->ja has no direct pair, so the plan pivots through English: fr->en, then en->ja. Each
    // step's candidates are ordered with `account(1)` first.
    EXPECT_EQ(manager.opus_auto_plan("FR", "ja"),
              (OpusAutoPlan{"pivot",
                            "en",
                            {OpusAutoStep{"fr", "en", {repo(0, "fr-en")}},
                             OpusAutoStep{"en", "ja", {repo(1, "en-ja"), repo(2, "en-ja")}}}}));
    EXPECT_EQ(manager.opus_auto_pivot_candidates("fr", "ja"),
              (std::pair<std::vector<std::string>, std::vector<std::string>>{
                  {repo(0, "fr-en")}, {repo(1, "en-ja"), repo(2, "en-ja")}}));
    EXPECT_EQ(manager.opus_auto_unavailable_message("fr", "ja"),
              "OPUS auto has no direct OPUS pair model for: fr -> ja. English pivot models are available "
              "(fr -> en, en -> ja) and can be downloaded automatically.");

    for (const auto& [source, target] : std::vector<std::pair<std::string, std::string>>{
             {"en", "en"}, {"", "de"}, {"en", " "}, {"de", "ja"}, {"en", "fr"}}) {
        EXPECT_EQ(manager.opus_auto_plan(source, target), (OpusAutoPlan{"unavailable", std::nullopt, {}}))
            << source << "->" << target;
    }
    EXPECT_EQ(
        manager.opus_auto_unavailable_message(" EN", "En "),
        "OPUS auto has no direct OPUS pair model for: en -> en. Switch to M2M100 for multilingual coverage.");
    EXPECT_TRUE(manager.opus_auto_repo_candidates("en", "EN").empty());
    EXPECT_TRUE(manager.has_downloadable_candidates("opus-auto", "fr", "ja"));
    EXPECT_FALSE(manager.has_downloadable_candidates("opus-auto", "de", "ja"));
    // The model name is compared as given, so a leading space matches no catalog model.
    EXPECT_FALSE(manager.has_downloadable_candidates(" opus-auto", "en", "de"));  // the name as passed in
}

TEST_F(OpusTest, StatusesRepositoriesAndPathsOfOpusAuto) {
    write_fresh_manifest({{"en->de", {repo(0, "en-de"), repo(1, "en-de")}},
                          {"fr->en", {repo(0, "fr-en")}},
                          {"en->ja", {repo(0, "en-ja")}}});
    ModelManager manager;
    // en->ko has no plan, so the status asks for a different pair.
    EXPECT_EQ(manager.catalog_model_status("opus-auto", "en", "ko"), "Select source/target pair");
    EXPECT_EQ(manager.catalog_model_status("opus-auto", "en", "de"), "Not downloaded yet");
    // When no candidate is on disk, the first candidate in order (`account(1)`) is the repository
    // to fetch.
    EXPECT_EQ(manager.resolve_catalog_repo_id("opus-auto", "", "en", "de"), repo(1, "en-de"));
    EXPECT_EQ(message_of([&] { manager.resolve_model_path("catalog", "opus-auto", "", "", "en", "de"); }),
              "Model not downloaded locally: " + repo(1, "en-de"));

    // Once a later candidate has a snapshot, it wins over the first one for both the repository id
    // and the path.
    const fs::path second = library_snapshot(repo(0, "en-de"));
    EXPECT_EQ(manager.catalog_model_status("opus-auto", "en", "de"), "Ready");
    EXPECT_EQ(manager.resolve_catalog_repo_id("opus-auto", "", "en", "de"), repo(0, "en-de"));
    EXPECT_EQ(manager.resolve_model_path("catalog", "opus-auto", "", "", "en", "de"), second.string());

    // A pivot counts as ready only when both of its steps are on disk.
    library_snapshot(repo(0, "fr-en"));
    EXPECT_EQ(manager.catalog_model_status("opus-auto", "fr", "ja"), "Not downloaded yet");
    library_snapshot(repo(0, "en-ja"));
    EXPECT_EQ(manager.catalog_model_status("opus-auto", "fr", "ja"), "Ready");
    // A pivot pair has no single repository.
    EXPECT_EQ(message_of([&] { manager.resolve_catalog_repo_id("opus-auto", "", "fr", "ja"); }),
              manager.opus_auto_unavailable_message("fr", "ja"));
    // A name the catalog lacks gets the opus-auto entry, not the OPUS treatment.
    EXPECT_EQ(message_of([&] { manager.resolve_catalog_repo_id("opus-auto-typo", "", "en", "de"); }),
              "No repository configured for catalog model: opus-auto-typo");
}

}  // namespace
