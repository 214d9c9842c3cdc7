/*
 * Tests `ModelManager::download_model` against the fake model hub that the `LibraryTest` fixture
 * provides, checking which repository candidates it tries, in what order, what ends up on disk and
 * what error text comes back. `SetUp` writes a fresh manifest that gives en->de two candidates.
 * Each test then publishes repositories or injects faults on the fake hub and inspects the
 * returned snapshot path, the files on disk and the hub's request log. The helpers count logged
 * requests by substring and get library folders from `ModelManager` itself, so the expected paths
 * follow the manager's own layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/hub/hub_client.h"
#include "support/library_fixture.h"
#include "tolvane/build_config.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;
using tolvane::services::ModelManager;
using tolvane::testing::FakeRepository;
using tolvane::testing::HubFault;
using tolvane::testing::minimal_model_files;
using tolvane::testing::read_file;

using tolvane::testing::message_of;

namespace {

// Text the tests expect at the end of every failed opus-auto download for en -> de, after the
// per-candidate notes.
const std::string OPUS_TAIL =
    " For OPUS auto en -> de, the available repository selection is not usable. Switch to M2M100, or "
    "choose a custom local model.";

class DownloadTest : public tolvane::testing::LibraryTest {
protected:
    void SetUp() override {
        // The manifest lists `preferred_` (account 1) before `second_` (account 0), so
        // `preferred_` is always tried first.
        preferred_ = account(1) + "/opus-mt-en-de-ctranslate2";
        second_ = account(0) + "/opus-mt-en-de-ctranslate2";
        write_fresh_manifest({{"en->de", {preferred_, second_}}});
    }

    // Registers a repository on the fake hub with the given files and returns the commit id the
    // hub assigned. The expected snapshot paths are built from that id.
    std::string publish(const std::string& repo_id,
                        tolvane::testing::ModelFiles files = minimal_model_files()) {
        FakeRepository repository;
        repository.files = std::move(files);
        return hub_.add_repository(repo_id, std::move(repository));
    }

    // Counts the logged hub requests whose text contains the given fragment. It is used both for
    // repository ids and for URL parts such as "/api/models?" (listings) and "/revision/"
    // (per-candidate lookups).
    std::size_t requests_naming(const std::string& text) const {
        const auto log = hub_.requests();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    // A client that gives up on a silent server after one second.
    static std::shared_ptr<tolvane::platform::hub::ModelHub> impatient_client() {
        tolvane::platform::hub::HubClientOptions options;
        options.limits.stall_timeout = std::chrono::seconds(1);
        return std::make_shared<tolvane::platform::hub::HubClient>(options);
    }

    // Asks a default `ModelManager` for the folder it keeps a repository in, so the tests never
    // hard-code the library layout.
    fs::path repo_dir(const std::string& repo_id) const {
        return fs::path(ModelManager().model_repo_dir_from_repo_id(repo_id));
    }

    std::string preferred_;
    std::string second_;
};

TEST_F(DownloadTest, AnExistingSnapshotAnswersWithoutTheNetwork) {
    // Only the second candidate is on disk. The manager must return that snapshot rather than
    // fetch the preferred one, and the final check requires zero hub requests for both models.
    const fs::path snapshot = library_snapshot(second_);
    EXPECT_EQ(ModelManager().download_model("opus-auto", "", "en", "de"), snapshot.string());
    const fs::path m2m = library_snapshot(std::string(tolvane::build_config::M2M100_CATALOG_ACCOUNT) +
                                          "/m2m100-418M-ctranslate2");
    EXPECT_EQ(ModelManager().download_model("m2m100-418m-ctranslate2"), m2m.string());
    EXPECT_EQ(hub_.request_count(), 0u);
}

// `preferred_` is never published, so the hub answers "not found" for it and the manager moves on
// to `second_`.
TEST_F(DownloadTest, AMissingFirstCandidateGivesWayToASecondThatDownloads) {
    auto files = minimal_model_files();
    files["README.md"] = "# a model\n";
    // The explicit length of 9 keeps the leading NUL byte, which the C-string constructor would
    // treat as the end. This checks that files are written byte for byte, including a nested
    // folder.
    files["nested/extra.txt"] = std::string("\x00\xff binary", 9);
    const std::string commit = publish(second_, files);

    ModelManager manager;
    const std::string path = manager.download_model("opus-auto", "", "en", "de");
    EXPECT_EQ(fs::path(path), repo_dir(second_) / "snapshots" / commit);
    for (const auto& [name, bytes] : files) EXPECT_EQ(read_file(fs::path(path) / name), bytes) << name;
    // Exactly one request names `preferred_`: its failed lookup. Nothing else is asked of it.
    EXPECT_EQ(requests_naming(preferred_), 1u);

    // The library folder that the download made is what a fresh manager finds.
    ModelManager fresh;
    EXPECT_EQ(fresh.catalog_model_status("opus-auto", "en", "de"), "Ready");
    EXPECT_EQ(fresh.resolve_model_path("catalog", "opus-auto", "", "", "en", "de"), path);
    // A downloaded repository shows up in a new manager's catalog as "downloaded-" plus the
    // lowercased account plus the repository name.
    const std::string discovered =
        "downloaded-" + tolvane::ascii_lower(account(0)) + "-opus-mt-en-de-ctranslate2";
    EXPECT_EQ(fresh.catalog_entry(discovered).local_path, path);
    EXPECT_EQ(fresh.catalog_entry(discovered).family, "marian");
}

TEST_F(DownloadTest, EveryCandidateMissingEndsWithTheNotesAndTheOpusTail) {
    // Neither candidate is published, so both lookups fail and the forced re-listing of all
    // accounts returns the same two ids. The manager stops after that.
    hub_.add_listed_model(preferred_);  // the forced re-listing finds nothing new
    hub_.add_listed_model(second_);
    ModelManager manager;
    // The padded codes " en" and "de " are trimmed before lookup. The message joins each
    // candidate's note with " | " and ends with the OPUS tail.
    EXPECT_EQ(message_of([&] { manager.download_model("opus-auto", "", " en", "de "); }),
              "Model repository not found: " + preferred_ + " | Model repository not found: " + second_ +
                  OPUS_TAIL);
    EXPECT_EQ(requests_naming("/api/models?"), 3u);  // one re-listing of each account
    EXPECT_EQ(requests_naming("/revision/"), 2u);    // each candidate tried once
}

// The re-listing lists only `preferred_` and `fresh_repo`. `second_` disappears from the
// candidates, and the new list is saved, since a second manager sees the same order.
TEST_F(DownloadTest, TheForcedReListingBringsANewCandidate) {
    const std::string fresh_repo = account(2) + "/opus-mt-en-de-ct2-int8";
    hub_.add_listed_model(preferred_);
    publish(fresh_repo);
    ModelManager manager;
    const std::string path = manager.download_model("opus-auto", "", "en", "de");
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), repo_dir(fresh_repo));
    EXPECT_EQ(manager.opus_auto_repo_candidates("en", "de"),
              (std::vector<std::string>{preferred_, fresh_repo}));
    EXPECT_EQ(ModelManager().opus_auto_repo_candidates("en", "de"),
              (std::vector<std::string>{preferred_, fresh_repo}));
}

// `preferred_` downloads without config.json, so it fails the completeness check. Its folder stays
// on disk while `second_` is used instead.
TEST_F(DownloadTest, AnIncompleteDownloadIsNotedAndKept) {
    auto no_config = minimal_model_files();
    no_config.erase("config.json");
    const std::string commit = publish(preferred_, no_config);
    publish(second_);
    ModelManager manager;
    EXPECT_EQ(fs::path(manager.download_model("opus-auto", "", "en", "de")).parent_path().parent_path(),
              repo_dir(second_));
    EXPECT_TRUE(fs::exists(repo_dir(preferred_) / "snapshots" / commit / "model.bin"));

    // Naming `preferred_` as the repository of the M2M100 catalog model reaches the same
    // completeness check, but gives a message without the OPUS tail.
    EXPECT_EQ(message_of([&] { manager.download_model("m2m100-418m-ctranslate2", preferred_); }),
              "Downloaded model is incomplete or not a usable CTranslate2 folder: " + preferred_ +
                  ". Select a multilingual model like M2M100, or add a custom local model.");
}

// A 500 reply counts as a per-candidate failure like "not found". The note carries the status and
// the revision URL, and the next candidate is still tried.
TEST_F(DownloadTest, OtherHttpFailuresAreNotedAndTheNextCandidateTried) {
    publish(preferred_);
    hub_.set_repository_fault(preferred_, HubFault::server_error);
    hub_.add_listed_model(second_);
    ModelManager manager;
    const std::string message = message_of([&] { manager.download_model("opus-auto", "", "en", "de"); });
    const std::string expected_start = "Failed to download model '" + preferred_ +
                                       "': 500 Server Error for url: " + hub_.endpoint() + "/api/models/" +
                                       preferred_ + "/revision/main";
    EXPECT_EQ(message.substr(0, expected_start.size()), expected_start) << message;
    EXPECT_NE(message.find(" | Model repository not found: " + second_ + OPUS_TAIL), std::string::npos)
        << message;
}

// A stalled transfer, as opposed to a failed HTTP reply, ends the whole download. The partly
// written folder is removed, `second_` is never asked for and the accounts are not re-listed.
TEST_F(DownloadTest, ANetworkFailureRemovesTheNewFolderAndStopsAtOnce) {
    publish(preferred_);
    publish(second_);
    hub_.set_file_fault(preferred_, "model.bin", HubFault::stall);
    ModelManager manager;
    manager.set_model_hub(impatient_client());
    const std::string message = message_of([&] { manager.download_model("opus-auto", "", "en", "de"); });
    // With a stall timeout of one second, the expected message reports one second without data.
    EXPECT_NE(message.find("sent no data for 1 seconds"), std::string::npos) << message;
    EXPECT_EQ(message.find("Model repository"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(repo_dir(preferred_)));
    EXPECT_EQ(requests_naming(second_), 0u);
    EXPECT_EQ(requests_naming("/api/models?"), 0u);  // no re-listing
}

TEST_F(DownloadTest, AFailedAttemptNeverDeletesAFolderWithAUsableSnapshot) {
    // Only the re-listing names this repository, so it is tried although it is on disk.
    const std::string on_disk = account(2) + "/opus-mt-en-de-ct2-int8";
    const fs::path kept = library_snapshot(on_disk);
    hub_.add_listed_model(on_disk);
    publish(on_disk);
    hub_.set_file_fault(on_disk, "config.json", HubFault::stall);
    ModelManager manager;
    manager.set_model_hub(impatient_client());
    EXPECT_NE(message_of([&] { manager.download_model("opus-auto", "", "en", "de"); }).find("sent no data"),
              std::string::npos);
    // The stall removes only a folder the attempt created. A snapshot that was already present
    // survives.
    EXPECT_TRUE(fs::exists(kept / "model.bin"));
}

TEST_F(DownloadTest, ACatalogModelDownloadsItsOwnRepository) {
    const std::string repo =
        std::string(tolvane::build_config::M2M100_CATALOG_ACCOUNT) + "/m2m100-418M-ctranslate2";
    const std::string commit = publish(repo, minimal_model_files("m2m_100"));
    ModelManager manager;
    EXPECT_EQ(fs::path(manager.download_model("m2m100-418m-ctranslate2")),
              repo_dir(repo) / "snapshots" / commit);
    // A catalog model has its own single repository, so exactly one revision lookup is made and no
    // listing.
    EXPECT_EQ(requests_naming("/revision/"), 1u);
    // The cache is dropped so the status is computed again from disk rather than from before the
    // download.
    manager.invalidate_catalog_cache();
    EXPECT_EQ(manager.catalog_model_status("m2m100-418m-ctranslate2"), "Ready");
    // The count stays at 3: a built-in catalog repository does not become an extra discovered
    // entry.
    EXPECT_EQ(manager.catalog_names().size(), 3u);  // a built-in repository is no discovered entry
}

TEST_F(DownloadTest, FailuresBeforeAnyDownload) {
    ModelManager manager;
    const fs::path local = tolvane::testing::write_model_folder(data_.path() / "mine", minimal_model_files());
    // A registered custom model is already local, so `download_model` refuses it before any
    // network use.
    manager.add_custom_model(local.string());
    EXPECT_EQ(message_of([&] { manager.download_model("custom-mine"); }),
              "Selected model is already available locally and does not need downloading: custom-mine");
    EXPECT_EQ(message_of([&] { manager.download_model("opus-auto", "", "en", "ko"); }),
              "No repository candidates available for model: opus-auto");
    // A blank given repository counts as none. With the same language on both sides, opus-auto has
    // no candidates.
    EXPECT_EQ(message_of([&] { manager.download_model("opus-auto", " ", "en", "en"); }),
              "No repository candidates available for model: opus-auto");
    EXPECT_EQ(message_of([&] { manager.download_model("unknown-model"); }),
              "No repository configured for catalog model: unknown-model");
    // None of the four refusals above touched the hub.
    EXPECT_EQ(hub_.request_count(), 0u);

    ModelManager without_hub;
    // With no hub client, the message starts with a fixed sentence and names the running
    // executable. /proc/self/exe only exists on Linux.
    without_hub.set_model_hub(nullptr);
    const std::string message = message_of([&] { without_hub.download_model("opus-auto", "", "en", "de"); });
    EXPECT_EQ(message.rfind("Model downloads need the model-hub client", 0), 0u) << message;
    EXPECT_NE(message.find(fs::read_symlink("/proc/self/exe").string()), std::string::npos) << message;
}

TEST_F(DownloadTest, AGivenRepositoryIsTheOnlyCandidateAndIsNotReListed) {
    ModelManager manager;
    // The given repository is trimmed, and it is the only candidate. Its failure still gets the
    // OPUS tail, but no re-listing follows.
    EXPECT_EQ(message_of([&] { manager.download_model("opus-auto", " owner/absent ", "en", "de"); }),
              "Model repository not found: owner/absent" + OPUS_TAIL);
    EXPECT_EQ(requests_naming("/api/models?"), 0u);
}

}  // namespace
