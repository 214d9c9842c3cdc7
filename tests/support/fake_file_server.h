#pragma once
// A loopback web server that serves fixed files, for tests of plain file downloads. It listens on
// 127.0.0.1 on a free port from construction to destruction, answers GET /<path> with the bytes
// set for that path (404 otherwise), and remembers every request with its User-Agent header.
// Faults make one path answer badly. Configure it from the test thread.

#include <memory>
#include <string>
#include <vector>

namespace tolvane::testing {

enum class FileFault {
    server_error,  // 500 every time
    fail_once,     // 500 on the first request, the file afterwards
    stall,         // headers and a few bytes, then nothing until the server stops
};

class FakeFileServer {
public:
    FakeFileServer();
    ~FakeFileServer();
    FakeFileServer(const FakeFileServer&) = delete;
    FakeFileServer& operator=(const FakeFileServer&) = delete;

    // "http://127.0.0.1:<port>/<path>"
    [[nodiscard]] std::string url(const std::string& path) const;

    void set_file(const std::string& path, std::string bytes);
    // Each request takes the next answer; the last one stays.
    void set_file_sequence(const std::string& path, std::vector<std::string> answers);
    void set_fault(const std::string& path, FileFault fault);

    struct Request {
        std::string path;        // without the leading "/"
        std::string user_agent;  // empty when the request had none
    };
    [[nodiscard]] std::vector<Request> requests() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tolvane::testing
