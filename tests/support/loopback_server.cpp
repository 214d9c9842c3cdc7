/*
 * Serves an httplib server on a loopback port from a background thread and lets handlers block
 * until serving stops. The constructor binds before starting listen_after_bind on the thread, so
 * port() is usable once construction returns. stall and hold wait on the mutex, the stopping_ flag
 * and the condition variable that stop() sets, which lets parked handlers return before the server
 * thread is joined.
 */
#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace tolvane::testing {
namespace {

constexpr auto STALL_AT_MOST = std::chrono::seconds(30);

}  // namespace

LoopbackServing::LoopbackServing(httplib::Server& server, const std::string& name) : server_(server) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error(name + " could not bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Polls up to 500 times with 2 ms sleeps, about one second, for the listener to report
    // running; if it never does, the constructor still returns without error.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

LoopbackServing::~LoopbackServing() {
    stop();
}

void LoopbackServing::stop() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock, so a waiter cannot check the predicate and then miss the
        // notification.
        stopping_ = true;
    }
    stop_signal_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void LoopbackServing::hold() {
    std::unique_lock lock(mutex_);
    stop_signal_.wait_for(lock, STALL_AT_MOST, [this] { return stopping_; });
}

void LoopbackServing::stall(httplib::Response& response, std::string first_bytes) {
    response.set_content_provider(
        first_bytes.size() + 1024, "application/octet-stream",
        [this, first_bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0 && !first_bytes.empty()) sink.write(first_bytes.data(), first_bytes.size());
            std::unique_lock lock(mutex_);
            stop_signal_.wait_for(lock, STALL_AT_MOST, [this] { return stopping_; });
            return false;
        });
}

}  // namespace tolvane::testing
