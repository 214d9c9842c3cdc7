#pragma once
// The narrow view of the Hugging Face model hub that the model library needs: list one account's
// models and bring one repository snapshot into a local hub cache folder.
//
// Ownership and threads: implementations keep no mutable state between calls, so one object may
// be shared by managers and used from the GUI thread and a worker thread at the same time. Every
// call blocks until the hub has answered or a transfer limit ended it.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::platform::hub {

// Any failure of the hub client that is neither of the two kinds below: the network cannot be
// reached, a transfer stalled, an answer that makes no sense, an unsafe file name, a full disk.
class HubError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An HTTP request that the server answered with an error status.
class HubHttpError : public HubError {
public:
    HubHttpError(const std::string& message, long status) : HubError(message), status_(status) {}
    [[nodiscard]] long status() const noexcept { return status_; }

private:
    long status_;
};

// The hub says the repository does not exist (or is not visible without credentials).
class RepositoryNotFoundError : public HubHttpError {
public:
    RepositoryNotFoundError(const std::string& message, long status) : HubHttpError(message, status) {}
};

class ModelHub {
public:
    virtual ~ModelHub() = default;

    // The ids ("owner/name") of the account's models whose names contain the search text, every
    // page of the listing. Fails as a whole: a broken page yields no partial list.
    virtual std::vector<std::string> list_models(std::string_view author, std::string_view search) = 0;

    // Every file of the repository's default revision, placed in the hub cache layout below
    // cache_dir ("models--owner--name" with blobs/, snapshots/<commit>/ and refs/main).
    // Returns the snapshot folder. Files already present for that commit are not fetched again.
    virtual std::string snapshot_download(std::string_view repo_id, const std::string& cache_dir) = 0;
};

// The client on libcurl, talking to HF_ENDPOINT or the public hub; nullptr when the transfer
// library cannot be initialised. Setting `stop` ends its transfers within about a second.
std::shared_ptr<ModelHub> load_model_hub(std::shared_ptr<const std::atomic<bool>> stop = nullptr);

}  // namespace tolvane::platform::hub
