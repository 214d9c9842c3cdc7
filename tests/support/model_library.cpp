/*
 * Writes small fake model folders for model library tests, builds hub-cache style snapshot paths
 * and shifts modification times. minimal_model_files gives a file map, write_model_folder writes
 * any such map under a folder, and write_library_snapshot combines that with
 * library_snapshot_path.
 */
#include "support/model_library.h"

#include <chrono>

#include "support/data_dir.h"

namespace fs = std::filesystem;

namespace tolvane::testing {

ModelFiles minimal_model_files(std::string_view model_type) {
    return {
        {"config.json", "{\"model_type\": \"" + std::string(model_type) + "\", \"add_source_bos\": false}"},
        // Split where a hex escape would run on into the letters after it.
        {"model.bin", std::string("\x06\x00\x00\x00" "fake-weights" "\x00\x01\x02\xff", 20)},
        {"shared_vocabulary.json", R"(["<unk>", "<s>", "</s>", "hello", "world"])"},
        {"source.spm", "fake source sentencepiece"},
        {"target.spm", "fake target sentencepiece"},
    };
}

fs::path write_model_folder(const fs::path& folder, const ModelFiles& files) {
    fs::create_directories(folder);
    // Keys may hold subfolders; they are appended to the folder path and handed to write_file.
    for (const auto& [path, bytes] : files) write_file(folder / path, bytes);
    return folder;
}

fs::path library_snapshot_path(const fs::path& models_dir, const std::string& repo_id,
                               const std::string& revision) {
    std::string folder = "models--";
    // Each '/' becomes "--": "owner/name" gives "models--owner--name"; a repo id without '/' is
    // copied unchanged.
    for (char c : repo_id) folder += c == '/' ? std::string("--") : std::string(1, c);
    return models_dir / folder / "snapshots" / revision;
}

fs::path write_library_snapshot(const fs::path& models_dir, const std::string& repo_id,
                                const std::string& revision, const ModelFiles& files) {
    return write_model_folder(library_snapshot_path(models_dir, repo_id, revision), files);
}

void set_modification_time(const fs::path& path, std::chrono::seconds offset_from_now) {
    // The new time is computed from the filesystem clock's own now, so a negative offset such as
    // -3600s sets it one hour in the past.
    fs::last_write_time(path, fs::file_time_type::clock::now() + offset_from_now);
}

}  // namespace tolvane::testing
