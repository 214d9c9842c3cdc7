#pragma once
// One loaded model folder: its variables converted to the compute type, aliases resolved, the
// decoding configuration and the vocabularies. A Model is built once and then only read, so one
// instance serves every translation thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "inference/model_reader.h"
#include "inference/types.h"
#include "inference/vocabulary.h"

namespace tolvane::inference {

struct ModelConfig {
    bool add_source_bos = false;
    bool add_source_eos = false;
    std::string bos_token = "<s>";
    std::string eos_token = "</s>";
    std::string unk_token = "<unk>";
    // nullopt: the first target-prefix token starts the decoder.
    std::optional<std::string> decoder_start_token = "<s>";
    float layer_norm_epsilon = 1e-5f;
};

class Model {
public:
    static std::shared_ptr<const Model> load(const ModelReader& reader, ComputeType compute_type);
    static std::shared_ptr<const Model> load(const std::string& folder, ComputeType compute_type);

    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    [[nodiscard]] const std::string& description() const noexcept { return description_; }
    [[nodiscard]] const std::string& model_type() const noexcept { return header_.model_type; }
    [[nodiscard]] uint32_t binary_version() const noexcept { return header_.binary_version; }
    [[nodiscard]] uint32_t model_revision() const noexcept { return header_.model_revision; }
    [[nodiscard]] ResolvedComputeType compute_type() const noexcept { return compute_type_; }
    // Files older than version 5 truncated instead of rounding when they quantized.
    [[nodiscard]] bool round_before_cast() const noexcept { return header_.binary_version >= 5; }

    // The variable of that name (aliases followed), or nullptr.
    [[nodiscard]] const Variable* find(const std::string& name) const;
    // As find, but a missing variable is an error naming the model.
    [[nodiscard]] const Variable& get(const std::string& name) const;
    [[nodiscard]] bool contains(const std::string& name) const { return find(name) != nullptr; }
    // Every variable name (aliases included), for the checks of unsupported features.
    [[nodiscard]] std::vector<std::string> variable_names() const;

    // A scalar attribute converted from whatever type it was saved in; before revision 5 some
    // attributes lived at the top level, so "scope/name" falls back to "name".
    [[nodiscard]] std::optional<double> scalar_attribute(const std::string& name) const;
    [[nodiscard]] double scalar_attribute(const std::string& name, double fallback) const;
    [[nodiscard]] std::optional<DataType> attribute_type(const std::string& name) const;
    // A text attribute saved as int8 bytes (binary versions before 6).
    [[nodiscard]] std::optional<std::string> string_attribute(const std::string& name) const;

    [[nodiscard]] const ModelConfig& config() const noexcept { return config_; }
    [[nodiscard]] const Vocabulary& source_vocabulary() const noexcept { return *source_vocabulary_; }
    [[nodiscard]] const Vocabulary& target_vocabulary() const noexcept { return *target_vocabulary_; }
    // The file label of each vocabulary, for error messages.
    [[nodiscard]] const std::string& source_vocabulary_label() const noexcept {
        return source_vocabulary_label_;
    }
    [[nodiscard]] const std::string& target_vocabulary_label() const noexcept {
        return target_vocabulary_label_;
    }

    // Throws InferenceError "Invalid model <folder>: <problem>."
    [[noreturn]] void fail(const std::string& problem) const;

private:
    Model() = default;
    void read_variables(const ModelReader& reader, ComputeType requested);
    void finish_weight_conversion();
    void register_aliases(const std::vector<std::pair<std::string, std::string>>& aliases);
    void read_config(const ModelReader& reader);
    void read_vocabularies(const ModelReader& reader);
    const Variable* find_attribute(const std::string& name) const;

    std::string description_;
    std::string model_file_label_;
    ModelBinaryHeader header_;
    ResolvedComputeType compute_type_ = ResolvedComputeType::FLOAT32;
    std::unordered_map<std::string, std::shared_ptr<Variable>> variables_;
    ModelConfig config_;
    // One object for both sides when the model shares its vocabulary.
    std::shared_ptr<const Vocabulary> source_vocabulary_;
    std::shared_ptr<const Vocabulary> target_vocabulary_;
    std::string source_vocabulary_label_;
    std::string target_vocabulary_label_;
};

// True for the variables that are matrix weights with a per-row scale once quantized
// (linear layers, embeddings, the output projection).
bool is_weight_matrix(const std::string& name, int64_t rank);

}  // namespace tolvane::inference
