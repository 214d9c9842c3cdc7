#pragma once
// Access to the files of one model folder, and the parser of model.bin.
//
// A ModelReader hands out fresh streams; the folder reader opens files on disk, the memory reader
// serves byte strings given to it (tests build malformed models that way). Readers are not shared
// between threads while a model loads. The parser never trusts a length it reads: each one is checked
// against the bytes left in the file before anything is allocated.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    [[nodiscard]] bool exists(const std::string& filename) const { return size(filename).has_value(); }
};

class ModelFolderReader final : public ModelReader {
public:
    explicit ModelFolderReader(std::string folder);
    [[nodiscard]] std::string description() const override { return folder_; }
    [[nodiscard]] std::string file_label(const std::string& filename) const override;
    [[nodiscard]] std::unique_ptr<std::istream> open(const std::string& filename) const override;
    [[nodiscard]] std::optional<uint64_t> size(const std::string& filename) const override;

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

private:
    std::string name_;
    std::map<std::string, std::string> files_;
};

// One block that the weights kept as saved are read into one after another, on huge pages where
// the system allows them: the file is read faster and the first touch of each weight is much
// cheaper than page by page. Pages never written cost no memory; when the block cannot be
// reserved, the arena is empty and every weight gets an allocation of its own.
class WeightArena {
public:
    explicit WeightArena(std::size_t capacity);
    ~WeightArena();
    WeightArena(const WeightArena&) = delete;
    WeightArena& operator=(const WeightArena&) = delete;
    // `bytes` at a 64-byte boundary, or nullptr when they do not fit.
    [[nodiscard]] std::byte* allocate(std::size_t bytes);

private:
    std::byte* base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

// Uninitialised bytes, owned or in a shared arena: weights are read straight into them without a
// zero fill first. Moving a Buffer keeps its bytes in place.
class Buffer {
public:
    Buffer() = default;
    // An allocation of its own (on huge pages when large).
    explicit Buffer(std::size_t bytes);
    // A place in the arena, or an allocation of its own when the arena is full.
    Buffer(const std::shared_ptr<WeightArena>& arena, std::size_t bytes);

    [[nodiscard]] std::byte* data() noexcept { return data_; }
    [[nodiscard]] const std::byte* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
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
    std::shared_ptr<void> owner_;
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

// Receives every variable as it is read, so that a caller can convert it at once and never hold
// the whole file in two forms. The variable is the callee's from then on.
using VariableSink =
    std::function<void(const ModelBinaryHeader& header, const std::string& name, Variable&& variable)>;

// Gives the buffer that a variable's bytes are read into (by default an allocation of its own).
using BufferAllocator = std::function<Buffer(const ModelBinaryHeader& header, const std::string& name,
                                             DataType dtype, int64_t rank, std::size_t bytes)>;

struct ModelBinaryContent {
    ModelBinaryHeader header;
    std::vector<std::pair<std::string, std::string>> aliases;  // alias name, target name
};

inline constexpr uint32_t MIN_BINARY_VERSION = 3;
inline constexpr uint32_t MAX_BINARY_VERSION = 6;
inline constexpr uint32_t MAX_TRANSFORMER_REVISION = 7;

// Parses model.bin from the stream of `size` bytes; file_label names the file in errors.
// Throws InferenceError for an unsupported version or anything that does not fit the file.
ModelBinaryContent read_model_binary(std::istream& stream, uint64_t size, const std::string& file_label,
                                     const VariableSink& sink, const BufferAllocator& allocate = {});

}  // namespace tolvane::inference
