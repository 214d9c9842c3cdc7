/*
 * Loads a model folder into a Model: read_variables maps model.bin, and a sink called once per
 * stored variable decides its form. That form is either the file's own bytes, a float32 widening
 * of float16/bfloat16, or, when the resolved compute type is INT8, a direct int8 quantisation of
 * float weight matrices. finish_weight_conversion then checks integer weights against their scales
 * and converts them to the compute type, and register_aliases makes alias names share the finished
 * variables. read_config must come after the variables, because it reads model.bin's version and
 * attributes. read_vocabularies must come after read_config, because it uses the unknown token.
 * find, get and the attribute readers look names up in the same variables_ map.
 */
#include "inference/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

#include "inference/ops.h"
#include "inference/parallel.h"

namespace tolvane::inference {

namespace {

// Limits how far a chain of aliases is followed, so a cycle fails instead of looping forever.
constexpr int MAX_ALIAS_DEPTH = 16;
// Old int16 files carry no scale; their converter multiplied by this constant.
constexpr float LEGACY_INT16_SCALE = 1000.0f;

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The stored row `r` of a float16 or bfloat16 (or unaligned float32) array as float32.
void widen_row(const StoredVariable& source, int64_t r, int64_t cols, float* out) {
    // Row r starts r * cols items in: row 3 of a float16 array with 1024 columns starts at byte
    // 6144.
    const std::byte* row = source.bytes + static_cast<std::size_t>(r * cols) * item_size(source.dtype);
    if (source.dtype == DataType::FLOAT32) {
        // memcpy rather than a float pointer, because this path is for float32 bytes that may not
        // be aligned for float.
        std::memcpy(out, row, static_cast<std::size_t>(cols) * sizeof(float));
        return;
    }
    for (int64_t c = 0; c < cols; ++c) {
        uint16_t bits = 0;
        // Each 2-byte value is copied out before widening, so unaligned rows are read correctly
        // too.
        std::memcpy(&bits, row + c * 2, sizeof(bits));
        out[c] = source.dtype == DataType::FLOAT16 ? half_to_float(bits) : bfloat16_to_float(bits);
    }
}

// The rows of a stored array, converted row by row over the thread team; large arrays are what
// makes a float16 model slow to load.
template <typename RowAction>
void for_each_widened_row(const StoredVariable& source, int64_t rows, int64_t cols, RowAction&& action) {
    // The condition given to parallel_for holds from 2^16 = 65536 elements, a 256 x 256 matrix for
    // example. Each call handles its own r, so `action` writes disjoint rows, and each thread
    // reuses its own row buffer.
    parallel_for(rows, rows * cols >= (int64_t{1} << 16), [&](int64_t r) {
        thread_local std::vector<float> row;
        row.resize(static_cast<std::size_t>(cols));
        widen_row(source, r, cols, row.data());
        action(r, row.data());
    });
}

Variable widen_to_float32(const StoredVariable& source) {
    Variable widened;
    widened.shape = source.shape;
    widened.dtype = DataType::FLOAT32;
    // Every dimension but the last counts as rows, and a scalar counts as one column. A float16
    // {4, 3} array with 24 bytes has 12 items, so 4 rows. A last dimension of 0 gives 0 rows
    // instead of dividing by zero.
    const int64_t cols = source.shape.empty() ? 1 : source.shape.back();
    const int64_t rows = cols == 0 ? 0 : static_cast<int64_t>(source.byte_count / item_size(source.dtype)) / cols;
    widened.data = Buffer(static_cast<std::size_t>(rows * cols) * sizeof(float));
    float* out = widened.values<float>();
    for_each_widened_row(source, rows, cols, [&](int64_t r, const float* row) {
        std::copy(row, row + cols, out + r * cols);
    });
    return widened;
}

// A float weight matrix quantised per row straight from its stored form, without a float32 copy
// of the whole matrix.
Variable quantize_to_int8(const StoredVariable& source, bool round, Variable& scales) {
    // Needs rank 2, since shape.at throws otherwise; callers pass only weight matrices.
    const int64_t rows = source.shape.at(0);
    const int64_t cols = source.shape.at(1);
    Variable quantized;
    quantized.shape = source.shape;
    quantized.dtype = DataType::INT8;
    quantized.data = Buffer(static_cast<std::size_t>(rows * cols));
    scales.shape = {rows};
    scales.dtype = DataType::FLOAT32;
    scales.data = Buffer(static_cast<std::size_t>(rows) * sizeof(float));
    int8_t* out = quantized.values<int8_t>();
    float* row_scales = scales.values<float>();
    for_each_widened_row(source, rows, cols, [&](int64_t r, const float* row) {
        // Each row is quantised on its own, with its scale stored at row_scales[r].
        ops::quantize_rows_s8(row, 1, cols, out + r * cols, row_scales + r, round);
    });
    return quantized;
}

Variable quantize_to_int8(const Variable& source, bool round, Variable& scales) {
    // Lets an in-memory float32 matrix, such as a dequantised int16 weight, take the same per-row
    // path as stored bytes.
    StoredVariable stored{source.shape, source.dtype, source.data.data(), source.data.size()};
    return quantize_to_int8(stored, round, scales);
}

// The stored bytes used where they lie in the file when their address suits the type, else copied.
Variable kept_as_stored(const std::shared_ptr<const FileBytes>& file, const StoredVariable& source) {
    Variable variable;
    variable.shape = source.shape;
    variable.dtype = source.dtype;
    const auto address = reinterpret_cast<std::uintptr_t>(source.bytes);
    // Bytes aligned for their type are used in place in the mapping, with the Buffer given the
    // file's shared pointer. Unaligned bytes are copied into a new buffer.
    if (address % item_size(source.dtype) == 0) {
        variable.data = Buffer(file, source.bytes, source.byte_count);
    } else if (source.byte_count > 0) {  // an empty array has no bytes to copy (and no buffer)
        variable.data = Buffer(source.byte_count);
        std::memcpy(variable.data.data(), source.bytes, source.byte_count);
    }
    return variable;
}

// Integer weights back to float: int8 rows divide by their row scale, int16 by one scale.
template <typename Integer>
Variable dequantize(const Variable& source, const float* scales, bool per_row) {
    const int64_t rows = source.dim(0);
    const int64_t cols = source.dim(1);
    Variable widened;
    widened.shape = source.shape;
    widened.dtype = DataType::FLOAT32;
    widened.data = Buffer(static_cast<std::size_t>(rows * cols) * sizeof(float));
    const Integer* in = source.values<Integer>();
    float* out = widened.values<float>();
    for (int64_t r = 0; r < rows; ++r) {
        // Per-row int8: 100 with a row scale of 50 gives 2.0. int16 uses one scale: 1500 with the
        // legacy 1000 gives 1.5.
        const float scale = per_row ? scales[r] : scales[0];
        for (int64_t c = 0; c < cols; ++c) out[r * cols + c] = static_cast<float>(in[r * cols + c]) / scale;
    }
    return widened;
}

// Reads the first element as a double, widening the 16-bit float formats. A dtype outside the
// listed ones reads as 0.
double scalar_value(const Variable& variable) {
    switch (variable.dtype) {
        case DataType::FLOAT32:
            return *variable.values<float>();
        case DataType::INT8:
            return *variable.values<int8_t>();
        case DataType::INT16:
            return *variable.values<int16_t>();
        case DataType::INT32:
            return *variable.values<int32_t>();
        case DataType::FLOAT16:
            return half_to_float(*variable.values<uint16_t>());
        case DataType::BFLOAT16:
            return bfloat16_to_float(*variable.values<uint16_t>());
    }
    return 0.0;
}

}  // namespace

// "encoder/layer_0/ffn/linear_0/weight" of rank 2 is a weight matrix; "…/weight_scale" and a
// rank-1 "weight" are not.
bool is_weight_matrix(const std::string& name, int64_t rank) {
    return rank == 2 && (name == "weight" || ends_with(name, "/weight"));
}

std::shared_ptr<const Model> Model::load(const std::string& folder, ComputeType compute_type) {
    return load(ModelFolderReader(folder), compute_type);
}

// The order of these steps matters: config reading needs the header's version and the attributes,
// and vocabulary loading needs config's unknown token.
std::shared_ptr<const Model> Model::load(const ModelReader& reader, ComputeType compute_type) {
    std::shared_ptr<Model> model(new Model());
    model->description_ = reader.description();
    model->read_variables(reader, compute_type);
    model->read_config(reader);
    model->read_vocabularies(reader);
    return model;
}

void Model::fail(const std::string& problem) const {
    // Always throws, so callers treat the code after a fail call as reached only when the check
    // passed.
    throw InferenceError("Invalid model " + description_ + ": " + problem + ".");
}

void Model::read_variables(const ModelReader& reader, ComputeType requested) {
    const std::string filename = "model.bin";
    model_file_label_ = reader.file_label(filename);
    const std::shared_ptr<const FileBytes> file = reader.map(filename);
    if (!file) throw InferenceError("The model folder " + description_ + " has no model.bin file.");

    // The compute type of DEFAULT follows the first weight matrix; converters save them all alike.
    std::optional<ResolvedComputeType> resolved;
    // An explicitly requested type is resolved at once. DEFAULT and AUTO wait for the first weight
    // matrix the sink sees, and are resolved with true when that matrix is saved as INT8 or INT16.
    if (requested != ComputeType::DEFAULT && requested != ComputeType::AUTO) {
        resolved = resolve_compute_type(requested, false);
    }
    auto compute_type_for = [&](DataType saved) {
        if (!resolved)
            resolved = resolve_compute_type(requested, saved == DataType::INT8 || saved == DataType::INT16);
        return *resolved;
    };
    // Weights stored in the compute type stay in the mapped file; the others are converted now.
    auto sink = [&](const ModelBinaryHeader& header, const std::string& name, StoredVariable&& stored) {
        // A float or half weight matrix under INT8 compute is quantised straight from the file;
        // binary version 5 and later round before the cast.
        const bool half = stored.dtype == DataType::FLOAT16 || stored.dtype == DataType::BFLOAT16;
        if (is_weight_matrix(name, stored.rank())) {
            if (compute_type_for(stored.dtype) == ResolvedComputeType::INT8 &&
                (stored.dtype == DataType::FLOAT32 || half)) {
                auto scales = std::make_shared<Variable>();
                Variable quantized = quantize_to_int8(stored, header.binary_version >= 5, *scales);
                variables_[name + "_scale"] = std::move(scales);
                variables_[name] = std::make_shared<Variable>(std::move(quantized));
                return;
            }
        } else if (ends_with(name, "_scale") && variables_.contains(name)) {
            return;  // this weight was saved as float and already has the scale made at load
        }
        // Half arrays that were not quantised are widened. Everything else, int8 and int16 weights
        // included, keeps its stored form until finish_weight_conversion.
        variables_[name] =
            std::make_shared<Variable>(half ? widen_to_float32(stored) : kept_as_stored(file, stored));
    };

    const ModelBinaryContent content = read_model_binary(*file, model_file_label_, sink);
    header_ = content.header;
    // If no weight matrix was seen, DEFAULT and AUTO resolve as if the weights were float.
    compute_type_ = resolved.value_or(resolve_compute_type(requested, false));
    // Conversion runs before the aliases, so that aliases share the converted weights and their
    // final scales.
    finish_weight_conversion();
    register_aliases(content.aliases);
}

void Model::finish_weight_conversion() {
    const bool round = round_before_cast();
    // The names are copied first because the loop erases and inserts scale entries, which would
    // break iteration over the map itself.
    std::vector<std::string> names;
    names.reserve(variables_.size());
    for (const auto& entry : variables_) names.push_back(entry.first);
    for (const std::string& name : names) {
        const auto entry = variables_.find(name);
        if (entry == variables_.end() || !is_weight_matrix(name, entry->second->rank()))
            continue;  // a dropped scale
        Variable& variable = *entry->second;
        const std::string scale_name = name + "_scale";
        const auto scale_entry = variables_.find(scale_name);
        const Variable* scale = scale_entry == variables_.end() ? nullptr : scale_entry->second.get();
        const int64_t rows = variable.dim(0);

        if (variable.dtype == DataType::INT8) {
            // An int8 weight needs a float32 scale with one value per row. Only FLOAT32 compute
            // dequantises it and drops the scale; other compute types keep the int8 weight and its
            // scales.
            if (!scale || scale->dtype != DataType::FLOAT32 || scale->element_count() != rows) {
                fail("the int8 weight '" + name + "' needs a float32 '" + scale_name + "' with " +
                     std::to_string(rows) + " values");
            }
            if (compute_type_ == ResolvedComputeType::FLOAT32) {
                variable = dequantize<int8_t>(variable, scale->values<float>(), true);
                variables_.erase(scale_name);
            }
        } else if (variable.dtype == DataType::INT16) {
            // int16 is always dequantised, with its single saved scale or 1000: a stored 2500
            // becomes 2.5. Under INT8 compute it is then quantised again per row, and the new
            // scales take the old scale's name.
            float legacy = LEGACY_INT16_SCALE;
            const float* int16_scale = &legacy;
            if (scale) {
                if (scale->dtype != DataType::FLOAT32 || scale->element_count() != 1) {
                    fail("the int16 weight '" + name + "' needs a single float32 '" + scale_name + "'");
                }
                int16_scale = scale->values<float>();
            }
            variable = dequantize<int16_t>(variable, int16_scale, false);
            variables_.erase(scale_name);
            if (compute_type_ == ResolvedComputeType::INT8) {
                auto scales = std::make_shared<Variable>();
                variable = quantize_to_int8(variable, round, *scales);
                variables_[scale_name] = std::move(scales);
            }
        } else if (variable.dtype != DataType::FLOAT32) {
            fail("the weight '" + name + "' is saved as " + std::string(data_type_name(variable.dtype)) +
                 ", which cannot be used as a weight");
        }
    }
}

void Model::register_aliases(const std::vector<std::pair<std::string, std::string>>& aliases) {
    // The pending map lets a chain such as alias → alias → variable be followed, for at most 16
    // steps. For a → b and b → a, each step finds the other alias until the limit, and then fails.
    std::unordered_map<std::string, std::string> pending(aliases.begin(), aliases.end());
    for (const auto& [alias, first_target] : aliases) {
        // An alias listed twice fails on its second entry, because the first one has already made
        // it a variable.
        if (variables_.contains(alias)) fail("the alias '" + alias + "' has the name of a variable");
        std::string target = first_target;
        for (int depth = 0; !variables_.contains(target); ++depth) {
            const auto next = pending.find(target);
            if (next == pending.end() || depth == MAX_ALIAS_DEPTH) {
                fail("the alias '" + alias + "' points to the missing variable '" + first_target + "'");
            }
            target = next->second;
        }
        // The alias shares the target's shared pointer, and so do its "_scale" and "_zero"
        // partners unless the alias already has its own.
        variables_[alias] = variables_.at(target);
        for (const char* suffix : {"_scale", "_zero"}) {
            const auto partner = variables_.find(target + suffix);
            if (partner != variables_.end() && !variables_.contains(alias + suffix)) {
                variables_[alias + suffix] = partner->second;
            }
        }
    }
}

const Variable* Model::find(const std::string& name) const {
    const auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : found->second.get();
}

const Variable& Model::get(const std::string& name) const {
    const Variable* variable = find(name);
    if (!variable) fail("the variable '" + name + "' is missing from model.bin");
    return *variable;
}

std::vector<std::string> Model::variable_names() const {
    std::vector<std::string> names;
    names.reserve(variables_.size());
    for (const auto& entry : variables_) names.push_back(entry.first);
    // Sorted, so the list does not depend on the map's iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

const Variable* Model::find_attribute(const std::string& name) const {
    const Variable* variable = find(name);
    if (!variable) {
        const auto slash = name.rfind('/');
        // Falls back to the name's last part: "decoder/scale_embeddings" also finds a plain
        // "scale_embeddings".
        if (slash != std::string::npos) variable = find(name.substr(slash + 1));
    }
    return variable;
}

std::optional<double> Model::scalar_attribute(const std::string& name) const {
    const Variable* variable = find_attribute(name);
    if (!variable) return std::nullopt;
    // A present attribute with other than exactly one value throws instead of returning nullopt.
    if (variable->element_count() != 1) fail("the attribute '" + name + "' is not a single value");
    return scalar_value(*variable);
}

double Model::scalar_attribute(const std::string& name, double fallback) const {
    return scalar_attribute(name).value_or(fallback);
}

std::optional<DataType> Model::attribute_type(const std::string& name) const {
    const Variable* variable = find_attribute(name);
    if (!variable) return std::nullopt;
    return variable->dtype;
}

std::optional<std::string> Model::string_attribute(const std::string& name) const {
    const Variable* variable = find(name);
    if (!variable) return std::nullopt;
    // A text is an int8 array of rank 0 or 1 whose bytes are the characters; the length is the
    // element count, with no terminator. Unlike the scalars, there is no fallback to the short
    // name.
    if (variable->dtype != DataType::INT8 || variable->rank() > 1) {
        fail("the attribute '" + name + "' is not a text");
    }
    const auto* bytes = reinterpret_cast<const char*>(variable->data.data());
    return std::string(bytes, static_cast<std::size_t>(variable->element_count()));
}

void Model::read_config(const ModelReader& reader) {
    // Before version 6, config.json is not read at all. Unless user_decoder_start_tokens is set,
    // the start token is bos when with_target_bos is unset or non-zero, and eos otherwise.
    if (binary_version() < 6) {
        // Before config.json these settings were attributes of model.bin.
        config_.unk_token = string_attribute("unk_token").value_or("<unk>");
        config_.bos_token = string_attribute("bos_token").value_or("<s>");
        config_.eos_token = string_attribute("eos_token").value_or("</s>");
        config_.add_source_bos = scalar_attribute("with_source_bos", 0.0) != 0.0;
        config_.add_source_eos = scalar_attribute("with_source_eos", 0.0) != 0.0;
        if (scalar_attribute("user_decoder_start_tokens", 0.0) != 0.0) {
            config_.decoder_start_token.reset();
        } else if (scalar_attribute("with_target_bos", 1.0) != 0.0) {
            config_.decoder_start_token = config_.bos_token;
        } else {
            config_.decoder_start_token = config_.eos_token;
        }
        return;
    }
    const std::string filename = "config.json";
    // Without a config.json, every setting keeps its default.
    if (!reader.exists(filename)) return;
    const std::string label = reader.file_label(filename);
    auto stream = reader.open(filename);
    if (!stream) throw InferenceError("Cannot open the model configuration " + label + ".");
    nlohmann::json document;
    try {
        document =
            nlohmann::json::parse(std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>());
    } catch (const nlohmann::json::exception& error) {
        throw InferenceError("Invalid model configuration " + label + ": " + error.what());
    }
    if (!document.is_object())
        throw InferenceError("Invalid model configuration " + label + ": expected an object.");

    // A missing or null key keeps its default; any other value of the wrong type throws.
    auto text = [&](const char* key, std::string& out) {
        const auto found = document.find(key);
        if (found == document.end() || found->is_null()) return;
        if (!found->is_string()) {
            throw InferenceError("Invalid model configuration " + label + ": '" + key + "' is not a text.");
        }
        out = found->get<std::string>();
    };
    auto flag = [&](const char* key, bool& out) {
        const auto found = document.find(key);
        if (found == document.end() || found->is_null()) return;
        if (!found->is_boolean()) {
            throw InferenceError("Invalid model configuration " + label + ": '" + key +
                                 "' is not true or false.");
        }
        out = found->get<bool>();
    };
    flag("add_source_bos", config_.add_source_bos);
    flag("add_source_eos", config_.add_source_eos);
    text("bos_token", config_.bos_token);
    text("eos_token", config_.eos_token);
    text("unk_token", config_.unk_token);
    // An explicit null removes the start token, a string sets it, and a missing key keeps the
    // default.
    if (const auto start = document.find("decoder_start_token"); start != document.end()) {
        if (start->is_null()) {
            config_.decoder_start_token.reset();
        } else {
            std::string token;
            text("decoder_start_token", token);
            config_.decoder_start_token = token;
        }
    }
    if (const auto epsilon = document.find("layer_norm_epsilon");
        epsilon != document.end() && !epsilon->is_null()) {
        // Written as !(value > 0), this rejects zero and negative numbers; 1e-6 is accepted.
        if (!epsilon->is_number() || !(epsilon->get<double>() > 0.0)) {
            throw InferenceError("Invalid model configuration " + label +
                                 ": 'layer_norm_epsilon' is not a positive number.");
        }
        config_.layer_norm_epsilon = epsilon->get<float>();
    }
    bool multi_query = false;
    flag("multi_query_attention", multi_query);
    if (multi_query) fail("multi-query attention is not supported by this runtime");
}

// The lookup order is a shared vocabulary first. Then a second source vocabulary is rejected, then
// source_vocabulary or, failing that, source_1_vocabulary, and finally the required target
// vocabulary. Each label names the .json file when it exists, else the .txt one.
void Model::read_vocabularies(const ModelReader& reader) {
    const std::string& unk = config_.unk_token;
    auto label_of = [&](const std::string& base) {
        return reader.file_label(reader.exists(base + ".json") ? base + ".json" : base + ".txt");
    };
    if (auto shared = Vocabulary::load(reader, "shared_vocabulary", unk)) {
        source_vocabulary_label_ = target_vocabulary_label_ = label_of("shared_vocabulary");
        source_vocabulary_ = std::make_shared<const Vocabulary>(std::move(*shared));
        // Both sides point to the one shared object.
        target_vocabulary_ = source_vocabulary_;
        return;
    }
    // Only whether this vocabulary is present matters; the loaded value is discarded.
    if (Vocabulary::load(reader, "source_2_vocabulary", unk)) {
        fail(
            "the model has several source vocabularies (source factors), which this runtime does not "
            "support");
    }
    std::string source_base = "source_vocabulary";
    auto source = Vocabulary::load(reader, source_base, unk);
    if (!source) {
        source_base = "source_1_vocabulary";
        source = Vocabulary::load(reader, source_base, unk);
    }
    auto target = Vocabulary::load(reader, "target_vocabulary", unk);
    if (!source || !target) {
        throw InferenceError(
            "The model folder " + description_ +
            " has no vocabulary: expected shared_vocabulary.json, or source_vocabulary.json and "
            "target_vocabulary.json (or the .txt forms).");
    }
    source_vocabulary_label_ = label_of(source_base);
    target_vocabulary_label_ = label_of("target_vocabulary");
    source_vocabulary_ = std::make_shared<const Vocabulary>(std::move(*source));
    target_vocabulary_ = std::make_shared<const Vocabulary>(std::move(*target));
}

}  // namespace tolvane::inference
