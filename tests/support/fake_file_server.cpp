/*
 * Serves fixed bytes to plain HTTP downloads on a loopback server. The constructor routes every
 * GET path to State::serve and then starts LoopbackServing, so requests run on the server's
 * threads while the test thread calls the setters. serve logs the request, then checks faults
 * before files, and walks each path's answer list until only the last answer is left. One mutex
 * guards the files, the faults and the log. The destructor stops the serving before State is
 * freed, because running handlers hold a reference to it.
 */
#include "support/fake_file_server.h"

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <httplib.h>

#include "support/loopback_server.h"

namespace tolvane::testing {

struct FakeFileServer::State {
    httplib::Server server;
    std::optional<LoopbackServing> serving;

    mutable std::mutex mutex;
    std::map<std::string, std::vector<std::string>> files;
    std::map<std::string, FileFault> faults;
    std::vector<Request> log;

    void serve(const httplib::Request& request, httplib::Response& response) {
        // request.path keeps its leading "/", so "/a/b.bin" becomes the key "a/b.bin", which is
        // the form set_file takes and Request::path reports.
        const std::string path = request.path.substr(1);
        std::unique_lock lock(mutex);
        // The request is logged before any fault or file lookup, so requests that fault or get a
        // 404 still show up in requests().
        log.push_back({path, request.get_header_value("User-Agent")});
        const auto fault = faults.find(path);
        if (fault != faults.end()) {
            switch (fault->second) {
                case FileFault::server_error:
                    response.status = 500;
                    return;
                case FileFault::fail_once:
                    // The entry is erased before the 500 goes out, so the next request for this
                    // path falls through to the file lookup: a 500 first, then the bytes.
                    faults.erase(fault);
                    response.status = 500;
                    return;
                case FileFault::stall:
                    // The response is handed over with the bytes "partial".
                    serving->stall(response, "partial");
                    return;
            }
        }
        const auto file = files.find(path);
        if (file == files.end()) {
            response.status = 404;
            return;
        }
        response.set_content(file->second.front(), "application/octet-stream");
        // The front answer is dropped only while more than one is left. With {"a", "b"}, the first
        // request gets "a" and every later one gets "b". front() is always valid because
        // set_file_sequence refuses an empty list.
        if (file->second.size() > 1) file->second.erase(file->second.begin());
    }
};

FakeFileServer::FakeFileServer() : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.server.Get(R"(/.*)",
                     [&state](const auto& request, auto& response) { state.serve(request, response); });
    state.serving.emplace(state.server, "the fake file server");
}

FakeFileServer::~FakeFileServer() {
    // Before the state goes: answers still running use it.
    state_->serving.reset();
}

std::string FakeFileServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->serving->port()) + "/" + path;
}

void FakeFileServer::set_file(const std::string& path, std::string bytes) {
    set_file_sequence(path, {std::move(bytes)});
}

void FakeFileServer::set_file_sequence(const std::string& path, std::vector<std::string> answers) {
    // This keeps serve's front() from ever reading an empty answer list.
    if (answers.empty()) throw std::invalid_argument("a file needs at least one answer");
    std::lock_guard lock(state_->mutex);
    // The whole list is replaced, so a sequence set again starts over from its first answer.
    state_->files[path] = std::move(answers);
}

void FakeFileServer::set_fault(const std::string& path, FileFault fault) {
    std::lock_guard lock(state_->mutex);
    // A fault outranks a file on the same path, because serve checks faults first. A new fault
    // replaces the old one.
    state_->faults[path] = fault;
}

std::vector<FakeFileServer::Request> FakeFileServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

}  // namespace tolvane::testing
