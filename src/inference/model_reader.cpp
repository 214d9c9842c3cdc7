/*
 * Implements the two model readers, the owned or borrowed byte buffers that variables keep their
 * data in, and the parser of model.bin. read_model_binary walks the mapped file with a
 * BinaryCursor: the header first (version, model type, revision), then each variable, which is
 * passed to the sink as soon as it is read, then the alias pairs. Each read goes through the
 * cursor, which throws InferenceError with the file's label when a field or array would run past
 * the end. Variable bytes are handed out as pointers into the file, so whoever maps the file keeps
 * it alive.
 */
#include "inference/model_reader.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/mman.h>

namespace tolvane::inference {

// Fields are copied with memcpy in the host's byte order, so these reads are only correct on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "model.bin is read as little-endian");

namespace fs = std::filesystem;

ModelFolderReader::ModelFolderReader(std::string folder) : folder_(std::move(folder)) {}

std::string ModelFolderReader::file_label(const std::string& filename) const {
    // Joins with the platform separator: folder "models/en" and "model.bin" give
    // "models/en/model.bin" on POSIX.
    return (fs::path(folder_) / filename).string();
}

std::unique_ptr<std::istream> ModelFolderReader::open(const std::string& filename) const {
    auto stream = std::make_unique<std::ifstream>(fs::path(folder_) / filename, std::ios::binary);
    // A file that cannot be opened, missing or not, yields nullptr rather than an exception, as
    // the interface promises.
    if (!stream->is_open()) return nullptr;
    return stream;
}

std::optional<uint64_t> ModelFolderReader::size(const std::string& filename) const {
    std::error_code error;
    const fs::path path = fs::path(folder_) / filename;
    // The error_code overloads keep filesystem failures from throwing; a directory or a missing
    // path both count as absent.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const uintmax_t bytes = fs::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<uint64_t>(bytes);
}

namespace {

// Owns a string and points the inherited data and size at it; the pointer is taken after the move,
// so it stays valid for the object's lifetime.
class CopiedBytes final : public FileBytes {
public:
    explicit CopiedBytes(std::string bytes) : bytes_(std::move(bytes)) {
        data_ = reinterpret_cast<const std::byte*>(bytes_.data());
        size_ = bytes_.size();
    }

private:
    std::string bytes_;
};

}  // namespace

std::shared_ptr<const FileBytes> ModelFolderReader::map(const std::string& filename) const {
    // Checking size first lets a missing file return nullptr; map_file is given the full path from
    // file_label.
    if (!size(filename)) return nullptr;
    return map_file(file_label(filename));
}

ModelMemoryReader::ModelMemoryReader(std::string name, std::map<std::string, std::string> files)
    : name_(std::move(name)), files_(std::move(files)) {}

std::string ModelMemoryReader::file_label(const std::string& filename) const {
    return name_ + "/" + filename;
}

std::unique_ptr<std::istream> ModelMemoryReader::open(const std::string& filename) const {
    const auto found = files_.find(filename);
    if (found == files_.end()) return nullptr;
    return std::make_unique<std::istringstream>(found->second, std::ios::binary);
}

std::optional<uint64_t> ModelMemoryReader::size(const std::string& filename) const {
    const auto found = files_.find(filename);
    if (found == files_.end()) return std::nullopt;
    return found->second.size();
}

std::shared_ptr<const FileBytes> ModelMemoryReader::map(const std::string& filename) const {
    const auto found = files_.find(filename);
    if (found == files_.end()) return nullptr;
    // Each call makes a separate copy of the stored string.
    return std::make_shared<CopiedBytes>(found->second);
}

namespace {

// 2 MiB, that is 2,097,152 bytes.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Large blocks are aligned to huge pages and marked for them; small ones come from malloc.
std::byte* allocate_block(std::size_t bytes) {
    if (bytes < HUGE_PAGE) return static_cast<std::byte*>(std::malloc(bytes));
    // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded
    // up: 5,000,000 bytes becomes 3 pages, 6,291,456 bytes.
    const std::size_t reserved = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    auto* block = static_cast<std::byte*>(std::aligned_alloc(HUGE_PAGE, reserved));
#ifdef MADV_HUGEPAGE
    // The advice is only a hint; where MADV_HUGEPAGE is not defined the block is still aligned but
    // not marked.
    if (block) ::madvise(block, reserved, MADV_HUGEPAGE);
#endif
    return block;
}

}  // namespace

Buffer::Buffer(std::size_t bytes) : size_(bytes) {
    // An empty buffer keeps a null pointer and no owner.
    if (bytes == 0) return;
    data_ = allocate_block(bytes);
    if (!data_) throw std::bad_alloc();
    // Both malloc and aligned_alloc blocks are released with free, so one deleter covers either
    // path; copies of the Buffer share the block through this owner.
    owner_ = std::shared_ptr<void>(data_, [](void* block) { std::free(block); });
}

// The const_cast only lets one field serve both kinds of buffer; view_ records that these bytes
// must stay unwritten.
Buffer::Buffer(std::shared_ptr<const void> owner, const std::byte* data, std::size_t bytes)
    : data_(const_cast<std::byte*>(data)), size_(bytes), view_(true), owner_(std::move(owner)) {}

int64_t Variable::element_count() const {
    int64_t count = 1;
    // An empty shape gives 1, the element count of a scalar.
    for (const int64_t dim : shape) count *= dim;
    return count;
}

namespace {

// Reads fixed-size fields and checks every length against what is left of the file. Each read
// is told what it reads by a callable that puts it into words, called only when a message needs
// it: a load reads hundreds of fields and fails on none of them.
class BinaryCursor {
public:
    // label_ is kept by reference, so the cursor must not outlive the label string it was given.
    BinaryCursor(const FileBytes& file, const std::string& label)
        : position_(file.data()), remaining_(file.size()), label_(label) {}

    [[noreturn]] void fail(const std::string& problem) const {
        throw InferenceError("Invalid model file " + label_ + ": " + problem + ".");
    }

    // The next `count` bytes, in place.
    template <typename Describe>
    const std::byte* take(uint64_t count, const Describe& what) {
        // The description callable runs only here, on failure, so a successful read builds no
        // message.
        if (count > remaining_) fail("the file ends inside " + what() + " (truncated or corrupt file)");
        const std::byte* start = position_;
        position_ += count;
        remaining_ -= count;
        return start;
    }

    template <typename T, typename Describe>
    T read(const Describe& what) {
        T value{};
        // memcpy rather than a cast, because fields sit at arbitrary, often unaligned, offsets.
        std::memcpy(&value, take(sizeof(T), what), sizeof(T));
        return value;
    }

    template <typename Describe>
    std::string read_string(const Describe& what) {
        // A string is stored as a uint16 length that counts the trailing NUL, then the bytes:
        // "abc" is stored as length 4 and "abc\0". A length of zero leaves no room for the NUL and
        // is rejected.
        const auto length = read<uint16_t>([&] { return "the length of " + what(); });
        if (length == 0) fail("the length of " + what() + " is zero");
        const auto* bytes = reinterpret_cast<const char*>(take(length, what));
        if (bytes[length - 1] != '\0') fail(what() + " does not end with a NUL byte");
        return std::string(bytes, length - 1);
    }

    [[nodiscard]] uint64_t remaining() const { return remaining_; }

private:
    const std::byte* position_;
    uint64_t remaining_;
    const std::string& label_;
};

// A field's description that needs no words of its own.
auto named(const char* text) {
    // Only the pointer is captured, so text must be a string literal or otherwise outlive the
    // callable.
    return [text] { return std::string(text); };
}

DataType dtype_from_id(uint8_t id, BinaryCursor& cursor, const std::string& name) {
    // Any id from 0 through BFLOAT16's value is cast straight to DataType.
    if (id > static_cast<uint8_t>(DataType::BFLOAT16)) {
        cursor.fail("variable '" + name + "' has the unknown data type id " + std::to_string(id));
    }
    return static_cast<DataType>(id);
}

// Before version 4 a variable gave its item size and element count instead of a type and byte count.
DataType dtype_from_item_size(uint8_t item_bytes, BinaryCursor& cursor, const std::string& name) {
    // A 2-byte item in such a file is always read as INT16.
    switch (item_bytes) {
        case 4:
            return DataType::FLOAT32;
        case 2:
            return DataType::INT16;
        case 1:
            return DataType::INT8;
        default:
            // fail never returns, so no value follows the default case.
            cursor.fail("variable '" + name + "' has the unknown item size " + std::to_string(item_bytes));
    }
}

StoredVariable read_variable(BinaryCursor& cursor, const ModelBinaryHeader& header, const std::string& name) {
    const uint32_t version = header.binary_version;
    // part_of_it's callables capture what by reference and are valid only during this call.
    const auto what = [&name] { return "variable '" + name + "'"; };
    const auto part_of_it = [&what](const char* part) { return [&what, part] { return part + what(); }; };
    StoredVariable variable;
    const auto rank = cursor.read<uint8_t>(part_of_it("the rank of "));
    int64_t elements = 1;
    for (uint8_t axis = 0; axis < rank; ++axis) {
        const auto dim = cursor.read<uint32_t>(part_of_it("the shape of "));
        // The element count is multiplied in int64 with overflow checks: two dimensions of
        // 4,294,967,295 overflow and fail here.
        if (__builtin_mul_overflow(elements, static_cast<int64_t>(dim), &elements)) {
            cursor.fail("the shape of " + what() + " is too large");
        }
        variable.shape.push_back(dim);
    }
    uint64_t byte_count = 0;
    // From version 4 on, the stored byte count must equal elements times item size: shape [512,
    // 256] as FLOAT32 needs 524,288 bytes.
    if (version >= 4) {
        variable.dtype = dtype_from_id(cursor.read<uint8_t>(part_of_it("the type of ")), cursor, name);
        byte_count = cursor.read<uint32_t>(part_of_it("the byte count of "));
        uint64_t expected = 0;
        // A wrapped product could match a small byte count and leave a huge shape over few bytes.
        if (__builtin_mul_overflow(static_cast<uint64_t>(elements), item_size(variable.dtype), &expected)) {
            cursor.fail("the shape of " + what() + " is too large");
        }
        if (byte_count != expected) {
            cursor.fail(what() + " holds " + std::to_string(byte_count) +
                        " bytes but its shape and type need " + std::to_string(expected));
        }
    } else {
        variable.dtype =
            dtype_from_item_size(cursor.read<uint8_t>(part_of_it("the item size of ")), cursor, name);
        const auto count = cursor.read<uint32_t>(part_of_it("the element count of "));
        if (count != static_cast<uint64_t>(elements)) {
            cursor.fail(what() + " holds " + std::to_string(count) + " elements but its shape needs " +
                        std::to_string(elements));
        }
        byte_count = static_cast<uint64_t>(elements) * item_size(variable.dtype);
    }
    if (byte_count > cursor.remaining())
        cursor.fail("the file ends inside " + what() + " (truncated or corrupt file)");
    variable.byte_count = static_cast<std::size_t>(byte_count);
    // The variable points into the file's bytes, which must stay alive while it is used.
    variable.bytes = cursor.take(byte_count, part_of_it("the values of "));
    return variable;
}

}  // namespace

ModelBinaryContent read_model_binary(const FileBytes& file, const std::string& file_label,
                                     const VariableSink& sink) {
    // The cursor holds file_label by reference; it lives until this function returns.
    BinaryCursor cursor(file, file_label);
    ModelBinaryContent content;
    ModelBinaryHeader& header = content.header;
    header.binary_version = cursor.read<uint32_t>(named("the binary version"));
    // Versions 3 through 6 inclusive are accepted.
    if (header.binary_version < MIN_BINARY_VERSION || header.binary_version > MAX_BINARY_VERSION) {
        cursor.fail("binary version " + std::to_string(header.binary_version) +
                    " is not supported (this runtime reads versions " + std::to_string(MIN_BINARY_VERSION) +
                    " to " + std::to_string(MAX_BINARY_VERSION) + ")");
    }
    header.model_type = cursor.read_string(named("the model type name"));
    header.model_revision = cursor.read<uint32_t>(named("the model revision"));

    const auto variable_count = cursor.read<uint32_t>(named("the variable count"));
    // Duplicate variable names are rejected; alias names are not checked against this set.
    std::set<std::string> names;
    for (uint32_t index = 0; index < variable_count; ++index) {
        std::string name =
            cursor.read_string([index] { return "the name of variable " + std::to_string(index); });
        if (!names.insert(name).second) cursor.fail("variable '" + name + "' appears twice");
        StoredVariable variable = read_variable(cursor, header, name);
        // The sink runs before the next variable is read, so a later parse error throws after
        // earlier variables were already handed over.
        sink(header, name, std::move(variable));
    }

    // Aliases are kept as (alias, target) pairs in file order; their targets are not checked here.
    const auto alias_count = cursor.read<uint32_t>(named("the alias count"));
    for (uint32_t index = 0; index < alias_count; ++index) {
        std::string alias =
            cursor.read_string([index] { return "the name of alias " + std::to_string(index); });
        std::string target = cursor.read_string([&alias] { return "the target of alias '" + alias + "'"; });
        content.aliases.emplace_back(std::move(alias), std::move(target));
    }
    return content;
}

}  // namespace tolvane::inference
