/*
 * Gives a test its own data folder by pointing TOLVANE_DATA_DIR at a fresh temporary folder and
 * restoring the earlier value afterwards, plus helpers that read and write whole files as bytes.
 */
#include "support/data_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::testing {

fs::path make_temp_folder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so afterwards the string
    // holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return fs::path(pattern);
}

ScopedDataDir::ScopedDataDir() : path_(make_temp_folder("tolvane-data-")) {
    if (const char* value = std::getenv("TOLVANE_DATA_DIR")) {
        previous_ = value;
        had_previous_ = true;
    }
    ::setenv("TOLVANE_DATA_DIR", path_.c_str(), 1);
}

ScopedDataDir::~ScopedDataDir() {
    // Runs while TOLVANE_DATA_DIR still points at this folder, before the variable is restored.
    tolvane::detail::remove_session_folder();
    if (had_previous_) ::setenv("TOLVANE_DATA_DIR", previous_.c_str(), 1);
    else ::unsetenv("TOLVANE_DATA_DIR");
    // Removal errors are ignored so the destructor cannot throw.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tolvane::testing
