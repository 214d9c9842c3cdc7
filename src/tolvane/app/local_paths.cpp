/*
 * Turns typed paths into folders on disk: expand_home replaces a leading tilde, and
 * resolved_absolute_path falls back to the absolute path, or the text itself, when the file system
 * reports an error.
 */
#include "tolvane/app/local_paths.h"

#include <QDir>

namespace tolvane::app {

std::string expand_home(const std::string& path) {
    if (path == "~") return QDir::homePath().toStdString();
    // rfind at position 0 tests the prefix: "~/docs" becomes the home folder plus "/docs", while
    // "~user" stays as written.
    if (path.rfind("~/", 0) == 0) return QDir::homePath().toStdString() + path.substr(1);
    return path;
}

std::filesystem::path resolved_absolute_path(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::filesystem::path(path);
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute : resolved;
}

}  // namespace tolvane::app
