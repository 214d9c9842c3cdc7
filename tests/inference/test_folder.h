/*
 * Builds the folder name from the process id and a process-wide atomic counter, so parallel test
 * processes and successive folders in one process get distinct names. The constructor first clears
 * any leftover of that name, then creates it. The destructor removes the tree through the
 * error_code overload, so a failed cleanup never throws. Copying is deleted, so exactly one object
 * owns and removes each folder.
 */
#pragma once
// A fresh folder below the system temporary folder for one test, removed with everything in it.

#include <atomic>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tolvane::testing {

class TestFolder {
public:
    TestFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tolvane-inference-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace tolvane::testing
