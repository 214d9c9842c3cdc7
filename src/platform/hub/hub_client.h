#pragma once
// The model-hub client on libcurl: the Hugging Face Hub's HTTP API for account listings and
// whole-repository snapshots of the default revision, written into the hub cache layout.
//
// Ownership and threads: a client holds only its options; each call opens its own transfers, so
// one client may serve several threads. The endpoint is read from HF_ENDPOINT on every call
// unless the options fix it. No credentials are ever sent and nothing is printed.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hub/http_transfer.h"
#include "platform/hub/model_hub.h"

namespace tolvane::platform::hub {

inline constexpr std::string_view PUBLIC_HUB_ENDPOINT = "https://huggingface.co";
inline constexpr std::string_view DEFAULT_REVISION = "main";

struct HubClientOptions {
    std::string endpoint;  // empty: HF_ENDPOINT when set, else the public hub
    detail::TransferLimits limits;
    std::string user_agent = "Tolvane/1.0";
    // Set from another thread, it ends every transfer of the client within about a second.
    std::shared_ptr<const std::atomic<bool>> stop;
};

// HF_ENDPOINT without trailing slashes when it is set and not blank, else the public hub.
std::string hub_endpoint_from_environment();

class HubClient final : public ModelHub {
public:
    explicit HubClient(HubClientOptions options = {});

    std::vector<std::string> list_models(std::string_view author, std::string_view search) override;
    std::string snapshot_download(std::string_view repo_id, const std::string& cache_dir) override;

    [[nodiscard]] std::string endpoint() const;

private:
    [[nodiscard]] detail::HttpRequest request(const std::string& url, bool accept_compressed) const;

    HubClientOptions options_;
};

}  // namespace tolvane::platform::hub
