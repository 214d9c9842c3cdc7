#include "support/fake_file_server.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace tolvane::testing {
namespace {

constexpr auto STALL_AT_MOST = std::chrono::seconds(30);

}  // namespace

struct FakeFileServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stop_signal;
    bool stopping = false;
    std::map<std::string, std::vector<std::string>> files;
    std::map<std::string, FileFault> faults;
    std::vector<Request> log;

    void serve(const httplib::Request& request, httplib::Response& response) {
        const std::string path = request.path.substr(1);
        std::unique_lock lock(mutex);
        log.push_back({path, request.get_header_value("User-Agent")});
        const auto fault = faults.find(path);
        if (fault != faults.end()) {
            switch (fault->second) {
                case FileFault::server_error:
                    response.status = 500;
                    return;
                case FileFault::fail_once:
                    faults.erase(fault);
                    response.status = 500;
                    return;
                case FileFault::stall:
                    response.set_content_provider(
                        4096, "application/octet-stream", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                            sink.write("partial", 7);
                            std::unique_lock wait(mutex);
                            stop_signal.wait_for(wait, STALL_AT_MOST, [this] { return stopping; });
                            return false;
                        });
                    return;
            }
        }
        const auto file = files.find(path);
        if (file == files.end()) {
            response.status = 404;
            return;
        }
        response.set_content(file->second.front(), "application/octet-stream");
        if (file->second.size() > 1) file->second.erase(file->second.begin());
    }
};

FakeFileServer::FakeFileServer() : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.server.Get(R"(/.*)", [&state](const auto& request, auto& response) { state.serve(request, response); });
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0) throw std::runtime_error("the fake file server could not bind a loopback port");
    state.thread = std::thread([&state] { state.server.listen_after_bind(); });
    for (int i = 0; i < 500 && !state.server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

FakeFileServer::~FakeFileServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stop_signal.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string FakeFileServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/" + path;
}

void FakeFileServer::set_file(const std::string& path, std::string bytes) {
    set_file_sequence(path, {std::move(bytes)});
}

void FakeFileServer::set_file_sequence(const std::string& path, std::vector<std::string> answers) {
    if (answers.empty()) throw std::invalid_argument("a file needs at least one answer");
    std::lock_guard lock(state_->mutex);
    state_->files[path] = std::move(answers);
}

void FakeFileServer::set_fault(const std::string& path, FileFault fault) {
    std::lock_guard lock(state_->mutex);
    state_->faults[path] = fault;
}

std::vector<FakeFileServer::Request> FakeFileServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

}  // namespace tolvane::testing
