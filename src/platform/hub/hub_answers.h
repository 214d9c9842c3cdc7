#pragma once
// The readers of what the model hub answers: a page of an account listing, the Link header that
// leads to the next page, and a revision's file list. The hub is outside input: every reader
// checks what it takes and refuses the answer with a HubError naming the address.

#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform::hub::detail {

struct RemoteFile {
    std::string path;
    std::string etag;  // from the listing; empty when the hub did not say
};

struct RepoRevision {
    std::string commit;
    std::vector<RemoteFile> files;
};

// The address of the next page from a Link header, or empty on the last page.
std::string next_page_url(const std::optional<std::string>& link, const std::string& endpoint);

// Adds the repository ids of one listing page (a JSON array of objects with "id" or "modelId").
void append_listed_ids(const std::string& body, const std::string& url, std::vector<std::string>& ids);

// The commit and the files of a revision answer. Refuses the whole answer when one name could
// leave the snapshot folder, or when a file name is also used as a folder name, before anything
// is written.
RepoRevision parse_revision(const std::string& body, const std::string& url, const std::string& repo_id);

}  // namespace tolvane::platform::hub::detail
