#pragma once
// The archive side of the Office handlers: a package is extracted into the job's temporary folder,
// its parts are found there and rewritten in place, and every file of the folder is packed into a
// new archive at the destination. Files that no handler rewrote go out byte for byte as extracted.
//
// Plain functions on one job's folder, called on the batch worker thread; nothing is shared.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/models.h"

namespace tolvane::file_handlers::office {

// The folder-safe relative path of an archive entry name: "/" and "\" separate components, and a
// leading drive as well as empty, "." and ".." components are dropped. Empty when nothing is left.
std::filesystem::path safe_entry_path(std::string_view entry_name);

// Extracts every entry of the archive below the folder (which exists). Throws std::runtime_error
// when the source is not a readable ZIP archive or an entry cannot be extracted.
void extract_archive(const std::string& source_path, const std::filesystem::path& folder);

// The files of `folder` (not below it) whose names start with `prefix` and end with `suffix`,
// sorted by name; empty when the folder does not exist.
std::vector<std::filesystem::path> matching_files(const std::filesystem::path& folder,
                                                  std::string_view prefix, std::string_view suffix);
// The path when it names an existing file.
std::optional<std::filesystem::path> existing_file(const std::filesystem::path& path);

// Every file below the folder as an entry name ("/" between components), in archive order:
// "[Content_Types].xml" first, then by relative path compared component by component.
std::vector<std::string> archive_entry_names(const std::filesystem::path& folder);

// Packs every file below the folder into a new Deflate-compressed archive at the destination
// (its folder is created when missing; an existing file there is replaced). Folders get no entry.
void rebuild_archive(const std::filesystem::path& folder, const std::string& destination_path);

// Units reported so far and the unit count of one job (at least 1).
struct ProgressState {
    int done = 0;
    int total = 1;
};
// Counts one more unit done and reports it with the fraction done/total.
void report_step(const BatchSettings& settings, ProgressState& state, const std::string& stage,
                 const std::string& detail);

// The steps of one package job after extraction, each given the job's folder.
struct PackageJob {
    std::function<int(const std::filesystem::path&)> count_units;
    std::function<void(const std::filesystem::path&, ProgressState&)> translate_parts;
    // Writes the output and returns its path; the rebuilt archive at the destination when unset.
    std::function<std::string(const std::filesystem::path&)> finish;
};
// Extracts the source into a fresh temporary folder with the prefix, fixes the unit count
// (at least 1), translates, finishes, and removes the folder on every path.
std::string run_package_job(std::string_view temporary_prefix, const std::string& source_path,
                            const std::string& destination_path, const PackageJob& job);

}  // namespace tolvane::file_handlers::office
