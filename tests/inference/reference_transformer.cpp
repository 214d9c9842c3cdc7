/*
 * Recomputes an encoder-decoder transformer in double precision, straight from a TestModel's named
 * weights and attributes. encode embeds the ids and runs the encoder layers to give a memory.
 * next_logits feeds that memory and a token prefix through the decoder, using causal
 * self-attention and cross-attention, and returns the logits for the token that follows. In int8
 * mode, dense and embedding quantise each weight and activation row as the runtime stores it, so
 * the reference carries the same rounding. The pre_norm attribute decides whether each sublayer
 * normalises its input or normalises after the residual add.
 */
#include "reference_transformer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tolvane::testing {

namespace {

// Per-row int8 weights exactly as they are stored: the scale and the rounding in float.
std::vector<double> quantized_row(const float* row, int64_t size, double& scale) {
    // amax starts at zero, so an all-zero row gets scale 1 and quantises to zeros instead of
    // dividing by zero.
    float amax = 0.0f;
    for (int64_t i = 0; i < size; ++i) amax = std::max(amax, std::fabs(row[i]));
    // The scale maps the largest magnitude to 127. For {0.5, -2, 1}, amax is 2, the scale is 63.5
    // and the products 31.75, -127 and 63.5 round to 32, -127 and 64.
    const float float_scale = amax != 0.0f ? 127.0f / amax : 1.0f;
    scale = float_scale;
    std::vector<double> q(static_cast<std::size_t>(size));
    // nearbyint follows the current rounding mode, which by default rounds to nearest with ties to
    // even, so 63.5 becomes 64 and 62.5 becomes 62.
    for (int64_t i = 0; i < size; ++i) q[i] = std::nearbyint(row[i] * float_scale);
    return q;
}

// Code 0 is ReLU and code 2 is Swish, x times sigmoid(x). Any other code throws, so a model with
// another activation fails rather than being compared against the wrong function.
double activate(double x, int activation) {
    switch (activation) {
        case 0:
            return std::max(x, 0.0);
        case 2:
            return x / (1.0 + std::exp(-x));
        default:
            throw std::invalid_argument("the reference knows ReLU and Swish only");
    }
}

// Assumes b has at least the shape of a; only a's dimensions are walked.
Matrix add(const Matrix& a, const Matrix& b) {
    Matrix out = a;
    for (std::size_t r = 0; r < a.size(); ++r) {
        for (std::size_t c = 0; c < a[r].size(); ++c) out[r][c] += b[r][c];
    }
    return out;
}

// Copies columns [first, first + count) of every row; encode and next_logits use it to split a
// fused projection into depth_-wide blocks.
Matrix columns(const Matrix& x, std::size_t first, std::size_t count) {
    Matrix out;
    for (const auto& row : x) out.emplace_back(row.begin() + first, row.begin() + first + count);
    return out;
}

}  // namespace

// depth_ is the width of the decoder embedding table; at() throws if the model has no such weight.
ReferenceTransformer::ReferenceTransformer(const TestModel& model, bool int8)
    : model_(model), int8_(int8), depth_(model.weights.at("decoder/embeddings/weight").shape[1]) {}

const Tensor& ReferenceTransformer::weight(const std::string& name) const {
    return model_.weights.at(name);
}

// Attributes missing from the model take the fallback, which supplies the defaults used by encode
// and next_logits.
double ReferenceTransformer::attribute(const std::string& name, double fallback) const {
    const auto found = model_.attributes.find(name);
    return found == model_.attributes.end() ? fallback : found->second.value;
}

// The weight is laid out as [out, in], row j holding output j's coefficients; the bias is
// optional.
Matrix ReferenceTransformer::dense(const Matrix& x, const std::string& scope) const {
    const Tensor& w = weight(scope + "/weight");
    const int64_t out = w.shape[0];
    const int64_t in = w.shape[1];
    const auto bias = model_.weights.find(scope + "/bias");
    Matrix y(x.size(), std::vector<double>(static_cast<std::size_t>(out), 0.0));
    std::vector<std::vector<double>> wq;
    std::vector<double> w_scales(static_cast<std::size_t>(out), 1.0);
    // Weights are quantised once per call, while each input row gets its own scale inside the
    // loop.
    if (int8_) {
        for (int64_t j = 0; j < out; ++j) wq.push_back(quantized_row(&w.values[j * in], in, w_scales[j]));
    }
    for (std::size_t r = 0; r < x.size(); ++r) {
        std::vector<double> input = x[r];
        double x_scale = 1.0;
        if (int8_) {
            // The activations are quantised from their float values, as the runtime holds them.
            std::vector<float> as_float(input.begin(), input.end());
            input = quantized_row(as_float.data(), static_cast<int64_t>(as_float.size()), x_scale);
        }
        for (int64_t j = 0; j < out; ++j) {
            double sum = 0.0;
            for (int64_t k = 0; k < in; ++k) sum += input[k] * (int8_ ? wq[j][k] : w.values[j * in + k]);
            // Dividing by both scales undoes the quantisation: with x_scale 63.5 and a weight
            // scale of 127, the integer sum divided by 8064.5 approximates the float dot product.
            // In float mode both scales are 1.
            y[r][j] = sum / (x_scale * w_scales[j]);
            if (bias != model_.weights.end()) y[r][j] += bias->second.values[j];
        }
    }
    return y;
}

// Uses the population variance (dividing by n) plus 1e-5, then applies gamma and beta per column.
Matrix ReferenceTransformer::layer_norm(const Matrix& x, const std::string& scope) const {
    const Tensor& gamma = weight(scope + "/gamma");
    const Tensor& beta = weight(scope + "/beta");
    Matrix y = x;
    for (auto& row : y) {
        double mean = 0.0;
        for (const double v : row) mean += v;
        mean /= static_cast<double>(row.size());
        double variance = 0.0;
        for (const double v : row) variance += (v - mean) * (v - mean);
        variance /= static_cast<double>(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = (row[i] - mean) / std::sqrt(variance + 1e-5) * gamma.values[i] + beta.values[i];
        }
    }
    return y;
}

// Each head reads its own head_dim-wide slice of the depth_ columns. When causal is set, query q
// sees keys 0..q only, so keys needs at least as many rows as queries.
Matrix ReferenceTransformer::attention(const Matrix& queries, const Matrix& keys, const Matrix& values,
                                       int64_t heads, bool causal) const {
    const int64_t head_dim = depth_ / heads;
    Matrix context(queries.size(), std::vector<double>(static_cast<std::size_t>(depth_), 0.0));
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const std::size_t visible = causal ? q + 1 : keys.size();
        for (int64_t h = 0; h < heads; ++h) {
            std::vector<double> scores(visible);
            for (std::size_t k = 0; k < visible; ++k) {
                double dot = 0.0;
                for (int64_t i = 0; i < head_dim; ++i)
                    dot += queries[q][h * head_dim + i] * keys[k][h * head_dim + i];
                scores[k] = dot / std::sqrt(static_cast<double>(head_dim));
            }
            // Subtracting the maximum keeps exp from overflowing and leaves the normalised weights
            // unchanged.
            const double max = *std::max_element(scores.begin(), scores.end());
            double sum = 0.0;
            for (double& s : scores) sum += (s = std::exp(s - max));
            for (std::size_t k = 0; k < visible; ++k) {
                for (int64_t i = 0; i < head_dim; ++i) {
                    context[q][h * head_dim + i] += scores[k] / sum * values[k][h * head_dim + i];
                }
            }
        }
    }
    return context;
}

Matrix ReferenceTransformer::feed_forward(const Matrix& x, const std::string& scope, int activation,
                                          bool pre_norm) const {
    // The residual adds to x, not to the normalised input; post-norm instead normalises the sum,
    // using the same scope.
    const Matrix input = pre_norm ? layer_norm(x, scope + "/layer_norm") : x;
    Matrix inner = dense(input, scope + "/linear_0");
    for (auto& row : inner) {
        for (double& v : row) v = activate(v, activation);
    }
    const Matrix sum = add(x, dense(inner, scope + "/linear_1"));
    return pre_norm ? sum : layer_norm(sum, scope + "/layer_norm");
}

// The id is not range-checked. In int8 mode the row is quantised and then divided back by its
// scale, so the embedding carries the stored rounding error.
std::vector<double> ReferenceTransformer::embedding(const std::string& name, int32_t id) const {
    const Tensor& table = weight(name);
    const int64_t d = table.shape[1];
    const float* row = &table.values[static_cast<std::size_t>(id) * d];
    if (!int8_) return std::vector<double>(row, row + d);
    double scale = 1.0;
    std::vector<double> q = quantized_row(row, d, scale);
    for (double& v : q) v /= scale;
    return q;
}

double ReferenceTransformer::embedding_scale(const std::string& side) const {
    // Without the attribute the factor is sqrt(depth_); for a depth of 512 that is about 22.63.
    const double value = attribute(side + "/scale_embeddings", std::sqrt(static_cast<double>(depth_)));
    return value;
}

Matrix ReferenceTransformer::encode(const std::vector<int32_t>& ids) const {
    // Defaults when attributes are absent: pre-norm on, 8 heads, activation 0 (ReLU).
    const bool pre_norm = attribute("encoder/pre_norm", 1) != 0;
    const auto heads = static_cast<int64_t>(attribute("encoder/num_heads", 8));
    const int activation = static_cast<int>(attribute("encoder/activation", 0));
    const Tensor& positions = weight("encoder/position_encodings/encodings");
    Matrix x;
    // Position encodings are indexed by t, so the table needs at least ids.size() rows.
    for (std::size_t t = 0; t < ids.size(); ++t) {
        std::vector<double> row = embedding("encoder/embeddings_0/weight", ids[t]);
        for (int64_t i = 0; i < depth_; ++i) {
            row[i] = row[i] * embedding_scale("encoder") + positions.values[t * depth_ + i];
        }
        x.push_back(row);
    }
    // Layers are found by probing names from 0 upward; the first missing index ends the stack, so
    // a gap hides every later layer.
    for (int layer = 0;
         model_.weights.contains("encoder/layer_" + std::to_string(layer) + "/ffn/linear_0/weight");
         ++layer) {
        const std::string scope = "encoder/layer_" + std::to_string(layer);
        const std::string norm = scope + "/self_attention/layer_norm";
        const Matrix qkv = dense(pre_norm ? layer_norm(x, norm) : x, scope + "/self_attention/linear_0");
        const Matrix context = attention(columns(qkv, 0, depth_), columns(qkv, depth_, depth_),
                                         columns(qkv, 2 * depth_, depth_), heads, false);
        x = add(x, dense(context, scope + "/self_attention/linear_1"));
        if (!pre_norm) x = layer_norm(x, norm);
        x = feed_forward(x, scope + "/ffn", activation, pre_norm);
    }
    // The final normalisation is applied only when the model has it.
    if (model_.weights.contains("encoder/layer_norm/gamma")) x = layer_norm(x, "encoder/layer_norm");
    return x;
}

std::vector<double> ReferenceTransformer::next_logits(const Matrix& memory,
                                                      const std::vector<int32_t>& tokens) const {
    const bool pre_norm = attribute("decoder/pre_norm", 1) != 0;
    const auto heads = static_cast<int64_t>(attribute("decoder/num_heads", 8));
    const int activation = static_cast<int>(attribute("decoder/activation", 0));
    // With zero_start, the first position's embedding is all zeros, but it still receives its
    // position encoding.
    const bool zero_start = attribute("decoder/start_from_zero_embedding", 0) != 0;
    const Tensor& positions = weight("decoder/position_encodings/encodings");
    Matrix x;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        std::vector<double> row(static_cast<std::size_t>(depth_), 0.0);
        if (!(t == 0 && zero_start)) {
            row = embedding("decoder/embeddings/weight", tokens[t]);
            for (double& v : row) v *= embedding_scale("decoder");
        }
        for (int64_t i = 0; i < depth_; ++i) row[i] += positions.values[t * depth_ + i];
        x.push_back(row);
    }
    for (int layer = 0;
         model_.weights.contains("decoder/layer_" + std::to_string(layer) + "/ffn/linear_0/weight");
         ++layer) {
        const std::string scope = "decoder/layer_" + std::to_string(layer);
        const std::string self_norm = scope + "/self_attention/layer_norm";
        const Matrix qkv = dense(pre_norm ? layer_norm(x, self_norm) : x, scope + "/self_attention/linear_0");
        Matrix context = attention(columns(qkv, 0, depth_), columns(qkv, depth_, depth_),
                                   columns(qkv, 2 * depth_, depth_), heads, true);
        x = add(x, dense(context, scope + "/self_attention/linear_1"));
        if (!pre_norm) x = layer_norm(x, self_norm);

        const std::string cross_norm = scope + "/attention/layer_norm";
        const Matrix queries = dense(pre_norm ? layer_norm(x, cross_norm) : x, scope + "/attention/linear_0");
        // Keys and values are projected from memory again in each layer; linear_1 yields 2 *
        // depth_ columns, split into keys then values.
        const Matrix keys_values = dense(memory, scope + "/attention/linear_1");
        context = attention(queries, columns(keys_values, 0, depth_), columns(keys_values, depth_, depth_),
                            heads, false);
        x = add(x, dense(context, scope + "/attention/linear_2"));
        if (!pre_norm) x = layer_norm(x, cross_norm);
        x = feed_forward(x, scope + "/ffn", activation, pre_norm);
    }
    if (model_.weights.contains("decoder/layer_norm/gamma")) x = layer_norm(x, "decoder/layer_norm");
    // Only the last row is projected, giving logits for the token after tokens.back(); every call
    // recomputes all positions from scratch.
    return dense(Matrix{x.back()}, "decoder/projection").front();
}

}  // namespace tolvane::testing
