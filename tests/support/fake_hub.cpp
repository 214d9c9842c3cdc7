/*
 * Imitates the Hub's listing, revision and file endpoints on a loopback server. The constructor
 * logs each request in a pre-routing handler, then sends four GET routes to State handlers. State
 * holds the repositories, the listing order, a store of bytes keyed by sha256 that resolve_file
 * fills when it redirects, and fault maps keyed by author, by repository id and by "repo/path".
 * One mutex guards all of it. Each handler releases the mutex before it applies a fault, so a
 * stalled or unanswered request does not block other requests or the test's setters.
 * ScopedEnvironmentVariable puts back or removes a variable when it goes out of scope.
 */
#include "support/fake_hub.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/loopback_server.h"

namespace tolvane::testing {
namespace {

using nlohmann::ordered_json;

// EVP_Digest reports in length how many bytes it wrote. Each byte becomes two lower-case hex
// digits, high nibble first, so 0xAB gives "ab", SHA-1 gives 40 characters and SHA-256 gives 64.
std::string digest_hex(const EVP_MD* type, std::string_view data) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), bytes, &length, type, nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(HEX[bytes[i] >> 4]);
        out.push_back(HEX[bytes[i] & 0xF]);
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    return digest_hex(EVP_sha256(), data);
}

// The id git gives a blob, as the Hub reports it for files kept outside LFS.
std::string git_blob_id(std::string_view data) {
    // The hashed object is "blob <size>", a NUL, then the data. For "hi" that is "blob 2", NUL,
    // "hi". The NUL is pushed on its own because a "\0" inside a C-string literal would end the
    // literal.
    std::string object = "blob " + std::to_string(data.size());
    object.push_back('\0');
    object.append(data);
    return digest_hex(EVP_sha1(), object);
}

std::string lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string owner_of(const std::string& repo_id) {
    const auto slash = repo_id.find('/');
    // "acct/model" gives "acct". An id without a slash gives "", so it matches only a listing with
    // an empty or missing author parameter.
    return slash == std::string::npos ? std::string() : repo_id.substr(0, slash);
}

}  // namespace

struct FakeHub::State {
    httplib::Server server;
    std::optional<LoopbackServing> serving;

    mutable std::mutex mutex;

    std::map<std::string, FakeRepository> repositories;
    // add_listed_model can add an id twice; add_repository adds each id only once.
    std::vector<std::string> listing_order;      // every listed id, first addition first
    // Filled only by redirected resolve_file answers. Entries stay after their repository is
    // replaced.
    std::map<std::string, std::string> storage;  // sha256 -> bytes
    std::map<std::string, HubFault> listing_faults, repository_faults, file_faults;
    // set_page_size never lets this drop below 1.
    std::size_t page_size = 1000;
    std::vector<std::string> log;

    [[nodiscard]] std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(serving->port()); }

    static void server_error(httplib::Response& response) {
        response.status = 500;
        response.set_header("X-Error-Message", "Internal Error - We're working hard to fix this.");
        response.set_content(R"({"error":"Internal Error"})", "application/json");
    }

    // Applies a fault to the answer; true when the fault took over the response.
    bool apply_fault(std::optional<HubFault> fault, httplib::Response& response, std::string partial) {
        if (!fault) return false;
        switch (*fault) {
            case HubFault::server_error:
                server_error(response);
                return true;
            case HubFault::broken_json:
                response.set_content("{\"id\": [unfinished", "application/json");
                return true;
            case HubFault::stall:
                serving->stall(response, std::move(partial));
                return true;
            case HubFault::no_answer:
                serving->hold();
                return true;
        }
        return false;
    }

    template <class Map>
    std::optional<HubFault> fault_for(const Map& faults, const std::string& key) const {
        const auto it = faults.find(key);
        // The fault is returned as a copy, so the caller can still use it after releasing the
        // lock.
        return it == faults.end() ? std::nullopt : std::optional<HubFault>(it->second);
    }

    void list_models(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        const std::string author = request.get_param_value("author");
        // The search is a case-insensitive substring match on the part after the slash. An empty
        // search matches every id of the author, in listing_order, with duplicates repeated.
        const std::string search = lower(request.get_param_value("search"));
        std::vector<std::string> matches;
        for (const auto& id : listing_order) {
            if (owner_of(id) != author) continue;
            const std::string name = lower(id.substr(id.find('/') + 1));
            if (name.find(search) != std::string::npos) matches.push_back(id);
        }
        const std::size_t cursor =
            request.has_param("cursor") ? std::stoul(request.get_param_value("cursor")) : 0;
        const auto fault = fault_for(listing_faults, author);
        const bool several_pages = matches.size() > page_size;
        // broken_json on a listing of several pages is held back on the first page, so the client
        // follows the Link and gets the broken body from the second page on. Example: with a page
        // size of 2 and three matches, cursor 0 answers normally and cursor 2 breaks. With two
        // matches the first page breaks. Every other fault applies to every page.
        if (fault && (*fault != HubFault::broken_json || cursor > 0 || !several_pages)) {
            // stall and no_answer can block until the hub stops, and holding the mutex through
            // them would freeze every other handler.
            lock.unlock();
            apply_fault(fault, response, "");
            return;
        }
        ordered_json page = ordered_json::array();
        for (std::size_t i = cursor; i < matches.size() && i < cursor + page_size; ++i) {
            // "_id" is the first 24 hex digits of the blob id of the repo id string, so each id
            // always gets the same value.
            page.push_back({{"_id", git_blob_id(matches[i]).substr(0, 24)},
                            {"id", matches[i]},
                            {"modelId", matches[i]},
                            {"likes", 0},
                            {"private", false}});
        }
        // A next link is sent only while matches remain. With a page size of 1000 and 2500
        // matches, cursor 0 links to 1000, 1000 links to 2000, and 2000 gets no Link. The author
        // and search are copied into the link as they came.
        if (cursor + page_size < matches.size()) {
            response.set_header("Link", "<" + endpoint() + "/api/models?author=" + author +
                                            "&search=" + request.get_param_value("search") + "&cursor=" +
                                            std::to_string(cursor + page_size) + ">; rel=\"next\"");
        }
        response.set_content(page.dump(), "application/json");
    }

    void revision_info(const httplib::Request& request, httplib::Response& response) {
        const std::string repo_id = request.matches[1].str() + "/" + request.matches[2].str();
        const std::string revision = request.matches[3].str();
        std::unique_lock lock(mutex);
        // The repository fault is checked before the repository is looked up, so it works even for
        // an id that was never added.
        const auto fault = fault_for(repository_faults, repo_id);
        if (fault) {
            lock.unlock();
            apply_fault(fault, response, "");
            return;
        }
        const auto it = repositories.find(repo_id);
        if (it == repositories.end()) {
            // An unknown repository gets a 401 with X-Error-Code RepoNotFound, and a wrong
            // revision gets a 404 with RevisionNotFound.
            response.status = 401;
            response.set_header("X-Error-Code", "RepoNotFound");
            response.set_header("X-Error-Message", "Repository not found");
            response.set_content(R"({"error":"Repository not found"})", "application/json");
            return;
        }
        const FakeRepository& repository = it->second;
        // Only "main" or the full commit is accepted; a shortened commit gets a 404.
        if (revision != "main" && revision != repository.commit) {
            response.status = 404;
            response.set_header("X-Error-Code", "RevisionNotFound");
            response.set_content(R"({"error":"Invalid rev id: )" + revision + "\"}", "application/json");
            return;
        }
        ordered_json siblings = ordered_json::array();
        for (const auto& [path, bytes] : repository.files) {
            ordered_json sibling = {{"rfilename", path}};
            // When list_blob_ids is off, each entry has only "rfilename". The "lfs" block also
            // needs redirect_downloads, so it marks exactly the files that resolve_file answers
            // through /storage/.
            if (repository.list_blob_ids) {
                sibling["blobId"] = git_blob_id(bytes);
                sibling["size"] = bytes.size();
                if (repository.redirect_downloads) {
                    sibling["lfs"] = {
                        {"sha256", sha256_hex(bytes)}, {"size", bytes.size()}, {"pointerSize", 134}};
                }
            }
            siblings.push_back(sibling);
        }
        // These paths carry only "rfilename". resolve_file does not find them and answers 404
        // EntryNotFound.
        for (const auto& path : repository.extra_listed_paths) siblings.push_back({{"rfilename", path}});
        const ordered_json info = {{"_id", repository.commit.substr(0, 24)},
                                   {"id", repo_id},
                                   {"private", false},
                                   {"sha", repository.commit},
                                   {"siblings", siblings}};
        response.set_content(info.dump(), "application/json");
    }

    void resolve_file(const httplib::Request& request, httplib::Response& response) {
        const std::string repo_id = request.matches[1].str() + "/" + request.matches[2].str();
        const std::string revision = request.matches[3].str();
        const std::string path = request.matches[4].str();
        std::unique_lock lock(mutex);
        // Unlike revision_info, an unknown repository gets a 404 here, and repository faults do
        // not apply. A file fault takes effect only once the repository, revision and file all
        // exist.
        const auto it = repositories.find(repo_id);
        if (it == repositories.end()) {
            response.status = 404;
            response.set_header("X-Error-Code", "RepoNotFound");
            return;
        }
        const FakeRepository& repository = it->second;
        const auto file = repository.files.find(path);
        if ((revision != "main" && revision != repository.commit) || file == repository.files.end()) {
            response.status = 404;
            response.set_header("X-Error-Code", "EntryNotFound");
            return;
        }
        // The bytes are copied because the lock is released before apply_fault, and a test could
        // replace the repository meanwhile.
        const std::string bytes = file->second;
        const auto fault = fault_for(file_faults, repo_id + "/" + path);
        // These headers are set before any fault, so faulted answers carry them too. A stall sends
        // half the bytes, rounded down: 5 of 10, or 4 of 9.
        response.set_header("X-Repo-Commit", repository.commit);
        if (repository.send_etag_headers) response.set_header("ETag", "\"" + git_blob_id(bytes) + "\"");
        if (fault) {
            lock.unlock();
            apply_fault(fault, response, bytes.substr(0, bytes.size() / 2));
            return;
        }
        if (repository.redirect_downloads) {
            const std::string sha = sha256_hex(bytes);
            // The store is keyed by content, so identical bytes in two repositories share one
            // entry.
            storage[sha] = bytes;
            if (repository.send_etag_headers) response.set_header("X-Linked-Etag", "\"" + sha + "\"");
            response.set_header("X-Linked-Size", std::to_string(bytes.size()));
            // The redirect answer carries only the headers; /storage/<sha> serves the bytes.
            response.set_redirect(endpoint() + "/storage/" + sha, 302);
            return;
        }
        response.set_content(bytes, "application/octet-stream");
    }

    void storage_file(const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        const auto it = storage.find(request.matches[1].str());
        if (it == storage.end()) {
            response.status = 404;
            return;
        }
        // This ETag is "storage-" plus 16 hex digits of the sha, unlike the sha256 value in
        // X-Linked-Etag.
        response.set_header("ETag", "\"storage-" + it->first.substr(0, 16) + "\"");
        response.set_content(it->second, "application/octet-stream");
    }
};

FakeHub::FakeHub() : state_(std::make_unique<State>()) {
    State& state = *state_;
    // Disables Nagle's algorithm, so small answers are sent without waiting to be batched.
    state.server.set_tcp_nodelay(true);
    // The handler runs before routing for every request, including unmatched and faulted ones, and
    // returns Unhandled so routing still takes place. The query is rebuilt from the parsed params
    // in httplib's order for them.
    state.server.set_pre_routing_handler([&state](const httplib::Request& request, httplib::Response&) {
        std::string line = request.method + " " + request.path;
        if (!request.params.empty()) {
            line += "?";
            bool first = true;
            for (const auto& [key, value] : request.params) {
                line += (first ? "" : "&") + key + "=" + value;
                first = false;
            }
        }
        std::lock_guard lock(state.mutex);
        state.log.push_back(std::move(line));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    state.server.Get("/api/models",
                     [&state](const auto& request, auto& response) { state.list_models(request, response); });
    state.server.Get(
        R"(/api/models/([^/]+)/([^/]+)/revision/([^/]+))",
        [&state](const auto& request, auto& response) { state.revision_info(request, response); });
    // The file path is matched with (.+), so it may hold slashes; owner, name and revision may
    // not.
    state.server.Get(
        R"(/([^/]+)/([^/]+)/resolve/([^/]+)/(.+))",
        [&state](const auto& request, auto& response) { state.resolve_file(request, response); });
    state.server.Get(R"(/storage/([0-9a-f]+))", [&state](const auto& request, auto& response) {
        state.storage_file(request, response);
    });
    // Serving starts only after every route is registered.
    state.serving.emplace(state.server, "the fake hub");
}

FakeHub::~FakeHub() {
    // Before the state goes: answers still running use it.
    state_->serving.reset();
}

std::string FakeHub::endpoint() const {
    return state_->endpoint();
}

std::string FakeHub::add_repository(const std::string& repo_id, FakeRepository repository) {
    std::lock_guard lock(state_->mutex);
    if (repository.commit.empty()) {
        // A missing commit is made from SHA-1 of repo id, log size and repository count. For
        // example, "a/b" added first on an unused hub hashes "a/b#0#0", and adding it again later
        // usually gives a new commit.
        repository.commit = digest_hex(EVP_sha1(), repo_id + "#" + std::to_string(state_->log.size()) + "#" +
                                                       std::to_string(state_->repositories.size()));
    }
    const std::string commit = repository.commit;
    state_->repositories[repo_id] = std::move(repository);
    // A replaced repository keeps its place in the listing.
    if (std::find(state_->listing_order.begin(), state_->listing_order.end(), repo_id) ==
        state_->listing_order.end()) {
        state_->listing_order.push_back(repo_id);
    }
    return commit;
}

void FakeHub::add_listed_model(const std::string& repo_id) {
    std::lock_guard lock(state_->mutex);
    // There is no duplicate check, so an id added twice is listed twice.
    state_->listing_order.push_back(repo_id);
}

void FakeHub::set_page_size(std::size_t size) {
    std::lock_guard lock(state_->mutex);
    // With a page size of 0 the cursor would never move forward, and every Link would point back
    // to the same page.
    state_->page_size = std::max<std::size_t>(1, size);
}

void FakeHub::set_listing_fault(const std::string& author, HubFault fault) {
    std::lock_guard lock(state_->mutex);
    state_->listing_faults[author] = fault;
}

void FakeHub::set_repository_fault(const std::string& repo_id, HubFault fault) {
    std::lock_guard lock(state_->mutex);
    state_->repository_faults[repo_id] = fault;
}

void FakeHub::set_file_fault(const std::string& repo_id, const std::string& path, HubFault fault) {
    std::lock_guard lock(state_->mutex);
    state_->file_faults[repo_id + "/" + path] = fault;
}

// Only the faults are cleared; repositories, stored bytes and the log stay.
void FakeHub::clear_faults() {
    std::lock_guard lock(state_->mutex);
    state_->listing_faults.clear();
    state_->repository_faults.clear();
    state_->file_faults.clear();
}

std::vector<std::string> FakeHub::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::size_t FakeHub::request_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->log.size();
}

void FakeHub::clear_requests() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
    // previous_ stays nullopt when the variable was unset. The destructor then removes it, and
    // otherwise restores the old value, even an empty one.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace tolvane::testing
