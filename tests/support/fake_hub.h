#pragma once
// A loopback stand-in for the Hugging Face Hub, for tests that list accounts or download model
// repositories. It listens on 127.0.0.1 on a free port from construction to destruction and
// speaks the parts of the Hub API that the hub client uses:
//
//   GET /api/models?author=&search=[&cursor=]        account listing, paged with Link rel="next"
//   GET /api/models/<owner>/<name>/revision/<rev>    commit and file list (blob ids, LFS data)
//   GET /<owner>/<name>/resolve/<rev>/<path>         a file, directly or by 302 to /storage/<sha256>
//
// Point HF_ENDPOINT at endpoint() (ScopedEnvironmentVariable) and the program's own client
// talks to it. Faults make one account, repository or file answer badly. Configure it from the
// test thread; requests are served on the server's own threads.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/model_library.h"

namespace tolvane::testing {

struct FakeRepository {
    ModelFiles files;                             // path in the repository -> bytes
    std::vector<std::string> extra_listed_paths;  // listed in the revision but never served
    bool redirect_downloads = true;               // send bytes from /storage/ behind a 302
    bool list_blob_ids = true;                    // give blobId and LFS data in the file list
    bool send_etag_headers = true;                // ETag / X-Linked-Etag on file answers
    std::string commit;                           // made up when empty
};

enum class HubFault {
    server_error,  // 500 with an X-Error-Message
    broken_json,   // a body that is not JSON (for a paged listing: from the second page on)
    stall,         // headers and perhaps a few bytes, then nothing until the hub stops
    no_answer,     // the request is read, then nothing at all comes back until the hub stops
};

class FakeHub {
public:
    FakeHub();
    ~FakeHub();
    FakeHub(const FakeHub&) = delete;
    FakeHub& operator=(const FakeHub&) = delete;

    // "http://127.0.0.1:<port>"
    [[nodiscard]] std::string endpoint() const;

    // Adds or replaces a repository of the default revision; returns its commit.
    std::string add_repository(const std::string& repo_id, FakeRepository repository);
    // A model that the account listing shows but that has no repository behind it.
    void add_listed_model(const std::string& repo_id);
    // Models per listing page (default 1000).
    void set_page_size(std::size_t size);

    void set_listing_fault(const std::string& author, HubFault fault);
    void set_repository_fault(const std::string& repo_id, HubFault fault);
    void set_file_fault(const std::string& repo_id, const std::string& path, HubFault fault);
    void clear_faults();

    // "GET <path>?<query>" of every request served so far, in order.
    [[nodiscard]] std::vector<std::string> requests() const;
    [[nodiscard]] std::size_t request_count() const;
    void clear_requests();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Sets (or, with nullopt, removes) an environment variable for the object's life.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, std::optional<std::string> value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace tolvane::testing
