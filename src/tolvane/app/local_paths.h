#pragma once
// Path helpers of the window: what the user typed or queued, turned into a real folder on disk.
// Pure functions of the file system; GUI thread.

#include <filesystem>
#include <string>

namespace tolvane::app {

// "~" and "~/..." with the user's home folder in front; every other text unchanged.
std::string expand_home(const std::string& path);
// The path made absolute against the working folder, symbolic links resolved as far as the path
// exists.
std::filesystem::path resolved_absolute_path(const std::string& path);

}  // namespace tolvane::app
