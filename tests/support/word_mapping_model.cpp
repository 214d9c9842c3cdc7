#include "support/word_mapping_model.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace tolvane::testing {

namespace {

// Scale of the one-hot token and position entries.
constexpr float ONE_HOT = 1.0f;
// Margin, in softmax logits, between the source position a step must attend to and the others.
constexpr double ATTENTION_MARGIN = 60.0;
// Gain of the last layer norm before the projection: it widens the logit gap between the mapped
// word and every other token, so that its probability is 1 to float precision.
constexpr float OUTPUT_GAIN = 6.0f;

void add_unique(std::vector<std::string>& tokens, std::set<std::string>& seen, const std::string& token) {
    if (seen.insert(token).second) tokens.push_back(token);
}

// The standard deviation that a layer norm divides by, for a vector of `depth` entries of which
// `ones` hold ONE_HOT and the rest 0.
double one_hot_deviation(int64_t ones, int64_t depth) {
    const double mean = static_cast<double>(ones) * ONE_HOT / static_cast<double>(depth);
    const double squares = static_cast<double>(ones) * ONE_HOT * ONE_HOT / static_cast<double>(depth);
    return std::sqrt(squares - mean * mean);
}

}  // namespace

std::string WordMappingModel::map(const std::string& token) const {
    const auto found = mapping.find(token);
    return found == mapping.end() ? unk_token : found->second;
}

std::vector<std::string> WordMappingModel::expected_output(const std::vector<std::string>& source,
                                                           const std::vector<std::string>& prefix) const {
    std::vector<std::string> output = prefix;
    for (std::size_t t = prefix.size(); t < source.size() && source[t] != eos_token; ++t) {
        output.push_back(map(source[t]));
    }
    return output;
}

WordMappingModel word_mapping_model(const WordMappingSettings& settings) {
    WordMappingModel result;
    const bool marian = settings.family == ModelFamily::MARIAN;
    std::set<std::string> seen;
    std::vector<std::string>& vocabulary = result.vocabulary;
    const std::vector<std::string> specials = marian
                                                  ? std::vector<std::string>{"</s>", "<unk>"}
                                                  : std::vector<std::string>{"<s>", "<pad>", "</s>", "<unk>"};
    for (const std::string& token : specials) add_unique(vocabulary, seen, token);
    for (const auto& [source, target] : settings.mapping) add_unique(vocabulary, seen, source);
    for (const auto& [source, target] : settings.mapping) add_unique(vocabulary, seen, target);
    for (const std::string& token : settings.extra_tokens) add_unique(vocabulary, seen, token);
    if (!marian) {
        result.language_tokens = {"__en__", "__de__", "__fr__"};
        for (const std::string& token : result.language_tokens) add_unique(vocabulary, seen, token);
    }
    for (const std::string& token : vocabulary) result.mapping[token] = token;
    for (const auto& [source, target] : settings.mapping) result.mapping[source] = target;

    const auto v = static_cast<int64_t>(vocabulary.size());
    const int64_t p = settings.max_positions;
    const int64_t d = v + p;
    auto id_of = [&](const std::string& token) {
        return static_cast<int64_t>(std::find(vocabulary.begin(), vocabulary.end(), token) -
                                    vocabulary.begin());
    };
    std::vector<int64_t> image(static_cast<std::size_t>(v));
    std::vector<int64_t> preimage_size(static_cast<std::size_t>(v), 0);
    for (int64_t x = 0; x < v; ++x) {
        image[x] = id_of(result.mapping.at(vocabulary[x]));
        ++preimage_size[image[x]];
    }
    const int64_t widest = *std::max_element(preimage_size.begin(), preimage_size.end());

    // Query and key gains: the attended position must win by ATTENTION_MARGIN after the 1/sqrt(d)
    // query scale, for the widest decoder input (a token image of `widest` entries plus a position).
    const double query_deviation = one_hot_deviation(widest + 1, d);
    const double key_deviation = one_hot_deviation(2, d);
    const auto gain = static_cast<float>(
        std::sqrt(ATTENTION_MARGIN * std::sqrt(static_cast<double>(d)) * query_deviation * key_deviation) /
        ONE_HOT);
    // The attended source token must outweigh the previous token's dimensions in the projection.
    const auto value_gain = static_cast<float>(4 * (widest + 1));

    TransformerShape shape;
    shape.family = settings.family;
    shape.depth = d;
    shape.num_heads = 1;
    shape.ffn_depth = 4;
    shape.encoder_layers = 1;
    shape.decoder_layers = 1;
    shape.vocabulary_size = v;
    shape.positions = p;
    auto zeros = [](const std::vector<int64_t>& dims) {
        int64_t count = 1;
        for (const int64_t dim : dims) count *= dim;
        return Tensor{dims, std::vector<float>(static_cast<std::size_t>(count), 0.0f)};
    };
    // Post-norm models end with the feed-forward norm of the last layer, pre-norm ones with a final norm.
    const std::string last_norm = marian ? "decoder/layer_0/ffn/layer_norm" : "decoder/layer_norm";
    TestModel model =
        transformer_layout(shape, [&](const std::string& name, const std::vector<int64_t>& dims) {
            Tensor t = zeros(dims);
            auto at = [&t](int64_t row, int64_t col) -> float& { return t.values[row * t.shape[1] + col]; };
            if (name == last_norm + "/gamma") {
                std::fill(t.values.begin(), t.values.end(), OUTPUT_GAIN);
            } else if (name.ends_with("/gamma")) {
                std::fill(t.values.begin(), t.values.end(), 1.0f);
            } else if (name == "encoder/embeddings_0/weight") {
                for (int64_t x = 0; x < v; ++x) at(x, x) = ONE_HOT;
            } else if (name == "decoder/embeddings/weight" || name == "decoder/projection/weight") {
                for (int64_t x = 0; x < v; ++x) at(image[x], x) = ONE_HOT;
            } else if (name.ends_with("/encodings")) {
                for (int64_t t_ = 0; t_ < p; ++t_) at(t_, v + t_) = ONE_HOT;
            } else if (name.ends_with("/attention/linear_0/weight")) {
                for (int64_t j = 0; j < p; ++j) at(v + j, v + j) = gain;
            } else if (name.ends_with("/attention/linear_1/weight")) {
                for (int64_t j = 0; j < p; ++j) at(v + j, v + j) = gain;
                for (int64_t x = 0; x < v; ++x) at(d + x, x) = 1.0f;
            } else if (name.ends_with("/attention/linear_2/weight")) {
                for (int64_t x = 0; x < v; ++x) at(x, x) = value_gain;
            }
            return t;
        });
    model.attributes["encoder/scale_embeddings"] = {DataType::FLOAT32, 1.0};
    model.attributes["decoder/scale_embeddings"] = {DataType::FLOAT32, 1.0};
    model.shared_vocabulary = vocabulary;
    result.model = std::move(model);
    return result;
}

WordMappingModel write_word_mapping_model(const std::filesystem::path& folder,
                                          const WordMappingSettings& settings,
                                          const ModelFolderOptions& options) {
    WordMappingModel model = word_mapping_model(settings);
    write_model_folder(folder, model.model, options);
    return model;
}

}  // namespace tolvane::testing
