/*
 * Runs one HTTP GET through libcurl and turns its outcome into an HttpResult or a HubError.
 * http_get keeps a TransferState on its stack and hands its address to each callback: the header
 * callback opens a hop for each response of a redirect chain, the body callback feeds a succeeding
 * response to the caller's sink and caps an error page, and the progress callback ends the
 * transfer on a stop request or a stall. After curl_easy_perform returns, a stored sink exception
 * is rethrown first; then libcurl's code and the state flags choose the message.
 */
#include "platform/hub/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/hub/model_hub.h"

namespace tolvane::platform::hub {
namespace detail {
namespace {

constexpr std::size_t MAX_ERROR_BODY = 64 * 1024;
constexpr long MAX_REDIRECTS = 10;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Also strips the "\r\n" that ends each header line.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The start-up code points these at the shipped CA bundle unless the user named another file;
// libcurl itself only knows its compiled-in default.
std::string ca_bundle_from_environment() {
    // The first non-empty variable wins, in this order.
    for (const char* name : {"CURL_CA_BUNDLE", "REQUESTS_CA_BUNDLE", "SSL_CERT_FILE"}) {
        std::string value = env_text(name);
        if (!value.empty()) return value;
    }
    return {};
}

// The service name at the start of a sentence.
std::string capitalised(std::string text) {
    if (!text.empty())
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    return text;
}

using Clock = std::chrono::steady_clock;

// Valid only during curl_easy_perform, as it lives on http_get's stack; stalled and stopped tell
// apart the two reasons on_progress aborts, which libcurl reports with one code.
struct TransferState {
    HttpResult* result = nullptr;
    const BodySink* sink = nullptr;
    std::chrono::seconds stall_timeout{};
    const std::atomic<bool>* stop = nullptr;
    Clock::time_point last_activity = Clock::now();
    bool stalled = false;
    bool stopped = false;
    std::exception_ptr failure;
};

// libcurl's own low-speed check averages over several seconds; counting from the last byte
// received makes the limit mean exactly "nothing arrived for this long".
// libcurl calls it about once a second at the least, while it resolves and connects too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* state = static_cast<TransferState*>(user);
    // A stop request wins over a stall. E.g. with a 30-second limit and the last byte at 0 s, a
    // call at 31 s marks the transfer stalled and returns 1, which makes libcurl abort it.
    if (state->stop != nullptr && state->stop->load()) {
        state->stopped = true;
        return 1;
    }
    if (Clock::now() - state->last_activity <= state->stall_timeout) return 0;
    state->stalled = true;
    return 1;
}

// Called once a connection stands, before each request of a redirect chain.
int on_connected(void* user, char*, char*, int, int) {
    // Restarts the stall clock for each request, so the wait for a reply is counted from the
    // request.
    static_cast<TransferState*>(user)->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    state->last_activity = Clock::now();
    const size_t bytes = size * count;
    add_header_line(*state->result, std::string_view(data, bytes));
    return bytes;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    state->last_activity = Clock::now();
    const size_t bytes = size * count;
    HttpResult& result = *state->result;
    if (!result.succeeded()) {
        // An error page is only read for its message; never let it fill memory or a file.
        const size_t room = MAX_ERROR_BODY - std::min(MAX_ERROR_BODY, result.error_body.size());
        result.error_body.append(data, std::min(room, bytes));
        return bytes;
    }
    // A sink exception must not unwind through libcurl; it is stored and rethrown by http_get
    // after curl_easy_perform returns.
    try {
        (*state->sink)(std::string_view(data, bytes));
    } catch (...) {
        state->failure = std::current_exception();
        return 0;  // makes libcurl end the transfer with a write error
    }
    return bytes;
}

CURLcode global_init_result() {
    // curl_global_init runs once per process; each later call returns its stored result, so a
    // failed start fails every transfer alike.
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code;
}

void initialise_curl_once() {
    if (global_init_result() != CURLE_OK) throw HubError("The network library could not be initialised.");
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

void configure(CURL* curl, const HttpRequest& request, TransferState& state, char* error_buffer) {
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    // Keeps libcurl from using signals, which matters when transfers run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed, for the first request and each redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca_bundle = ca_bundle_from_environment();
    if (!ca_bundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_bundle.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.limits.connect_timeout.count()));
    // Without this, libcurl never calls on_progress, and neither stop requests nor stalls would be
    // seen.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &state);
    // A proxy's CONNECT answer must not pass for the hub's first response.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
    // An empty string accepts every encoding libcurl supports; it decodes the body before on_body
    // sees it.
    if (request.accept_compressed) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
}

[[noreturn]] void throw_transfer_failure(CURLcode code, const HttpRequest& request,
                                         const TransferState& state, const char* error_buffer) {
    // The flags come first, since an abort by on_progress would otherwise read as a plain libcurl
    // failure.
    if (state.stopped) {
        throw HubError("The transfer from " + request.service +
                       " was stopped before it ended: " + request.url);
    }
    if (state.stalled) {
        throw HubError(capitalised(request.service) + " sent no data for " +
                       std::to_string(request.limits.stall_timeout.count()) +
                       " seconds, so the transfer was stopped: " + request.url);
    }
    // configure sets no timeout but the connect one, so a timeout is reported as a failed
    // connection.
    if (code == CURLE_OPERATION_TIMEDOUT) {
        throw HubError("Could not connect to " + request.service + " within " +
                       std::to_string(request.limits.connect_timeout.count()) + " seconds: " + request.url);
    }
    const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    throw HubError("Could not reach " + request.service + " (" + detail + "): " + request.url);
}

}  // namespace

bool transfer_library_available() {
    return global_init_result() == CURLE_OK;
}

std::optional<std::string> ResponseHop::header(std::string_view name) const {
    // Stored keys are lower case, so the lookup ignores case; the first header of that name wins.
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (key == wanted) return value;
    }
    return std::nullopt;
}

void add_header_line(HttpResult& result, std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response of the chain begins with its status line.
        ResponseHop hop;
        // The line is not NUL-terminated: the code is read within it.
        const auto code = line.find_first_not_of(' ', line.find(' '));
        // E.g. "HTTP/1.1 404 Not Found" reads 404 after the first space; a line with no space or
        // no digits leaves the status at its default.
        if (code != std::string_view::npos) std::from_chars(line.data() + code, line.data() + line.size(), hop.status);
        result.hops.push_back(std::move(hop));
        return;
    }
    const auto colon = line.find(':');
    // Lines without a colon, such as the blank line ending a header block, and lines before any
    // status line are dropped; "Content-Length: 42\r\n" adds ("content-length", "42").
    if (colon == std::string_view::npos || result.hops.empty()) return;
    result.hops.back().headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
}

HttpResult http_get(const HttpRequest& request, const BodySink& sink) {
    initialise_curl_once();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) throw HubError("The network library could not start a transfer.");
    HttpResult result;
    result.url = request.url;
    TransferState state;
    state.result = &result;
    state.sink = &sink;
    state.stall_timeout = request.limits.stall_timeout;
    state.stop = request.stop;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    configure(curl.get(), request, state, error_buffer);
    const CURLcode code = curl_easy_perform(curl.get());
    // A sink failure is rethrown before libcurl's code, which for it would only say that the write
    // failed.
    if (state.failure) std::rethrow_exception(state.failure);
    if (code != CURLE_OK) throw_transfer_failure(code, request, state, error_buffer);
    // A transfer with no status line is an error even when libcurl reports success; the status
    // itself is left to the caller.
    if (result.hops.empty()) throw HubError(capitalised(request.service) + " gave no answer: " + request.url);
    return result;
}

HttpResult http_get_text(const HttpRequest& request, std::string& body, std::size_t max_bytes) {
    body.clear();
    return http_get(request, [&](std::string_view chunk) {
        // Checked before appending, so body never exceeds max_bytes; with a limit of 100, 90 bytes
        // held and a 20-byte chunk, it throws and http_get rethrows that error.
        if (body.size() + chunk.size() > max_bytes) {
            throw HubError(capitalised(request.service) +
                           "'s answer is larger than expected: " + request.url);
        }
        body.append(chunk);
    });
}

std::string url_escape(std::string_view text, bool keep_slash) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits, "-._~" and, when asked, "/" stay; any other byte becomes %XX in
        // upper-case hex, e.g. "a b/c" without keep_slash gives "a%20b%2Fc".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        }
    }
    return out;
}

}  // namespace detail
}  // namespace tolvane::platform::hub
