#pragma once
// Small model folders for tests of the model library. The files only need to pass the library's
// checks (model.bin, config.json, a vocabulary); nothing here can run a model.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tolvane::testing {

using ModelFiles = std::map<std::string, std::string>;  // relative path -> bytes

// model.bin, config.json with the model type, shared_vocabulary.json, source.spm, target.spm.
ModelFiles minimal_model_files(std::string_view model_type = "marian");

// Writes the files below the folder, creating what is missing; returns the folder.
std::filesystem::path write_model_folder(const std::filesystem::path& folder, const ModelFiles& files);

// <models_dir>/models--owner--name/snapshots/<revision>, not created.
std::filesystem::path library_snapshot_path(const std::filesystem::path& models_dir, const std::string& repo_id,
                                            const std::string& revision);

// A revision folder of the hub cache layout in the library:
// <models_dir>/models--owner--name/snapshots/<revision>, holding the files.
std::filesystem::path write_library_snapshot(const std::filesystem::path& models_dir,
                                             const std::string& repo_id, const std::string& revision,
                                             const ModelFiles& files = minimal_model_files());

// Sets a folder's modification time to now plus the offset (negative: in the past).
void set_modification_time(const std::filesystem::path& path, std::chrono::seconds offset_from_now);

}  // namespace tolvane::testing
