#pragma once
// Writes CTranslate2-format model folders for tests and benchmarks: model.bin (binary versions 3 to
// 6, any shape, float32 / float16 / bfloat16 / int16 / int8 weights, aliases), config.json and the
// vocabulary files. Everything is plain values built on the caller's thread.
//
// Typical use:
//   TransformerShape shape;  shape.family = ModelFamily::M2M100;
//   TestModel model = random_transformer(shape, /*seed=*/7);
//   write_model_folder(folder, model, {.weight_dtype = DataType::INT8});
// A hand-built model fills `TestModel::weights` itself (see word_mapping_model.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inference/types.h"

namespace tolvane::testing {

using inference::DataType;

// A float array before it is saved; row-major.
struct Tensor {
    std::vector<int64_t> shape;
    std::vector<float> values;
};

// A scalar attribute: the value and the type it is saved as (int8 for flags).
struct Attribute {
    DataType type = DataType::INT8;
    double value = 0.0;
};

// model.bin built in memory, variables and aliases written sorted by name as the converter does.
class ModelBinWriter {
public:
    explicit ModelBinWriter(uint32_t binary_version = 6, std::string model_type = "TransformerSpec",
                            uint32_t model_revision = 7);

    // Saves the floats as `dtype`: float16/bfloat16 rounded to nearest even; int8 per row with a
    // float32 "<name>_scale" [rows] (rounded from version 5, truncated before); int16 with one
    // float32 "<name>_scale"; int32 rounded.
    void add_tensor(const std::string& name, const Tensor& tensor, DataType dtype = DataType::FLOAT32);
    void add_attribute(const std::string& name, const Attribute& attribute);
    // Texts are saved as rank-1 int8 arrays of their bytes.
    void add_string(const std::string& name, const std::string& text);
    // Exact bytes with any shape and type id (item-size code before version 4), for malformed files.
    void add_raw(const std::string& name, const std::vector<uint32_t>& shape, uint8_t type_code,
                 const std::string& bytes, uint32_t declared_count);
    void add_alias(const std::string& alias, const std::string& target);

    [[nodiscard]] std::string serialize() const;
    [[nodiscard]] uint32_t binary_version() const noexcept { return binary_version_; }

private:
    struct Entry {
        std::vector<uint32_t> shape;
        uint8_t type_code = 0;
        uint32_t declared_count = 0;  // bytes from version 4, elements before
        std::string bytes;
    };
    void add_bytes(const std::string& name, const std::vector<int64_t>& shape, DataType dtype,
                   std::string bytes);

    uint32_t binary_version_;
    std::string model_type_;
    uint32_t model_revision_;
    std::map<std::string, Entry> variables_;
    std::map<std::string, std::string> aliases_;
};

enum class ModelFamily { MARIAN, M2M100 };

struct TransformerShape {
    ModelFamily family = ModelFamily::MARIAN;
    int64_t depth = 16;
    int64_t num_heads = 2;
    int64_t ffn_depth = 32;
    int64_t encoder_layers = 2;
    int64_t decoder_layers = 2;
    int64_t vocabulary_size = 24;  // one shared vocabulary
    int64_t positions = 64;
};

// A model before it is written: float weights by variable name, attributes, the shared
// vocabulary (or separate ones) and the config.json content.
struct TestModel {
    std::map<std::string, Tensor> weights;
    std::map<std::string, Attribute> attributes;
    std::vector<std::string> shared_vocabulary;
    std::vector<std::string> source_vocabulary;  // used when shared_vocabulary is empty
    std::vector<std::string> target_vocabulary;
    nlohmann::json config = nlohmann::json::object();
};

// Gives the values of one variable of the layout, given its name and shape.
using TensorMaker = std::function<Tensor(const std::string& name, const std::vector<int64_t>& shape)>;

// Every variable, attribute and config entry that the converter writes for a model of that family
// (Marian: post-norm, Swish, zero start embedding, projection bias; M2M100: pre-norm, ReLU, final
// norms), each array filled by `make`, with family_vocabulary and family_config.
TestModel transformer_layout(const TransformerShape& shape, const TensorMaker& make);

// transformer_layout with uniform random weights of a scale that keeps activations moderate,
// embeddings and projection tied, one position table for both sides.
TestModel random_transformer(const TransformerShape& shape, uint32_t seed);
// The shape of the published OPUS-MT conversions: d_model 512, 8 heads, FFN 2048, 6+6 layers and a
// vocabulary of 58,100, with that many position rows.
TransformerShape opus_mt_shape(int64_t positions = 512);

// The config.json that the converter writes for the family.
nlohmann::json family_config(ModelFamily family);

// The vocabulary of `size` tokens: Marian "</s>", "<unk>", then "w3"...; M2M100 "<s>", "<pad>",
// "</s>", "<unk>", then words and at the end the language tokens "__en__", "__de__", "__fr__".
std::vector<std::string> family_vocabulary(ModelFamily family, int64_t size);

struct ModelFolderOptions {
    DataType weight_dtype = DataType::FLOAT32;  // type of the ".../weight" matrices
    DataType other_dtype =
        DataType::FLOAT32;  // type of the other float arrays (float16: an int8_float16 export)
    uint32_t binary_version = 6;
    uint32_t model_revision = 7;
    std::string model_type = "TransformerSpec";
    bool alias_equal_tensors = true;  // store equal arrays once, the others as aliases (as converters do)
    bool json_vocabulary = true;      // .json vocabularies, else the older .txt ones
};

// model.bin and the side files as name -> bytes (for a ModelMemoryReader or to edit before writing).
std::map<std::string, std::string> model_folder_files(const TestModel& model,
                                                      const ModelFolderOptions& options);
// Writes model_folder_files into the folder (created when missing).
void write_model_folder(const std::filesystem::path& folder, const TestModel& model,
                        const ModelFolderOptions& options = {});
void write_files(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

}  // namespace tolvane::testing
