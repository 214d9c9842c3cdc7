#pragma once
// Serves an httplib server on a free port of 127.0.0.1, on a thread of its own, from construction
// until stop() or destruction. Routes are set on the server before serving starts.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace tolvane::testing {

class LoopbackServing {
public:
    // Throws std::runtime_error naming the server when no loopback port can be bound.
    LoopbackServing(httplib::Server& server, const std::string& name);
    ~LoopbackServing();
    LoopbackServing(const LoopbackServing&) = delete;
    LoopbackServing& operator=(const LoopbackServing&) = delete;

    [[nodiscard]] int port() const noexcept { return port_; }
    // Releases stalled answers, ends serving and waits for the thread.
    void stop();

    // Makes the response a stalled transfer: a body announced longer than it is, of which only
    // the first bytes come, then nothing until serving stops (or 30 seconds pass).
    void stall(httplib::Response& response, std::string first_bytes);
    // Called in a handler, keeps the request unanswered until serving stops (or 30 seconds pass).
    void hold();

private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable stop_signal_;
    bool stopping_ = false;
};

}  // namespace tolvane::testing
