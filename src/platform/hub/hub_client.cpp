#include "platform/hub/hub_client.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/hub/hub_cache.h"
#include "platform/hub/partial_file.h"

namespace fs = std::filesystem;

namespace tolvane::platform::hub {
namespace {

using detail::HttpRequest;
using detail::HttpResult;

constexpr std::size_t MAX_JSON_BYTES = 64 * 1024 * 1024;
constexpr int MAX_LISTING_PAGES = 1000;

struct RemoteFile {
    std::string path;
    std::string etag;  // from the listing; empty when the hub did not say
};

struct RepoRevision {
    std::string commit;
    std::vector<RemoteFile> files;
};

// ---- HTTP failures --------------------------------------------------------------------------

std::string http_failure_text(const HttpResult& result) {
    const long status = result.status();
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
    const bool missing = code == "RepoNotFound" ||
                         (status == 404 && code != "RevisionNotFound" && code != "EntryNotFound") ||
                         status == 401;
    if (missing) {
        throw RepositoryNotFoundError("Repository Not Found for url: " + result.url, status);
    }
    throw_http_failure(result);
}

// ---- listing --------------------------------------------------------------------------------

std::string origin_of(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    const auto path_start = url.find('/', scheme_end + 3);
    return path_start == std::string::npos ? url : url.substr(0, path_start);
}

// The address of the next page from a Link header, or empty on the last page.
std::string next_page_url(const std::optional<std::string>& link, const std::string& endpoint) {
    if (!link) return {};
    static const std::regex NEXT(R"re(<([^>]*)>\s*;[^,]*\brel\s*=\s*"?next"?)re", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(*link, match, NEXT)) return {};
    std::string url = match[1].str();
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return url;
    if (url.empty()) return {};
    return origin_of(endpoint) + (url.front() == '/' ? "" : "/") + url;
}

void append_listed_ids(const std::string& body, const std::string& url, std::vector<std::string>& ids) {
    const auto listing = nlohmann::json::parse(body, nullptr, false);
    if (!listing.is_array()) throw HubError("The model hub sent an unreadable model listing: " + url);
    for (const auto& item : listing) {
        if (!item.is_object()) continue;
        for (const char* key : {"id", "modelId"}) {
            const auto it = item.find(key);
            if (it != item.end() && it->is_string()) {
                ids.push_back(it->get<std::string>());
                break;
            }
        }
    }
}

// ---- revision information -------------------------------------------------------------------

std::string listed_etag(const nlohmann::json& sibling) {
    const auto lfs = sibling.find("lfs");
    if (lfs != sibling.end() && lfs->is_object()) {
        const auto sha = lfs->find("sha256");
        if (sha != lfs->end() && sha->is_string() && detail::is_safe_name(sha->get<std::string>())) {
            return sha->get<std::string>();
        }
    }
    const auto blob = sibling.find("blobId");
    if (blob != sibling.end() && blob->is_string() && detail::is_safe_name(blob->get<std::string>())) {
        return blob->get<std::string>();
    }
    return {};
}

// Refuses the whole listing when one name could leave the snapshot folder, or when a file name
// is also used as a folder name, before anything is written.
void check_listed_paths(const std::vector<RemoteFile>& files, const std::string& repo_id) {
    std::set<std::string> paths;
    for (const auto& file : files) paths.insert(file.path);
    for (const auto& file : files) {
        if (!detail::is_safe_relative_path(file.path)) {
            throw HubError("Refusing unsafe file name in model repository " + repo_id + ": " + file.path);
        }
        for (auto slash = file.path.find('/'); slash != std::string::npos;
             slash = file.path.find('/', slash + 1)) {
            if (paths.count(file.path.substr(0, slash))) {
                throw HubError("Model repository " + repo_id +
                               " lists a file that is also a folder: " + file.path.substr(0, slash));
            }
        }
    }
}

RepoRevision parse_revision(const std::string& body, const std::string& url, const std::string& repo_id) {
    const auto info = nlohmann::json::parse(body, nullptr, false);
    const auto unreadable = [&] {
        return HubError("The model hub sent unreadable repository information: " + url);
    };
    if (!info.is_object()) throw unreadable();
    const auto sha = info.find("sha");
    const auto siblings = info.find("siblings");
    if (sha == info.end() || !sha->is_string() || siblings == info.end() || !siblings->is_array()) {
        throw unreadable();
    }
    RepoRevision revision;
    revision.commit = sha->get<std::string>();
    if (!detail::is_safe_name(revision.commit)) {
        throw HubError("Refusing unsafe revision name from the model hub: " + revision.commit);
    }
    std::set<std::string> seen;
    for (const auto& sibling : *siblings) {
        if (!sibling.is_object()) throw unreadable();
        const auto name = sibling.find("rfilename");
        if (name == sibling.end() || !name->is_string()) throw unreadable();
        std::string path = name->get<std::string>();
        if (!seen.insert(path).second) continue;
        revision.files.push_back({std::move(path), listed_etag(sibling)});
    }
    check_listed_paths(revision.files, repo_id);
    return revision;
}

// ---- file download --------------------------------------------------------------------------

// What the blob is called: the listing's etag, else the one the hub sent with the file
// (X-Linked-Etag on a redirect to storage), else the SHA-256 of the content.
std::string blob_name_after_download(const RemoteFile& file, const HttpResult& result,
                                     const std::string& content_sha256) {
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

std::string HubClient::endpoint() const {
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
        if (visited.size() >= MAX_LISTING_PAGES || !visited.insert(url).second) {
            throw HubError("The model hub's listing does not come to an end: " + url);
        }
        std::string body;
        const HttpResult result =
            detail::http_get_text({url, options_.limits, options_.user_agent, true}, body, MAX_JSON_BYTES);
        if (!result.succeeded()) throw_http_failure(result);
        append_listed_ids(body, url, ids);
        url = next_page_url(result.last().header("link"), base);
    }
    return ids;
}

std::string HubClient::snapshot_download(std::string_view repo_id_view, const std::string& cache_dir) {
    const std::string repo_id(repo_id_view);
    if (!detail::is_valid_repo_id(repo_id)) {
        throw HubError("Not a valid model repository id: " + repo_id);
    }
    const std::string base = endpoint();

    const std::string info_url =
        base + "/api/models/" + repo_id + "/revision/" + std::string(DEFAULT_REVISION) + "?blobs=true";
    std::string body;
    const HttpResult info =
        detail::http_get_text({info_url, options_.limits, options_.user_agent, true}, body, MAX_JSON_BYTES);
    if (!info.succeeded()) throw_repository_failure(info);
    const RepoRevision revision = parse_revision(body, info_url, repo_id);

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
        if (fs::exists(snapshot_dir / file.path)) continue;
        if (!file.etag.empty() && fs::exists(blobs_dir / file.etag)) {
            ready.emplace_back(file.path, blobs_dir / file.etag);
            continue;
        }
        const std::string file_url =
            base + "/" + repo_id + "/resolve/" + revision.commit + "/" + detail::url_escape(file.path, true);
        detail::PartialFile download(blobs_dir, file.etag.empty() ? EVP_sha256() : nullptr);
        const HttpResult result = detail::http_get({file_url, options_.limits, options_.user_agent, false},
                                                   [&](std::string_view chunk) { download.write(chunk); });
        if (!result.succeeded()) {
            if (result.last().header("x-error-code").value_or("") == "RepoNotFound") {
                throw_repository_failure(result);
            }
            throw_http_failure(result);
        }
        const fs::path blob = blobs_dir / blob_name_after_download(file, result, download.digest_hex());
        download.commit(blob, detail::PartialFile::Existing::keep);
        ready.emplace_back(file.path, blob);
    }
    for (const auto& [path, blob] : ready) detail::place_snapshot_file(snapshot_dir, path, blob);
    detail::write_text_file_atomically(repo_dir / "refs" / std::string(DEFAULT_REVISION), revision.commit);
    return snapshot_dir.string();
}

std::shared_ptr<ModelHub> load_model_hub() {
    if (!detail::transfer_library_available()) return nullptr;
    return std::make_shared<HubClient>();
}

}  // namespace tolvane::platform::hub
