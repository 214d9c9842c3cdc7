#include "platform/hub/hub_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/hub/hub_cache.h"
#include "support/data_dir.h"
#include "support/fake_hub.h"

namespace fs = std::filesystem;
using tolvane::platform::hub::HubClient;
using tolvane::platform::hub::HubClientOptions;
using tolvane::platform::hub::HubError;
using tolvane::platform::hub::HubHttpError;
using tolvane::platform::hub::RepositoryNotFoundError;
using tolvane::testing::FakeHub;
using tolvane::testing::FakeRepository;
using tolvane::testing::HubFault;
using tolvane::testing::make_temp_folder;
using tolvane::testing::read_file;

namespace {

class HubClientTest : public ::testing::Test {
protected:
    void SetUp() override { cache_ = make_temp_folder("tolvane-hub-cache-"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(cache_, ec);
    }

    // Each call makes a fresh client on the fake hub's endpoint. The stall timeout defaults to 60
    // seconds, so only tests that pass 1 can trip it.
    HubClient client(int stall_seconds = 60) {
        HubClientOptions options;
        options.endpoint = hub_.endpoint();
        options.limits.stall_timeout = std::chrono::seconds(stall_seconds);
        options.limits.connect_timeout = std::chrono::seconds(5);
        return HubClient(options);
    }

    fs::path repo_dir(const std::string& repo_id) const {
        return cache_ / tolvane::platform::hub::detail::repo_folder_name(repo_id);
    }

    // Counts only file downloads, whose request lines contain "/resolve/", leaving listing and
    // revision requests out.
    static std::size_t file_requests(const FakeHub& hub) {
        std::size_t count = 0;
        for (const auto& line : hub.requests()) count += line.find("/resolve/") != std::string::npos;
        return count;
    }

    FakeHub hub_;
    fs::path cache_;
};

// Of the six listed ids, four belong to acct and start with "opus-mt-" when case is ignored, in
// listing order. Two per page makes two requests, so the client must not ask for a third page.
TEST_F(HubClientTest, ListingFollowsEveryPageAndKeepsOnlyTheAccountsMatchingModels) {
    for (const char* id : {"acct/opus-mt-en-de-ctranslate2", "acct/opus-mt-de-en-ctranslate2",
                           "acct/unrelated-model", "acct/OPUS-MT-fr-en-ct2-int8",
                           "acct/opus-mt-en-ja-ctranslate2", "other/opus-mt-en-fr-ctranslate2"}) {
        hub_.add_listed_model(id);
    }
    hub_.set_page_size(2);
    const auto ids = client().list_models("acct", "opus-mt-");
    EXPECT_EQ(ids,
              (std::vector<std::string>{"acct/opus-mt-en-de-ctranslate2", "acct/opus-mt-de-en-ctranslate2",
                                        "acct/OPUS-MT-fr-en-ct2-int8", "acct/opus-mt-en-ja-ctranslate2"}));
    EXPECT_EQ(hub_.request_count(), 2u);  // four matches, two per page
}

// Five matching models at two per page need three pages. Whether the fault is unreadable JSON or a
// server error, the whole call throws rather than returning a partial list.
TEST_F(HubClientTest, ListingFailsWholeWhenALaterPageIsBroken) {
    for (int i = 0; i < 5; ++i)
        hub_.add_listed_model("acct/opus-mt-en-x" + std::string(1, char('a' + i)) + "-ctranslate2");
    hub_.set_page_size(2);
    hub_.set_listing_fault("acct", HubFault::broken_json);
    EXPECT_THROW(client().list_models("acct", "opus-mt-"), HubError);
    hub_.set_listing_fault("acct", HubFault::server_error);
    EXPECT_THROW(client().list_models("acct", "opus-mt-"), HubHttpError);
}

// The trailing slash in HF_ENDPOINT is dropped from the endpoint. With the variable unset, the
// client falls back to the public hub address.
TEST_F(HubClientTest, EndpointComesFromHfEndpointWhenNotFixed) {
    hub_.add_listed_model("acct/opus-mt-en-de-ctranslate2");
    tolvane::testing::ScopedEnvironmentVariable endpoint("HF_ENDPOINT", hub_.endpoint() + "/");
    HubClient from_environment;
    EXPECT_EQ(from_environment.endpoint(), hub_.endpoint());
    EXPECT_EQ(from_environment.list_models("acct", "opus-mt-").size(), 1u);
    tolvane::testing::ScopedEnvironmentVariable unset("HF_ENDPOINT", std::nullopt);
    EXPECT_EQ(HubClient().endpoint(), "https://huggingface.co");
}

// Each way of naming blobs: LFS files behind a redirect (sha256 from the listing), plain files
// (git blob id from the listing), and a hub that names nothing (headers only, or no etag at all).
struct LayoutCase {
    const char* name;
    bool redirect;
    bool list_blob_ids;
    bool send_etag_headers;
};

// Reuses HubClientTest's hub and cache for each LayoutCase supplied by the instantiation below.
class HubSnapshotLayoutTest : public HubClientTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(HubSnapshotLayoutTest, FilesArriveByteIdenticalInTheHubCacheLayout) {
    const LayoutCase& layout = GetParam();
    FakeRepository repository;
    repository.files = tolvane::testing::minimal_model_files();
    repository.files["nested/deeper/notes.txt"] = "nested file\n";
    // The explicit length keeps the leading NUL, which a plain C string would cut off.
    repository.files["binary.dat"] = std::string("\0\x01\x02\xfe\xff", 5);
    repository.redirect_downloads = layout.redirect;
    repository.list_blob_ids = layout.list_blob_ids;
    repository.send_etag_headers = layout.send_etag_headers;
    const std::string commit = hub_.add_repository("owner/model-x", repository);

    // The returned path is the snapshot folder for the commit that the fake hub reported when the
    // repository was added.
    const std::string snapshot = client().snapshot_download("owner/model-x", cache_.string());

    const fs::path repo = repo_dir("owner/model-x");
    EXPECT_EQ(fs::path(snapshot), repo / "snapshots" / commit);
    EXPECT_EQ(read_file(repo / "refs" / "main"), commit);
    for (const auto& [path, bytes] : repository.files) {
        const fs::path entry = fs::path(snapshot) / path;
        // Every snapshot entry, nested ones included, must be a link that is relative and resolves
        // into the repository's blobs folder.
        ASSERT_TRUE(fs::is_symlink(entry)) << path;
        const fs::path link = fs::read_symlink(entry);
        EXPECT_TRUE(link.is_relative()) << link;
        EXPECT_EQ(fs::canonical(entry).parent_path(), fs::canonical(repo / "blobs")) << path;
        EXPECT_EQ(read_file(entry), bytes) << path;
    }
    // Blob files have bare names, so any extension marks something left over from the download.
    for (const auto& blob : fs::directory_iterator(repo / "blobs")) {
        EXPECT_EQ(blob.path().extension(), "") << "leftover " << blob.path();
    }
}

// The lambda names each instantiated test after its case, for example
// BlobNaming/HubSnapshotLayoutTest.FilesArriveByteIdenticalInTheHubCacheLayout/no_etags.
INSTANTIATE_TEST_SUITE_P(BlobNaming, HubSnapshotLayoutTest,
                         ::testing::Values(LayoutCase{"lfs_redirect", true, true, true},
                                           LayoutCase{"plain_files", false, true, true},
                                           LayoutCase{"etag_headers_only", true, false, true},
                                           LayoutCase{"no_etags", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubClientTest, BlobsAreNamedByTheHubsEtags) {
    FakeRepository repository;
    repository.files = {{"config.json", "{}"}, {"model.bin", "weights"}};
    // Without a redirect, the files count as plain ones, whose blob name comes from the git blob
    // id.
    repository.redirect_downloads = false;
    hub_.add_repository("owner/plain", repository);
    client().snapshot_download("owner/plain", cache_.string());
    // git's blob id of "{}": the name other Hub tools give this file.
    EXPECT_TRUE(fs::exists(repo_dir("owner/plain") / "blobs" / "9e26dfeeb6e641a33dae4961196235bdb965b21b"));
}

TEST_F(HubClientTest, ASecondDownloadOfTheSameCommitFetchesNoFile) {
    FakeRepository repository;
    repository.files = tolvane::testing::minimal_model_files();
    hub_.add_repository("owner/model-x", repository);
    client().snapshot_download("owner/model-x", cache_.string());
    // Clearing the log means only the second download's requests are counted.
    hub_.clear_requests();
    client().snapshot_download("owner/model-x", cache_.string());
    EXPECT_EQ(file_requests(hub_), 0u);
    EXPECT_EQ(hub_.request_count(), 1u);  // the revision information only
}

// A missing repository raises RepositoryNotFoundError. A server error raises HubHttpError carrying
// its status. An unreadable answer raises a HubError that is neither of these.
TEST_F(HubClientTest, FailuresComeInThreeKinds) {
    FakeRepository repository;
    repository.files = tolvane::testing::minimal_model_files();
    hub_.add_repository("owner/broken", repository);
    const std::string commit = hub_.add_repository("owner/file-error", repository);
    hub_.set_repository_fault("owner/broken", HubFault::server_error);
    hub_.set_file_fault("owner/file-error", "model.bin", HubFault::server_error);

    EXPECT_THROW(client().snapshot_download("owner/missing", cache_.string()), RepositoryNotFoundError);
    // The RepositoryNotFoundError clause comes first, so a 500 answer reported as a missing
    // repository fails the test instead of passing.
    try {
        client().snapshot_download("owner/broken", cache_.string());
        FAIL() << "no failure";
    } catch (const RepositoryNotFoundError&) {
        FAIL() << "a server error is not a missing repository";
    } catch (const HubHttpError& error) {
        EXPECT_EQ(error.status(), 500);
        EXPECT_NE(std::string(error.what()).find("500"), std::string::npos);
    }
    EXPECT_THROW(client().snapshot_download("owner/file-error", cache_.string()), HubHttpError);
    // A failing file download leaves the snapshot folder existing but without any entry.
    EXPECT_TRUE(fs::is_empty(repo_dir("owner/file-error") / "snapshots" / commit));

    hub_.set_repository_fault("owner/broken", HubFault::broken_json);
    try {
        client().snapshot_download("owner/broken", cache_.string());
        FAIL() << "no failure";
    } catch (const HubHttpError&) {
        FAIL() << "an unreadable answer is not an HTTP failure";
    } catch (const HubError&) {
    }
    // A malformed repository id fails as a HubError.
    EXPECT_THROW(client().snapshot_download("not a repo id", cache_.string()), HubError);
}

TEST_F(HubClientTest, AnUnreachableHubIsNeitherMissingRepositoryNorHttpFailure) {
    std::string endpoint;
    {
        FakeHub gone;
        endpoint = gone.endpoint();
    }
    HubClientOptions options;
    options.endpoint = endpoint;
    HubClient unreachable(options);
    try {
        unreachable.snapshot_download("owner/model", cache_.string());
        FAIL() << "no failure";
    } catch (const HubHttpError&) {
        FAIL() << "no HTTP answer was received";
    } catch (const HubError& error) {
        // The message must name the endpoint that could not be reached.
        EXPECT_NE(std::string(error.what()).find(endpoint), std::string::npos) << error.what();
    }
}

TEST_F(HubClientTest, AStalledFileEndsTheDownloadAndLeavesNothingThatLooksComplete) {
    FakeRepository repository;
    repository.files = tolvane::testing::minimal_model_files();
    const std::string commit = hub_.add_repository("owner/slow", repository);
    hub_.set_file_fault("owner/slow", "shared_vocabulary.json", HubFault::stall);
    try {
        // A one-second stall timeout makes the stalled vocabulary file end the download quickly,
        // and the message reports that figure.
        client(1).snapshot_download("owner/slow", cache_.string());
        FAIL() << "no failure";
    } catch (const HubHttpError&) {
        FAIL() << "a stall is not an HTTP failure";
    } catch (const HubError& error) {
        EXPECT_NE(std::string(error.what()).find("sent no data for 1 seconds"), std::string::npos)
            << error.what();
    }
    const fs::path snapshot = repo_dir("owner/slow") / "snapshots" / commit;
    EXPECT_TRUE(fs::is_empty(snapshot));  // entries appear only once every file is complete
    for (const auto& blob : fs::directory_iterator(repo_dir("owner/slow") / "blobs")) {
        EXPECT_EQ(blob.path().extension(), "") << "leftover " << blob.path();
    }
}

TEST_F(HubClientTest, AStalledListingEndsWithAClearMessage) {
    hub_.set_listing_fault("acct", HubFault::stall);
    try {
        client(1).list_models("acct", "opus-mt-");
        FAIL() << "no failure";
    } catch (const HubError& error) {
        EXPECT_NE(std::string(error.what()).find("sent no data"), std::string::npos) << error.what();
    }
}

TEST_F(HubClientTest, AStopFromAnotherThreadEndsAListingThatGetsNoAnswer) {
    hub_.set_listing_fault("acct", HubFault::no_answer);
    HubClientOptions options;
    options.endpoint = hub_.endpoint();
    // With the stop flag set after 200 ms, the listing must end well before this timeout.
    options.limits.stall_timeout = std::chrono::seconds(600);  // only the stop can end it
    auto stop = std::make_shared<std::atomic<bool>>(false);
    options.stop = stop;
    HubClient stoppable(options);
    // The stop flag is shared with the client, so setting it from this thread is what ends the
    // listing.
    std::thread stopper([stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        *stop = true;
    });
    try {
        stoppable.list_models("acct", "opus-mt-");
        ADD_FAILURE() << "no failure";
    } catch (const HubHttpError&) {
        ADD_FAILURE() << "no HTTP answer was received";
    } catch (const HubError& error) {
        EXPECT_NE(std::string(error.what()).find("was stopped"), std::string::npos) << error.what();
    }
    // The thread must be joined before it is destroyed, or std::thread calls std::terminate.
    stopper.join();
}

TEST_F(HubClientTest, AHostileListingIsRefusedBeforeAnythingIsWritten) {
    const fs::path outside = cache_ / "outside";
    // Each path tries to leave the snapshot: by parent steps, by an absolute name, or by backslash
    // separators.
    for (const char* hostile :
         {"../evil.txt", "../../outside/evil.txt", "/etc/evil", "a/../../evil", "a\\..\\evil"}) {
        FakeRepository repository;
        repository.files = tolvane::testing::minimal_model_files();
        // The extra paths appear only in the repository's listing.
        repository.extra_listed_paths = {hostile};
        hub_.add_repository("owner/hostile", repository);
        EXPECT_THROW(client().snapshot_download("owner/hostile", cache_.string()), HubError) << hostile;
        // Refusal comes before anything is created: no repository folder appears and, as checked
        // below, no file is requested.
        EXPECT_FALSE(fs::exists(repo_dir("owner/hostile"))) << hostile;
    }
    EXPECT_FALSE(fs::exists(cache_ / "evil.txt"));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(file_requests(hub_), 0u);
}

TEST_F(HubClientTest, ALinkPlantedInTheSnapshotCannotCarryFilesOut) {
    FakeRepository repository;
    repository.files = tolvane::testing::minimal_model_files();
    repository.files["sub/file.txt"] = "inside";
    const std::string commit = hub_.add_repository("owner/planted", repository);
    const fs::path outside = make_temp_folder("tolvane-outside-");
    const fs::path snapshot = repo_dir("owner/planted") / "snapshots" / commit;
    fs::create_directories(snapshot);
    // A link to a folder outside the cache is placed where the repository's sub folder belongs,
    // before any download.
    fs::create_directory_symlink(outside, snapshot / "sub");

    EXPECT_THROW(client().snapshot_download("owner/planted", cache_.string()), HubError);
    // The download must refuse rather than write sub/file.txt through the link.
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove_all(outside);
}

TEST(HubCachePaths, OnlyRelativeNamesInsideTheSnapshotAreSafe) {
    using tolvane::platform::hub::detail::is_safe_relative_path;
    // A double dot is allowed inside a name, as in "..hidden" or "x..y". Only a whole ".."
    // component is refused.
    for (const char* safe : {"model.bin", "a/b/c.json", "..hidden", "a/.config", "x..y"}) {
        EXPECT_TRUE(is_safe_relative_path(safe)) << safe;
    }
    // Also refused are empty names, absolute paths, "." components, empty components, a trailing
    // slash and backslashes.
    for (const char* unsafe : {"", "/abs", "..", "../x", "a/../b", "a/..", "./a", "a//b", "a/", "a\\b"}) {
        EXPECT_FALSE(is_safe_relative_path(unsafe)) << unsafe;
    }
    // The length of 3 keeps the embedded NUL, which must make the name unsafe.
    EXPECT_FALSE(is_safe_relative_path(std::string("a\0b", 3)));
}

TEST(HubCachePaths, RepositoryIdsFollowTheHubsForm) {
    using tolvane::platform::hub::detail::is_valid_repo_id;
    for (const char* valid : {"gpt2", "owner/name", "Owner-1/name.v2_x"})
        EXPECT_TRUE(is_valid_repo_id(valid)) << valid;
    for (const char* invalid :
         {"", "a/b/c", "../x", "a/..", "a--b/c", "a/b..c", "/a", "a/", "a b/c", ".a/b"}) {
        EXPECT_FALSE(is_valid_repo_id(invalid)) << invalid;
    }
}

}  // namespace
