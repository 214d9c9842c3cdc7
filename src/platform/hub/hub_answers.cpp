/*
 * Reads the hub's JSON answers with nlohmann::json in its non-throwing mode, so bad JSON and a
 * wrong shape both become a HubError naming the address. Listing pages add repository ids to the
 * caller's vector, and next_page_url follows the Link header's rel="next" entry, resolving a
 * path-only address against the endpoint's origin. A revision answer yields the commit and a file
 * list without duplicates, whose etags and paths are checked against the cache's name rules before
 * the list is returned.
 */
#include "platform/hub/hub_answers.h"

#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/hub/hub_cache.h"
#include "platform/hub/model_hub.h"

namespace tolvane::platform::hub::detail {
namespace {

// Keeps the scheme, "://" and the host up to the first "/" after them; a string with no scheme or
// no path is returned whole.
std::string origin_of(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    const auto path_start = url.find('/', scheme_end + 3);
    return path_start == std::string::npos ? url : url.substr(0, path_start);
}

// Prefers the LFS sha256 over blobId; a value failing is_safe_name is passed over, not refused,
// ending in an empty etag when neither fits.
std::string listed_etag(const nlohmann::json& sibling) {
    const auto lfs = sibling.find("lfs");
    if (lfs != sibling.end() && lfs->is_object()) {
        const auto sha = lfs->find("sha256");
        if (sha != lfs->end() && sha->is_string() && is_safe_name(sha->get<std::string>())) {
            return sha->get<std::string>();
        }
    }
    const auto blob = sibling.find("blobId");
    if (blob != sibling.end() && blob->is_string() && is_safe_name(blob->get<std::string>())) {
        return blob->get<std::string>();
    }
    return {};
}

// Collects every path first so a file "a" is caught against "a/b" whichever is listed first; for
// "a/b/c" the prefixes "a" and "a/b" are looked up.
void check_listed_paths(const std::vector<RemoteFile>& files, const std::string& repo_id) {
    std::set<std::string> paths;
    for (const auto& file : files) paths.insert(file.path);
    for (const auto& file : files) {
        if (!is_safe_relative_path(file.path)) {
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

}  // namespace

std::string next_page_url(const std::optional<std::string>& link, const std::string& endpoint) {
    if (!link) return {};
    // Captures the address in angle brackets of the first entry whose parameters carry rel=next,
    // quoted or not, in any case; [^,]* keeps the match inside one comma-separated entry. Static,
    // so it is compiled once.
    static const std::regex NEXT(R"re(<([^>]*)>\s*;[^,]*\brel\s*=\s*"?next"?)re", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(*link, match, NEXT)) return {};
    std::string url = match[1].str();
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return url;
    // Checked before front(), which an empty string must not reach.
    if (url.empty()) return {};
    return origin_of(endpoint) + (url.front() == '/' ? "" : "/") + url;
}

void append_listed_ids(const std::string& body, const std::string& url, std::vector<std::string>& ids) {
    // A parse failure yields a discarded value, which is not an array, so malformed JSON reaches
    // the throw.
    const auto listing = nlohmann::json::parse(body, nullptr, false);
    if (!listing.is_array()) throw HubError("The model hub sent an unreadable model listing: " + url);
    for (const auto& item : listing) {
        // Items that are not objects, or have neither key as a string, are skipped; "id" wins over
        // "modelId".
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
    // The commit becomes a folder name under snapshots, so it must be a single safe component.
    if (!is_safe_name(revision.commit)) {
        throw HubError("Refusing unsafe revision name from the model hub: " + revision.commit);
    }
    std::set<std::string> seen;
    for (const auto& sibling : *siblings) {
        if (!sibling.is_object()) throw unreadable();
        const auto name = sibling.find("rfilename");
        if (name == sibling.end() || !name->is_string()) throw unreadable();
        std::string path = name->get<std::string>();
        // A repeated rfilename keeps the first entry and its etag.
        if (!seen.insert(path).second) continue;
        revision.files.push_back({std::move(path), listed_etag(sibling)});
    }
    // Runs on the whole list before returning, so a bad entry stops the download before any folder
    // is made.
    check_listed_paths(revision.files, repo_id);
    return revision;
}

}  // namespace tolvane::platform::hub::detail
