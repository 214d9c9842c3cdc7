#pragma once
// A private data folder for one test: TOLVANE_DATA_DIR points at a fresh temporary folder while
// the object lives, and the folder is removed afterwards.

#include <filesystem>
#include <string>

namespace tolvane::testing {

class ScopedDataDir {
public:
    ScopedDataDir();
    ~ScopedDataDir();
    ScopedDataDir(const ScopedDataDir&) = delete;
    ScopedDataDir& operator=(const ScopedDataDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
    std::string previous_;
    bool had_previous_ = false;
};

// A fresh empty folder under the system temporary folder (not removed automatically).
std::filesystem::path make_temp_folder(const std::string& prefix);

// Reads or writes a whole file as bytes.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tolvane::testing
