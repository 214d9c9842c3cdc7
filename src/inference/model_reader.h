#pragma once
// Access to the files of one model folder, and the parser of model.bin.
//
// A ModelReader hands out fresh streams and whole-file byte views; the folder reader opens and maps
// files on disk, the memory reader serves byte strings given to it (tests build malformed models
// that way). Readers are not shared between threads while a model loads. The parser never trusts a
// length it reads: each one is checked against the bytes left in the file before it is used.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inference/file_mapping.h"
#include "inference/types.h"

namespace tolvane::inference {

class ModelReader {
public:
    virtual ~ModelReader() = default;
    // The folder or name shown in error messages.
    [[nodiscard]] virtual std::string description() const = 0;
    // The path of one file of the model, as error messages show it.
    [[nodiscard]] virtual std::string file_label(const std::string& filename) const = 0;
    // A binary stream positioned at the start, or nullptr when the file does not exist.
    [[nodiscard]] virtual std::unique_ptr<std::istream> open(const std::string& filename) const = 0;
    // The file's size in bytes, or nullopt when it does not exist.
    [[nodiscard]] virtual std::optional<uint64_t> size(const std::string& filename) const = 0;
    // The file's bytes, or nullptr when it does not exist; throws InferenceError when it exists
    // but cannot be read.
    [[nodiscard]] virtual std::shared_ptr<const FileBytes> map(const std::string& filename) const = 0;
    [[nodiscard]] bool exists(const std::string& filename) const { return size(filename).has_value(); }
};

class ModelFolderReader final : public ModelReader {
public:
    explicit ModelFolderReader(std::string folder);
    [[nodiscard]] std::string description() const override { return folder_; }
    [[nodiscard]] std::string file_label(const std::string& filename) const override;
    [[nodiscard]] std::unique_ptr<std::istream> open(const std::string& filename) const override;
    [[nodiscard]] std::optional<uint64_t> size(const std::string& filename) const override;
    // A read-only mapping of the file, shared with other loads of the same file (map_file).
    [[nodiscard]] std::shared_ptr<const FileBytes> map(const std::string& filename) const override;

private:
    std::string folder_;
};

class ModelMemoryReader final : public ModelReader {
public:
    ModelMemoryReader(std::string name, std::map<std::string, std::string> files);
    [[nodiscard]] std::string description() const override { return name_; }
    [[nodiscard]] std::string file_label(const std::string& filename) const override;
    [[nodiscard]] std::unique_ptr<std::istream> open(const std::string& filename) const override;
    [[nodiscard]] std::optional<uint64_t> size(const std::string& filename) const override;
    // A copy of the bytes, so that a model outlives the reader it was loaded from.
    [[nodiscard]] std::shared_ptr<const FileBytes> map(const std::string& filename) const override;

private:
    std::string name_;
    std::map<std::string, std::string> files_;
};

// Uninitialised bytes of its own, or a read-only view into bytes that another holder keeps alive
// (the mapped model file). Moving a Buffer keeps its bytes in place.
class Buffer {
public:
    Buffer() = default;
    // An allocation of its own (on huge pages when large).
    explicit Buffer(std::size_t bytes);
    // `bytes` at `data`, kept alive by `owner`. Never written through: the pages may be read-only.
    Buffer(std::shared_ptr<const void> owner, const std::byte* data, std::size_t bytes);

    [[nodiscard]] std::byte* data() noexcept { return data_; }
    [[nodiscard]] const std::byte* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool is_view() const noexcept { return view_; }
    template <typename T>
    [[nodiscard]] T* as() noexcept {
        return reinterpret_cast<T*>(data_);
    }
    template <typename T>
    [[nodiscard]] const T* as() const noexcept {
        return reinterpret_cast<const T*>(data_);
    }

private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    bool view_ = false;
    std::shared_ptr<const void> owner_;
};

// One named array of model.bin: rank 0 for a scalar attribute.
struct Variable {
    std::vector<int64_t> shape;
    DataType dtype = DataType::FLOAT32;
    Buffer data;

    [[nodiscard]] int64_t element_count() const;
    [[nodiscard]] int64_t rank() const { return static_cast<int64_t>(shape.size()); }
    // Rows of a 2-D array (the first dimension), 1 for a scalar.
    [[nodiscard]] int64_t dim(int64_t index) const { return shape.at(static_cast<std::size_t>(index)); }
    template <typename T>
    [[nodiscard]] const T* values() const {
        return data.as<T>();
    }
    template <typename T>
    [[nodiscard]] T* values() {
        return data.as<T>();
    }
};

struct ModelBinaryHeader {
    uint32_t binary_version = 0;
    std::string model_type;
    uint32_t model_revision = 1;
};

// One variable as model.bin stores it: its bytes are a view into the file, which is neither
// copied nor converted yet.
struct StoredVariable {
    std::vector<int64_t> shape;
    DataType dtype = DataType::FLOAT32;
    const std::byte* bytes = nullptr;
    std::size_t byte_count = 0;

    [[nodiscard]] int64_t rank() const { return static_cast<int64_t>(shape.size()); }
};

// Receives every variable as it is read, so that a caller can convert it at once and never hold
// the whole file in two forms.
using VariableSink =
    std::function<void(const ModelBinaryHeader& header, const std::string& name, StoredVariable&& variable)>;

struct ModelBinaryContent {
    ModelBinaryHeader header;
    std::vector<std::pair<std::string, std::string>> aliases;  // alias name, target name
};

inline constexpr uint32_t MIN_BINARY_VERSION = 3;
inline constexpr uint32_t MAX_BINARY_VERSION = 6;
inline constexpr uint32_t MAX_TRANSFORMER_REVISION = 7;

// Parses model.bin from its bytes; file_label names the file in errors. Throws InferenceError for
// an unsupported version or anything that does not fit the file.
ModelBinaryContent read_model_binary(const FileBytes& file, const std::string& file_label,
                                     const VariableSink& sink);

}  // namespace tolvane::inference
