#pragma once
// One HTTP GET on libcurl with the rules every model download shares: redirects followed (the hub
// sends large files from signed storage addresses), TLS peers and host names always verified,
// a connect timeout and a stall limit. Each call owns its own transfer handle, so calls from
// different threads do not interfere.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::platform::hub::detail {

struct TransferLimits {
    // Time allowed to open the connection (TCP and TLS).
    std::chrono::seconds connect_timeout{30};
    // A transfer that receives nothing for this long is ended.
    std::chrono::seconds stall_timeout{60};
};

// The status and headers of one response in a redirect chain; header names in lower case.
struct ResponseHop {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct HttpResult {
    std::string url;                // the address asked for (never a redirect target)
    std::vector<ResponseHop> hops;  // the first answered that address, the last is final
    std::string error_body;         // the start of the final body when it did not succeed

    [[nodiscard]] long status() const { return hops.empty() ? 0 : hops.back().status; }
    // Only a 2xx answer carries the content asked for (a 3xx that was not followed does not).
    [[nodiscard]] bool succeeded() const { return status() >= 200 && status() < 300; }
    [[nodiscard]] const ResponseHop& first() const { return hops.front(); }
    [[nodiscard]] const ResponseHop& last() const { return hops.back(); }
};

// Reads one header line of a response as the transfer delivers it (not NUL-terminated): a status
// line starts the next hop of the chain, a "name: value" line adds a header to the current hop.
void add_header_line(HttpResult& result, std::string_view line);

struct HttpRequest {
    std::string url;
    TransferLimits limits;
    std::string user_agent;
    bool accept_compressed = false;         // JSON answers may come compressed; files never
    std::string service = "the model hub";  // names the server in failure messages
    // When set from another thread, the transfer ends within about a second, failing.
    const std::atomic<bool>* stop = nullptr;
};

// Receives the bytes of a successful final response; may throw, which ends the transfer.
using BodySink = std::function<void(std::string_view)>;

// Throws HubError for every failure below HTTP (no connection, TLS, stall, a stop, an exception
// of the sink). An HTTP error status is returned, not thrown: the caller knows what it means.
HttpResult http_get(const HttpRequest& request, const BodySink& sink);

// Collects a successful body in memory, refusing more than max_bytes.
HttpResult http_get_text(const HttpRequest& request, std::string& body, std::size_t max_bytes);

// Whether libcurl could be initialised for this process (done once, on the first call).
bool transfer_library_available();

// Percent-encodes everything but unreserved characters; with keep_slash, "/" stays.
std::string url_escape(std::string_view text, bool keep_slash = false);

}  // namespace tolvane::platform::hub::detail
