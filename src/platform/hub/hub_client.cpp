/*
 * Implements HubClient: requests carry the client's limits, user agent and stop flag; list_models
 * pages through an account listing, and snapshot_download fills the hub cache. snapshot_download
 * reads the revision answer first, then for each listed file reuses a known blob or streams the
 * file through a PartialFile into blobs, hashing with SHA-256 only when the listing gave no etag.
 * Snapshot entries and refs/main are written only after every blob is committed. Non-2xx answers
 * become HubHttpError or RepositoryNotFoundError, carrying the hub's X-Error-Message when present.
 */
#include "platform/hub/hub_client.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "platform/hub/hub_answers.h"
#include "platform/hub/hub_cache.h"
#include "platform/hub/partial_file.h"

namespace fs = std::filesystem;

namespace tolvane::platform::hub {
namespace {

using detail::HttpRequest;
using detail::HttpResult;
using detail::RemoteFile;
using detail::RepoRevision;

// Caps each JSON answer read into memory and the pages one listing may take.
constexpr std::size_t MAX_JSON_BYTES = 64 * 1024 * 1024;
constexpr int MAX_LISTING_PAGES = 1000;

// ---- HTTP failures --------------------------------------------------------------------------

std::string http_failure_text(const HttpResult& result) {
    const long status = result.status();
    // 503 gives "503 Server Error for url: …", 404 "Client Error", and a 3xx left unfollowed
    // "Unexpected Status".
    std::string text = std::to_string(status) +
                       (status >= 500   ? " Server Error"
                        : status >= 400 ? " Client Error"
                                        : " Unexpected Status") +
                       " for url: " + result.url;
    if (auto message = result.last().header("x-error-message"); message && !message->empty()) {
        text += " (" + *message + ")";
    }
    return text;
}

[[noreturn]] void throw_http_failure(const HttpResult& result) {
    throw HubHttpError(http_failure_text(result), result.status());
}

// The hub answers a repository it cannot show with 404, or 401 to anonymous callers, and names
// the case in X-Error-Code; a missing revision or file is an ordinary HTTP failure.
[[noreturn]] void throw_repository_failure(const HttpResult& result) {
    const std::string code = result.last().header("x-error-code").value_or("");
    const long status = result.status();
    // RepoNotFound at any status, a 404 without a revision or entry code, and every 401 count as a
    // missing repository; a 404 with RevisionNotFound stays an HTTP error.
    const bool missing = code == "RepoNotFound" ||
                         (status == 404 && code != "RevisionNotFound" && code != "EntryNotFound") ||
                         status == 401;
    if (missing) {
        throw RepositoryNotFoundError("Repository Not Found for url: " + result.url, status);
    }
    throw_http_failure(result);
}

// ---- file download --------------------------------------------------------------------------

// What the blob is called: the listing's etag, else the one the hub sent with the file
// (X-Linked-Etag on a redirect to storage), else the SHA-256 of the content.
std::string blob_name_after_download(const RemoteFile& file, const HttpResult& result,
                                     const std::string& content_sha256) {
    // Headers come from the first hop, the hub's own answer before any redirect to storage; an
    // unsafe value is skipped, leaving the content hash.
    if (!file.etag.empty()) return file.etag;
    for (const char* header : {"x-linked-etag", "etag"}) {
        const auto value = result.first().header(header);
        if (!value) continue;
        std::string etag = detail::normalize_etag(*value);
        if (detail::is_safe_name(etag)) return etag;
    }
    return content_sha256;
}

}  // namespace

std::string hub_endpoint_from_environment() {
    const char* value = std::getenv("HF_ENDPOINT");
    std::string endpoint = value ? value : "";
    const auto last = endpoint.find_last_not_of(" \t/");
    endpoint = last == std::string::npos ? std::string() : endpoint.substr(0, last + 1);
    const auto first = endpoint.find_first_not_of(" \t");
    endpoint = first == std::string::npos ? std::string() : endpoint.substr(first);
    return endpoint.empty() ? std::string(PUBLIC_HUB_ENDPOINT) : endpoint;
}

HubClient::HubClient(HubClientOptions options) : options_(std::move(options)) {}

HttpRequest HubClient::request(const std::string& url, bool accept_compressed) const {
    // Fills url, limits, user_agent and accept_compressed in field order; service keeps its
    // default. The stop pointer is borrowed from the shared_ptr options_ holds, so it lives as
    // long as the client.
    HttpRequest request{url, options_.limits, options_.user_agent, accept_compressed};
    request.stop = options_.stop.get();
    return request;
}

std::string HubClient::endpoint() const {
    // Reads the environment on each call; an explicit endpoint only loses trailing slashes, so
    // "/api/…" joins without "//".
    if (options_.endpoint.empty()) return hub_endpoint_from_environment();
    std::string endpoint = options_.endpoint;
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    return endpoint;
}

std::vector<std::string> HubClient::list_models(std::string_view author, std::string_view search) {
    const std::string base = endpoint();
    std::string url =
        base + "/api/models?author=" + detail::url_escape(author) + "&search=" + detail::url_escape(search);
    std::vector<std::string> ids;
    std::set<std::string> visited;
    while (!url.empty()) {
        // Checked before each fetch: a next link leading back to a visited page, or the thousandth
        // page, ends the listing with an error.
        if (visited.size() >= MAX_LISTING_PAGES || !visited.insert(url).second) {
            throw HubError("The model hub's listing does not come to an end: " + url);
        }
        std::string body;
        const HttpResult result = detail::http_get_text(request(url, true), body, MAX_JSON_BYTES);
        if (!result.succeeded()) throw_http_failure(result);
        detail::append_listed_ids(body, url, ids);
        // Empty when the last answer has no next link, which ends the loop.
        url = detail::next_page_url(result.last().header("link"), base);
    }
    return ids;
}

std::string HubClient::snapshot_download(std::string_view repo_id_view, const std::string& cache_dir) {
    const std::string repo_id(repo_id_view);
    // The id goes into addresses and folder names unescaped, so it is checked before any use.
    if (!detail::is_valid_repo_id(repo_id)) {
        throw HubError("Not a valid model repository id: " + repo_id);
    }
    const std::string base = endpoint();

    const std::string info_url =
        base + "/api/models/" + repo_id + "/revision/" + std::string(DEFAULT_REVISION) + "?blobs=true";
    std::string body;
    const HttpResult info = detail::http_get_text(request(info_url, true), body, MAX_JSON_BYTES);
    if (!info.succeeded()) throw_repository_failure(info);
    // Parsing and path checks finish before any folder is created.
    const RepoRevision revision = detail::parse_revision(body, info_url, repo_id);

    const fs::path repo_dir = fs::path(cache_dir) / detail::repo_folder_name(repo_id);
    const fs::path blobs_dir = repo_dir / "blobs";
    const fs::path snapshot_dir = repo_dir / "snapshots" / revision.commit;
    fs::create_directories(blobs_dir);
    fs::create_directories(snapshot_dir);
    fs::create_directories(repo_dir / "refs");

    // Snapshot entries appear only once every blob is complete, so a snapshot folder never
    // holds part of a revision that was cut short.
    std::vector<std::pair<std::string, fs::path>> ready;
    for (const RemoteFile& file : revision.files) {
        // exists follows links, so an entry whose blob is gone is fetched again.
        if (fs::exists(snapshot_dir / file.path)) continue;
        if (!file.etag.empty() && fs::exists(blobs_dir / file.etag)) {
            ready.emplace_back(file.path, blobs_dir / file.etag);
            continue;
        }
        const std::string file_url =
            base + "/" + repo_id + "/resolve/" + revision.commit + "/" + detail::url_escape(file.path, true);
        // The content hash is computed only when it may become the blob name.
        detail::PartialFile download(blobs_dir, file.etag.empty() ? EVP_sha256() : nullptr);
        const HttpResult result = detail::http_get(request(file_url, false),
                                                   [&](std::string_view chunk) { download.write(chunk); });
        if (!result.succeeded()) {
            // A failed file request counts as a missing repository only on RepoNotFound, so a
            // missing file stays an HTTP error.
            if (result.last().header("x-error-code").value_or("") == "RepoNotFound") {
                throw_repository_failure(result);
            }
            throw_http_failure(result);
        }
        // The name can depend on the answer's headers or the hash, so it is known only after the
        // body is complete.
        const fs::path blob = blobs_dir / blob_name_after_download(file, result, download.digest_hex());
        download.commit(blob, detail::PartialFile::Existing::keep);
        ready.emplace_back(file.path, blob);
    }
    // Entries are placed in listing order, only after every blob above is committed.
    for (const auto& [path, blob] : ready) detail::place_snapshot_file(snapshot_dir, path, blob);
    // Written last, atomically, pointing the default revision at this commit.
    detail::write_text_file_atomically(repo_dir / "refs" / std::string(DEFAULT_REVISION), revision.commit);
    return snapshot_dir.string();
}

std::shared_ptr<ModelHub> load_model_hub(std::shared_ptr<const std::atomic<bool>> stop) {
    // Returns null when libcurl could not be initialised, so callers must check before use.
    if (!detail::transfer_library_available()) return nullptr;
    HubClientOptions options;
    options.stop = std::move(stop);
    return std::make_shared<HubClient>(std::move(options));
}

}  // namespace tolvane::platform::hub
