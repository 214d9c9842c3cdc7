#pragma once
// Read-only views of whole files, and the process's shared mappings of model files.
//
// A model uses its weights where they lie in its mapped model.bin, and its vocabularies where they
// lie in theirs. Mapping a file anew at every load means touching again every page that the load
// reads, which on virtual machines with shadow page tables costs more than the parsing itself; so
// every holder of an unchanged file shares one mapping, and the last few mappings released are kept
// for the next load (the next job of a batch loads the same models). A file that was replaced or
// changed (another inode, size or modification time) gets a mapping of its own. Safe from any
// thread.

#include <cstddef>
#include <memory>
#include <string>

namespace tolvane::inference {

// The whole bytes of one file, read-only, for as long as any holder keeps them.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    [[nodiscard]] const std::byte* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

protected:
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// The file at `path`, mapped read-only (or the mapping that another holder already shares).
// Throws InferenceError naming the file when it cannot be opened or mapped.
std::shared_ptr<const FileBytes> map_file(const std::string& path);

// How many released mappings are kept for a later load: the files of two models (a pivot's).
inline constexpr std::size_t KEPT_FILE_MAPPINGS = 6;

}  // namespace tolvane::inference
