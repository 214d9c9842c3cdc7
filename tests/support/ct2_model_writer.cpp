/*
 * Builds CTranslate2-style model folders in memory for tests. ModelBinWriter collects variables
 * and aliases in name-sorted maps, with every add_* call ending in add_bytes or a direct Entry,
 * and serialize() writes them after a header. transformer_layout walks a fixed list of variable
 * names and shapes and asks a TensorMaker for each array; random_transformer supplies a seeded,
 * deterministic maker. model_folder_files picks a storage type per variable, folds equal arrays
 * into aliases, and adds config.json and the vocabulary files. write_files then puts that
 * name-to-bytes map on disk.
 */
#include "support/ct2_model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "inference/model.h"

namespace tolvane::testing {

namespace {

// Copies the object's bytes, so values land in host byte order with no length prefix.
template <typename T>
void append_value(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A uint16 count that includes the trailing NUL, then the bytes and the NUL: "abc" becomes 4, 'a',
// 'b', 'c', 0. The count is cut to 16 bits, so the prefix fits only texts shorter than 65535
// bytes.
void append_string(std::string& out, const std::string& text) {
    append_value<uint16_t>(out, static_cast<uint16_t>(text.size() + 1));
    out += text;
    out.push_back('\0');
}

template <typename T>
std::string bytes_of(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Small, fast and the same everywhere, so generated models do not depend on the library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Advances the state by a fixed step and scrambles it with shifts and multiplies. The top 53
    // bits become a fraction in [0, 1), which is mapped linearly onto low..high.
    float uniform(float low, float high) {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const double unit = static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
        return low + static_cast<float>(unit) * (high - low);
    }

private:
    uint64_t state_;
};

// Draws one value per element in row-major order, so a [24, 16] shape consumes 384 draws; an empty
// shape gives a single value.
Tensor random_tensor(Random& random, std::vector<int64_t> shape, float low, float high) {
    Tensor tensor{std::move(shape), {}};
    int64_t count = 1;
    for (const int64_t dim : tensor.shape) count *= dim;
    tensor.values.resize(static_cast<std::size_t>(count));
    for (float& value : tensor.values) value = random.uniform(low, high);
    return tensor;
}

}  // namespace

ModelBinWriter::ModelBinWriter(uint32_t binary_version, std::string model_type, uint32_t model_revision)
    : binary_version_(binary_version), model_type_(std::move(model_type)), model_revision_(model_revision) {}

// The header fields depend on the binary version. From version 4 the type code is the DataType
// value and the count is the byte size; before that the code is the item size and the count is the
// element count. A [2, 3] float32 array stores count 24 in version 4, and code 4 with count 6 in
// version 3. A repeated name replaces the earlier entry.
void ModelBinWriter::add_bytes(const std::string& name, const std::vector<int64_t>& shape, DataType dtype,
                               std::string bytes) {
    Entry entry;
    int64_t count = 1;
    for (const int64_t dim : shape) {
        entry.shape.push_back(static_cast<uint32_t>(dim));
        count *= dim;
    }
    if (binary_version_ >= 4) {
        entry.type_code = static_cast<uint8_t>(dtype);
        entry.declared_count = static_cast<uint32_t>(bytes.size());
    } else {
        // Older versions carry only the item size, which gives each of these three types its own
        // code; other types are rejected.
        if (dtype != DataType::FLOAT32 && dtype != DataType::INT16 && dtype != DataType::INT8) {
            throw std::invalid_argument("binary versions before 4 store only float32, int16 and int8");
        }
        entry.type_code = static_cast<uint8_t>(inference::item_size(dtype));
        entry.declared_count = static_cast<uint32_t>(count);
    }
    entry.bytes = std::move(bytes);
    variables_[name] = std::move(entry);
}

// int8 and int16 also add a float32 "<name>_scale" variable; a dtype outside these cases adds
// nothing.
void ModelBinWriter::add_tensor(const std::string& name, const Tensor& tensor, DataType dtype) {
    const std::vector<float>& values = tensor.values;
    switch (dtype) {
        case DataType::FLOAT32:
            add_bytes(name, tensor.shape, dtype, bytes_of(values));
            return;
        case DataType::FLOAT16:
        case DataType::BFLOAT16: {
            std::vector<uint16_t> bits(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                bits[i] = dtype == DataType::FLOAT16 ? inference::float_to_half(values[i])
                                                     : inference::float_to_bfloat16(values[i]);
            }
            add_bytes(name, tensor.shape, dtype, bytes_of(bits));
            return;
        }
        case DataType::INT32: {
            std::vector<int32_t> integers(values.size());
            // Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            for (std::size_t i = 0; i < values.size(); ++i)
                integers[i] = static_cast<int32_t>(std::lround(values[i]));
            add_bytes(name, tensor.shape, dtype, bytes_of(integers));
            return;
        }
        case DataType::INT8: {
            // Per-row scales need rows and columns, so only rank 2 is accepted.
            if (tensor.shape.size() != 2)
                throw std::invalid_argument("int8 tensors must be matrices: " + name);
            const int64_t rows = tensor.shape[0];
            const int64_t cols = tensor.shape[1];
            std::vector<int8_t> quantized(values.size());
            std::vector<float> scales(static_cast<std::size_t>(rows));
            for (int64_t r = 0; r < rows; ++r) {
                float amax = 0.0f;
                for (int64_t c = 0; c < cols; ++c) amax = std::max(amax, std::fabs(values[r * cols + c]));
                // The scale multiplies the row so that its largest magnitude reaches 127; an
                // all-zero row keeps scale 1 and stays zero. For the row [0.5, -1.0] the scale is
                // 127. Then 0.5 gives 63.5, stored as 64 from version 5 (nearbyint, ties to even
                // in the default mode) and as 63 before; -1.0 gives -127.
                const float scale = amax != 0.0f ? 127.0f / amax : 1.0f;
                scales[r] = scale;
                for (int64_t c = 0; c < cols; ++c) {
                    const float scaled = values[r * cols + c] * scale;
                    quantized[r * cols + c] = static_cast<int8_t>(
                        binary_version_ >= 5 ? std::nearbyint(scaled) : std::trunc(scaled));
                }
            }
            add_bytes(name, tensor.shape, dtype, bytes_of(quantized));
            add_bytes(name + "_scale", {rows}, DataType::FLOAT32, bytes_of(scales));
            return;
        }
        case DataType::INT16: {
            float amax = 0.0f;
            for (const float value : values) amax = std::max(amax, std::fabs(value));
            // One scale covers the whole tensor and brings its largest magnitude to 1024. With a
            // largest magnitude of 2.0 the scale is 512 and 0.5 is stored as 256; the scale is
            // saved as a scalar.
            const float scale = amax != 0.0f ? 1024.0f / amax : 1.0f;
            std::vector<int16_t> quantized(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                quantized[i] = static_cast<int16_t>(std::nearbyint(values[i] * scale));
            }
            add_bytes(name, tensor.shape, dtype, bytes_of(quantized));
            add_bytes(name + "_scale", {}, DataType::FLOAT32, bytes_of(std::vector<float>{scale}));
            return;
        }
    }
}

// Integer types are written here because add_tensor would reject an int8 scalar (it requires rank
// 2) and would quantize an int16 against a scale. Float types go through add_tensor as a rank-0
// tensor.
void ModelBinWriter::add_attribute(const std::string& name, const Attribute& attribute) {
    switch (attribute.type) {
        case DataType::INT8:
            add_bytes(name, {}, attribute.type,
                      bytes_of(std::vector<int8_t>{static_cast<int8_t>(attribute.value)}));
            return;
        case DataType::INT16:
            add_bytes(name, {}, attribute.type,
                      bytes_of(std::vector<int16_t>{static_cast<int16_t>(attribute.value)}));
            return;
        case DataType::INT32:
            add_bytes(name, {}, attribute.type,
                      bytes_of(std::vector<int32_t>{static_cast<int32_t>(attribute.value)}));
            return;
        default:
            add_tensor(name, Tensor{{}, {static_cast<float>(attribute.value)}}, attribute.type);
    }
}

// For int8 the byte count and element count are equal, so the declared count is the text length in
// every version; no NUL is added.
void ModelBinWriter::add_string(const std::string& name, const std::string& text) {
    add_bytes(name, {static_cast<int64_t>(text.size())}, DataType::INT8, text);
}

// Stores the Entry as given, bypassing every check and conversion in add_bytes.
void ModelBinWriter::add_raw(const std::string& name, const std::vector<uint32_t>& shape, uint8_t type_code,
                             const std::string& bytes, uint32_t declared_count) {
    variables_[name] = Entry{shape, type_code, declared_count, bytes};
}

// Aliases are kept apart from variables, so the target is not checked to exist.
void ModelBinWriter::add_alias(const std::string& alias, const std::string& target) {
    aliases_[alias] = target;
}

// Layout: uint32 version, model type, uint32 revision, uint32 variable count. Each variable
// follows as its name, a uint8 rank, a uint32 per dimension, the uint8 type code, the uint32
// declared count and the raw bytes. Last come a uint32 alias count and the alias/target pairs.
// Maps iterate in name order, so equal contents give equal bytes.
std::string ModelBinWriter::serialize() const {
    std::string out;
    append_value<uint32_t>(out, binary_version_);
    append_string(out, model_type_);
    append_value<uint32_t>(out, model_revision_);
    append_value<uint32_t>(out, static_cast<uint32_t>(variables_.size()));
    for (const auto& [name, entry] : variables_) {
        append_string(out, name);
        append_value<uint8_t>(out, static_cast<uint8_t>(entry.shape.size()));
        for (const uint32_t dim : entry.shape) append_value<uint32_t>(out, dim);
        append_value<uint8_t>(out, entry.type_code);
        append_value<uint32_t>(out, entry.declared_count);
        out += entry.bytes;
    }
    append_value<uint32_t>(out, static_cast<uint32_t>(aliases_.size()));
    for (const auto& [alias, target] : aliases_) {
        append_string(out, alias);
        append_string(out, target);
    }
    return out;
}

nlohmann::json family_config(ModelFamily) {
    // Both Hugging Face converters write the same keys and values for these two families.
    return nlohmann::json{
        {"add_source_bos", false},        {"add_source_eos", false}, {"bos_token", "<s>"},
        {"decoder_start_token", "</s>"},  {"eos_token", "</s>"},     {"layer_norm_epsilon", nullptr},
        {"multi_query_attention", false}, {"unk_token", "<unk>"}};
}

// Special tokens come first, then fillers named "w" plus their own index, then the M2M100 language
// tokens, for size tokens in all. M2M100 with size 24 has 4 specials and 3 languages, leaving 17
// fillers "w4" to "w20", and the languages take indices 21 to 23; Marian with size 24 gets "w2" to
// "w23". size must cover the specials and languages, because the filler count is an unsigned
// subtraction.
std::vector<std::string> family_vocabulary(ModelFamily family, int64_t size) {
    std::vector<std::string> tokens;
    if (family == ModelFamily::MARIAN) {
        tokens = {"</s>", "<unk>"};
    } else {
        tokens = {"<s>", "<pad>", "</s>", "<unk>"};
    }
    const std::vector<std::string> languages = family == ModelFamily::M2M100
                                                   ? std::vector<std::string>{"__en__", "__de__", "__fr__"}
                                                   : std::vector<std::string>{};
    const auto words = static_cast<std::size_t>(size) - tokens.size() - languages.size();
    for (std::size_t i = 0; i < words; ++i) {
        std::string word = "w";
        word += std::to_string(tokens.size());
        tokens.push_back(std::move(word));
    }
    tokens.insert(tokens.end(), languages.begin(), languages.end());
    return tokens;
}

TransformerShape opus_mt_shape(int64_t positions) {
    TransformerShape shape;
    shape.family = ModelFamily::MARIAN;
    shape.depth = 512;
    shape.num_heads = 8;
    shape.ffn_depth = 2048;
    shape.encoder_layers = 6;
    shape.decoder_layers = 6;
    shape.vocabulary_size = 58100;
    shape.positions = positions;
    return shape;
}

// Requests each array from make in a fixed order, so a random maker's draws follow this order, and
// reordering the calls changes the weights a seed produces. Dense layers are [out, in] weights
// with [out] biases; norms are [depth] gamma and beta.
TestModel transformer_layout(const TransformerShape& shape, const TensorMaker& make) {
    const bool marian = shape.family == ModelFamily::MARIAN;
    const int64_t d = shape.depth;
    const int64_t f = shape.ffn_depth;
    const int64_t v = shape.vocabulary_size;
    TestModel model;
    auto add = [&](const std::string& name, std::vector<int64_t> dims) {
        model.weights[name] = make(name, dims);
    };
    auto linear = [&](const std::string& scope, int64_t out, int64_t in) {
        add(scope + "/weight", {out, in});
        add(scope + "/bias", {out});
    };
    auto norm = [&](const std::string& scope) {
        add(scope + "/gamma", {d});
        add(scope + "/beta", {d});
    };
    auto ffn = [&](const std::string& scope) {
        norm(scope + "/layer_norm");
        linear(scope + "/linear_0", f, d);
        linear(scope + "/linear_1", d, f);
    };
    add("encoder/embeddings_0/weight", {v, d});
    add("decoder/embeddings/weight", {v, d});
    add("decoder/projection/weight", {v, d});
    if (marian) add("decoder/projection/bias", {v});
    add("encoder/position_encodings/encodings", {shape.positions, d});
    add("decoder/position_encodings/encodings", {shape.positions, d});
    for (int64_t i = 0; i < shape.encoder_layers; ++i) {
        const std::string scope = "encoder/layer_" + std::to_string(i);
        norm(scope + "/self_attention/layer_norm");
        linear(scope + "/self_attention/linear_0", 3 * d, d);
        linear(scope + "/self_attention/linear_1", d, d);
        ffn(scope + "/ffn");
    }
    for (int64_t i = 0; i < shape.decoder_layers; ++i) {
        const std::string scope = "decoder/layer_" + std::to_string(i);
        norm(scope + "/self_attention/layer_norm");
        linear(scope + "/self_attention/linear_0", 3 * d, d);
        linear(scope + "/self_attention/linear_1", d, d);
        norm(scope + "/attention/layer_norm");
        linear(scope + "/attention/linear_0", d, d);
        linear(scope + "/attention/linear_1", 2 * d, d);
        linear(scope + "/attention/linear_2", d, d);
        ffn(scope + "/ffn");
    }
    if (!marian) {
        norm("encoder/layer_norm");
        norm("decoder/layer_norm");
    }

    auto& a = model.attributes;
    // sqrt(depth): 4.0 at the default depth of 16, about 22.6 at 512.
    const double scale = std::sqrt(static_cast<double>(d));
    for (const std::string side : {"encoder", "decoder"}) {
        a[side + "/num_heads"] = {DataType::INT16, static_cast<double>(shape.num_heads)};
        a[side + "/pre_norm"] = {DataType::INT8, marian ? 0.0 : 1.0};
        a[side + "/activation"] = {DataType::INT8, marian ? 2.0 : 0.0};
        a[side + "/scale_embeddings"] = {DataType::FLOAT32, scale};
    }
    a["encoder/embeddings_merge"] = {DataType::INT8, 0};
    a["encoder/multi_query_attention"] = {DataType::INT8, 0};
    a["decoder/multi_query_attention"] = {DataType::INT8, 0};
    a["decoder/start_from_zero_embedding"] = {DataType::INT8, marian ? 1.0 : 0.0};
    a["decoder/alignment_layer"] = {DataType::INT16, -1};
    a["decoder/alignment_heads"] = {DataType::INT16, 1};
    a["decoder/alibi"] = {DataType::INT8, 0};
    a["decoder/alibi_use_positive_positions"] = {DataType::INT8, 0};
    a["decoder/scale_alibi"] = {DataType::INT8, 0};

    model.shared_vocabulary = family_vocabulary(shape.family, v);
    model.config = family_config(shape.family);
    return model;
}

// A limit of sqrt(3 / n) gives variance 1 / n. Here n is the depth for embeddings (about 0.433 at
// depth 16) and the input width dims[1] for weight matrices.
TestModel random_transformer(const TransformerShape& shape, uint32_t seed) {
    Random random(seed);
    const float embedding_limit = std::sqrt(3.0f / static_cast<float>(shape.depth));
    // Embeddings and projection are tied, and both sides share one position table, as converted.
    const Tensor embeddings =
        random_tensor(random, {shape.vocabulary_size, shape.depth}, -embedding_limit, embedding_limit);
    // Both shared tables are drawn before any other array, and each request returns a copy.
    const Tensor positions = random_tensor(random, {shape.positions, shape.depth}, -0.5f, 0.5f);
    return transformer_layout(shape, [&](const std::string& name, const std::vector<int64_t>& dims) {
        if (name.ends_with("embeddings_0/weight") || name.ends_with("embeddings/weight") ||
            name == "decoder/projection/weight") {
            return embeddings;
        }
        if (name.ends_with("/encodings")) return positions;
        // Order matters: the projection bias is matched by name before the rank-1 rule covers the
        // remaining biases and betas, and whatever is left is rank 2.
        if (name.ends_with("/gamma")) return random_tensor(random, dims, 0.8f, 1.2f);
        if (name == "decoder/projection/bias") return random_tensor(random, dims, -0.5f, 0.5f);
        if (dims.size() == 1) return random_tensor(random, dims, -0.1f, 0.1f);
        const float limit = std::sqrt(3.0f / static_cast<float>(dims[1]));
        return random_tensor(random, dims, -limit, limit);
    });
}

// Names that is_weight_matrix accepts at their rank get weight_dtype, and all others get
// other_dtype; attributes follow with their own types.
std::map<std::string, std::string> model_folder_files(const TestModel& model,
                                                      const ModelFolderOptions& options) {
    ModelBinWriter writer(options.binary_version, options.model_type, options.model_revision);
    // Equal arrays are stored once under the alphabetically first name (names are sorted already).
    std::vector<const std::string*> stored;
    for (const auto& [name, tensor] : model.weights) {
        const std::string* original = nullptr;
        // Scalars are never aliased, and each tensor is compared element by element with every
        // stored one. An aliased name gets no variable of its own, so it shares the stored one's
        // type and has no "_scale" companion.
        if (options.alias_equal_tensors && !tensor.shape.empty()) {
            for (const std::string* candidate : stored) {
                const Tensor& other = model.weights.at(*candidate);
                if (other.shape == tensor.shape && other.values == tensor.values) {
                    original = candidate;
                    break;
                }
            }
        }
        if (original) {
            writer.add_alias(name, *original);
            continue;
        }
        stored.push_back(&name);
        writer.add_tensor(name, tensor,
                          inference::is_weight_matrix(name, static_cast<int64_t>(tensor.shape.size()))
                              ? options.weight_dtype
                              : options.other_dtype);
    }
    for (const auto& [name, attribute] : model.attributes) writer.add_attribute(name, attribute);

    std::map<std::string, std::string> files;
    files["model.bin"] = writer.serialize();
    // config.json is written only from binary version 6 and only for a non-null config.
    if (options.binary_version >= 6 && !model.config.is_null()) files["config.json"] = model.config.dump(2);
    // JSON vocabularies are one string array; text vocabularies put each token on its own line,
    // the last one included.
    auto vocabulary_file = [&](const std::string& base, const std::vector<std::string>& tokens) {
        if (options.json_vocabulary) {
            files[base + ".json"] = nlohmann::json(tokens).dump();
            return;
        }
        std::string text;
        for (const std::string& token : tokens) text += token + "\n";
        files[base + ".txt"] = text;
    };
    if (!model.shared_vocabulary.empty()) {
        vocabulary_file("shared_vocabulary", model.shared_vocabulary);
    } else {
        vocabulary_file("source_vocabulary", model.source_vocabulary);
        vocabulary_file("target_vocabulary", model.target_vocabulary);
    }
    return files;
}

// Files are written in name order, truncating existing ones; a failure throws with the earlier
// files already on disk.
void write_files(const std::filesystem::path& folder, const std::map<std::string, std::string>& files) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
    }
}

void write_model_folder(const std::filesystem::path& folder, const TestModel& model,
                        const ModelFolderOptions& options) {
    write_files(folder, model_folder_files(model, options));
}

}  // namespace tolvane::testing
