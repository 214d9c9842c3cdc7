/*
 * Builds a Transformer encoder-decoder from a Model's variables and attributes, refusing features
 * it does not run, and runs it in two phases. encode embeds each source sequence and adds
 * positions, then concatenates the sequences into one [rows, depth] memory with per-sequence
 * offsets and runs every layer over all rows at once. start projects that memory to keys and
 * values once per decoder layer. Each step then embeds one token per row, appends keys and values
 * to per-layer caches addressed through per-row histories, and returns StepLogits. reorder keeps
 * histories with their parents after beam selection.
 */
#include "inference/transformer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <tuple>

#include <sys/mman.h>

#include "inference/parallel.h"

namespace tolvane::inference {

namespace {

// This only grows the buffer and keeps its contents. The returned pointer stays valid until a
// later call grows the same buffer.
template <typename T>
T* grow(std::vector<T>& buffer, int64_t size) {
    if (buffer.size() < static_cast<std::size_t>(size)) buffer.resize(static_cast<std::size_t>(size));
    return buffer.data();
}

// reserve may move the block, so pointers taken before a growing call are stale afterwards.
float* grow(GrowingFloats& buffer, int64_t size) {
    return buffer.reserve(static_cast<std::size_t>(size));
}

bool has_layer(const Model& model, const std::string& scope) {
    // A layer counts as present when either its self-attention's first linear or its
    // feed-forward's first linear is stored.
    for (const std::string suffix : {"/self_attention/linear_0/weight", "/ffn/linear_0/weight"}) {
        if (model.contains(scope + suffix)) return true;
    }
    return false;
}

std::vector<std::string> layer_scopes(const Model& model, const std::string& prefix) {
    std::vector<std::string> scopes;
    // Counting starts at layer_0 and stops at the first missing index, so layers 0, 1 and 3 give
    // two scopes.
    for (int index = 0;; ++index) {
        std::string scope = prefix + "/layer_" + std::to_string(index);
        if (!has_layer(model, scope)) break;
        scopes.push_back(std::move(scope));
    }
    return scopes;
}

int64_t read_num_heads(const Model& model, const std::string& scope) {
    double heads = 8;
    // Revisions below 3 store no head count, so it is taken from the model type. Later revisions
    // read the attribute, which defaults to 8.
    if (model.model_revision() < 3) {
        heads = model.model_type() == "TransformerBig" ? 16 : 8;
    } else {
        heads = model.scalar_attribute(scope + "/num_heads", 8.0);
    }
    // The negated comparison also rejects NaN. The values 0, -2 and 2.5 fail, and 16 passes.
    if (!(heads >= 1) || heads != std::floor(heads)) {
        model.fail("the attribute '" + scope + "/num_heads' is not a positive whole number");
    }
    return static_cast<int64_t>(heads);
}

ops::Activation read_activation(const Model& model, const std::string& scope) {
    const double id = model.scalar_attribute(scope + "/activation", 0.0);
    // NaN fails through the last comparison, since NaN never equals its floor. The value 6 passes,
    // while 7 and 1.5 fail.
    if (id < 0 || id >= ops::ACTIVATION_COUNT || id != std::floor(id)) {
        model.fail("the activation id " + std::to_string(static_cast<long long>(id)) + " of '" + scope +
                   "' is unknown (0 to 6 are defined)");
    }
    return static_cast<ops::Activation>(static_cast<int>(id));
}

bool read_flag(const Model& model, const std::string& name, bool fallback) {
    // A missing attribute gives the fallback, and any nonzero value reads as true.
    return model.scalar_attribute(name, fallback ? 1.0 : 0.0) != 0.0;
}

std::optional<LayerNorm> optional_norm(const Model& model, const std::string& scope, int64_t depth) {
    // The norm exists only when its gamma is stored.
    if (!model.contains(scope + "/gamma")) return std::nullopt;
    return LayerNorm(model, scope, depth);
}

// The part of a residual block before the sublayer: the input it reads (normalised first in a
// pre-norm model).
template <typename Buffer>
const float* block_input(bool pre_norm, const LayerNorm& norm, const float* x, int64_t rows, int64_t depth,
                         Buffer& normed) {
    // A post-norm block feeds the raw x to the sublayer and normalises after the residual sum
    // instead.
    if (!pre_norm) return x;
    float* out = grow(normed, rows * depth);
    norm.forward(x, rows, out);
    return out;
}

// The part after it: the residual sum, normalised in a post-norm model.
void block_output(bool pre_norm, const LayerNorm& norm, float* x, const float* sublayer, int64_t rows,
                  int64_t depth) {
    if (pre_norm) {
        ops::add_in_parallel(sublayer, x, rows * depth);
    } else {
        norm.add_and_normalise(sublayer, rows, x);
    }
}

template <typename Buffer>
void run_feed_forward(const FeedForward& ffn, bool pre_norm, float* x, int64_t rows, int64_t depth,
                      Buffer& normed, Buffer& inner, Buffer& projected) {
    const float* input = block_input(pre_norm, ffn.layer_norm(), x, rows, depth, normed);
    // The hidden width is the inner linear's own output size, which need not equal depth.
    float* hidden = grow(inner, rows * ffn.inner().output_size());
    ffn.inner().forward(input, rows, hidden, ffn.activation());
    float* out = grow(projected, rows * depth);
    // normed, inner and projected serve only as scratch; the residual stream stays in x.
    ffn.outer().forward(hidden, rows, out);
    block_output(pre_norm, ffn.layer_norm(), x, out, rows, depth);
}

// Below this source length the attention loops beat the overhead of small products.
constexpr int64_t ENCODER_ATTENTION_BY_PRODUCTS = 128;

// Self-attention of whole source sequences: [S, 3D] fused Q;K;V in, [S, D] out. Short sources go
// query by query, longer ones through products per head; the work is spread over the thread team.
void encoder_attention(const MultiHeadAttention& attention, const float* fused,
                       const std::vector<int64_t>& offsets, int64_t depth, float* context) {
    const int64_t head_dim = attention.head_dim();
    // The fused rows hold Q, K and V side by side, so one source row spans 3 * depth floats, with
    // the key at +depth and the value at +2 * depth.
    const int64_t stride = 3 * depth;
    const auto items = static_cast<int64_t>(offsets.size()) - 1;
    const int64_t heads = attention.num_heads();
    // Blocks of up to four queries of one source share the loads of its keys.
    constexpr int64_t BLOCK = 4;
    std::vector<std::pair<int64_t, int64_t>> blocks;  // first query row, source item
    for (int64_t item = 0; item < items; ++item) {
        const int64_t first = offsets[static_cast<std::size_t>(item)];
        const int64_t end = offsets[static_cast<std::size_t>(item) + 1];
        // Only short sources get blocks here. A source of 10 rows yields blocks starting at its
        // rows 0, 4 and 8, and the last block has 2 queries.
        if (end - first > ENCODER_ATTENTION_BY_PRODUCTS) continue;
        for (int64_t row = first; row < end; row += BLOCK) blocks.emplace_back(row, item);
    }
    parallel_for(static_cast<int64_t>(blocks.size()), true, [&](int64_t index) {
        const auto [row, item] = blocks[static_cast<std::size_t>(index)];
        const int64_t first = offsets[static_cast<std::size_t>(item)];
        const int64_t length = offsets[static_cast<std::size_t>(item) + 1] - first;
        const int64_t queries = std::min(BLOCK, first + length - row);
        // These per-thread buffers persist across calls and are only ever grown.
        thread_local std::vector<const float*> keys;
        thread_local std::vector<float> scores;
        const float** key_rows = grow(keys, length);
        // Each pointer addresses a key followed by its value, which is the layout attend expects.
        for (int64_t s = 0; s < length; ++s) key_rows[s] = fused + (first + s) * stride + depth;
        const float* query_rows[BLOCK];
        float* context_rows[BLOCK];
        for (int64_t q = 0; q < queries; ++q) {
            query_rows[q] = fused + (row + q) * stride;
            context_rows[q] = context + (row + q) * depth;
        }
        // With BLOCK = 4, scores hold 4 * heads * (length + 1) floats, the amount attend requires.
        ops::attend(query_rows, queries, key_rows, length, depth, heads, attention.queries_scale(),
                    grow(scores, BLOCK * heads * (length + 1)), context_rows);
    });
    bool any_long = false;
    for (int64_t item = 0; item < items; ++item) {
        any_long = any_long ||
                   offsets[static_cast<std::size_t>(item) + 1] - offsets[static_cast<std::size_t>(item)] >
                       ENCODER_ATTENTION_BY_PRODUCTS;
    }
    if (!any_long) return;
    // This runs one task per item and head. For example, index 11 with 4 heads is item 2, head 3.
    // Short items return at once, since the first pass covered them.
    parallel_for(items * heads, true, [&](int64_t index) {
        const int64_t item = index / heads;
        const int64_t head = index % heads;
        const int64_t first = offsets[static_cast<std::size_t>(item)];
        const int64_t length = offsets[static_cast<std::size_t>(item) + 1] - first;
        if (length <= ENCODER_ATTENTION_BY_PRODUCTS) return;
        thread_local std::vector<float> scores;
        const float* sequence = fused + first * stride;
        const int64_t column = head * head_dim;
        float* weights = grow(scores, length * length);
        // This computes weights[q, s] = scale * Q_h[q] · K_h[s]. Alpha applies the queries scale,
        // and both operands step by the fused stride starting at this head's columns.
        ops::gemm_f32(sequence + column, stride, sequence + depth + column, stride, weights, length, length,
                      length, head_dim, attention.queries_scale());
        for (int64_t query = 0; query < length; ++query) ops::softmax(weights + query * length, length);
        // This writes only this head's head_dim columns of the context rows, so heads never
        // overlap in the output.
        ops::gemm_f32_nn(weights, length, sequence + 2 * depth + column, stride,
                         context + first * depth + column, depth, length, head_dim, length);
    });
}

void check_supported_features(const Model& model) {
    // The empty type is accepted alongside the named Transformer types.
    const std::set<std::string> known_types = {"TransformerSpec", "TransformerBase", "TransformerBig", ""};
    if (!known_types.contains(model.model_type())) {
        model.fail(
            "the model type '" + model.model_type() +
            "' is not supported; this runtime runs Transformer encoder-decoder models (TransformerSpec)");
    }
    if (model.model_revision() > MAX_TRANSFORMER_REVISION) {
        model.fail("the model revision " + std::to_string(model.model_revision()) +
                   " is newer than this runtime reads (up to " + std::to_string(MAX_TRANSFORMER_REVISION) +
                   ")");
    }
    struct Feature {
        const char* fragment;
        const char* label;
    };
    // A fragment may match anywhere in a variable name, so the mere presence of such a variable
    // refuses the model.
    static constexpr Feature refused[] = {
        {"rotary_", "rotary position embeddings"},
        {"relative_", "relative position representations"},
        {"sliding_window", "sliding-window attention"},
        {"final_logit_softcapping", "logit soft-capping"},
        {"scale_outputs", "scaled outputs"},
        {"linear_0_noact", "gated feed-forward layers"},
        {"embeddings_1/", "source factors"},
    };
    for (const std::string& name : model.variable_names()) {
        for (const Feature& feature : refused) {
            if (name.find(feature.fragment) != std::string::npos) {
                model.fail(std::string(feature.label) + " ('" + name +
                           "') are not supported by this runtime");
            }
        }
        // These two are flags, and they refuse the model only when stored as nonzero.
        if (name.ends_with("multi_query_attention") && model.scalar_attribute(name, 0.0) != 0.0) {
            model.fail("multi-query attention ('" + name + "') is not supported by this runtime");
        }
        if (name.ends_with("/alibi") && model.scalar_attribute(name, 0.0) != 0.0) {
            model.fail("ALiBi attention biases ('" + name + "') are not supported by this runtime");
        }
    }
}

}  // namespace

MultiHeadAttention::MultiHeadAttention(const Model& model, const std::string& scope, int64_t depth,
                                       int64_t num_heads, bool self_attention)
    : layer_norm_(model, scope + "/layer_norm", depth), num_heads_(num_heads) {
    // With depth 512 and 8 heads, head_dim is 64 and the default queries scale is 1/8. A depth of
    // 500 fails this check.
    if (depth % num_heads != 0) {
        model.fail("the depth " + std::to_string(depth) + " is not a multiple of the " +
                   std::to_string(num_heads) + " heads of '" + scope + "'");
    }
    head_dim_ = depth / num_heads;
    // A stored key/value head count is allowed only when it equals the query head count.
    if (const auto kv_heads = model.scalar_attribute(scope + "/num_heads_kv");
        kv_heads && *kv_heads != num_heads) {
        model.fail("grouped or multi-query attention ('" + scope +
                   "/num_heads_kv') is not supported by this runtime");
    }
    if (const auto head_dim = model.scalar_attribute(scope + "/head_dim");
        head_dim && *head_dim != head_dim_) {
        model.fail("a head size that differs from depth / heads ('" + scope + "/head_dim') is not supported");
    }
    queries_scale_ = static_cast<float>(
        model.scalar_attribute(scope + "/queries_scale", 1.0 / std::sqrt(static_cast<double>(head_dim_))));
    // Self-attention fuses Q, K and V into linear_0 with 3 * depth outputs. Cross-attention keeps
    // the queries in linear_0 and the memory's keys and values in linear_1, with 2 * depth
    // outputs, which start reads as linears()[1].
    if (self_attention) {
        linears_.emplace_back(model, scope + "/linear_0", 3 * depth, depth);
        linears_.emplace_back(model, scope + "/linear_1", depth, depth);
    } else {
        linears_.emplace_back(model, scope + "/linear_0", depth, depth);
        linears_.emplace_back(model, scope + "/linear_1", 2 * depth, depth);
        linears_.emplace_back(model, scope + "/linear_2", depth, depth);
    }
}

// outer_ takes inner_.output_size() as its input size. This needs inner_ declared before outer_,
// so that inner_ is constructed first.
FeedForward::FeedForward(const Model& model, const std::string& scope, int64_t depth,
                         ops::Activation activation)
    : layer_norm_(model, scope + "/layer_norm", depth),
      inner_(model, scope + "/linear_0", 0, depth),
      outer_(model, scope + "/linear_1", depth, inner_.output_size()),
      activation_(activation) {}

// The constructor prefers encoder/embeddings_0 when it is stored, otherwise encoder/embeddings,
// for both the table and its scale.
TransformerEncoder::TransformerEncoder(const Model& model, int64_t depth)
    : depth_(depth),
      pre_norm_(read_flag(model, "encoder/pre_norm", true)),
      embeddings_(model, model.contains("encoder/embeddings_0/weight") ? "encoder/embeddings_0"
                                                                       : "encoder/embeddings"),
      embeddings_scale_(embeddings_scale(
          model, "encoder",
          model.contains("encoder/embeddings_0/weight") ? "encoder/embeddings_0" : "encoder/embeddings",
          depth)),
      positions_(model, "encoder", depth),
      layernorm_embedding_(optional_norm(model, "encoder/layernorm_embedding", depth)),
      output_norm_(optional_norm(model, "encoder/layer_norm", depth)) {
    if (embeddings_.depth() != depth) model.fail("the encoder embeddings do not have the model depth");
    const int64_t heads = read_num_heads(model, "encoder");
    const ops::Activation activation = read_activation(model, "encoder");
    for (const std::string& scope : layer_scopes(model, "encoder")) {
        layers_.push_back(
            EncoderLayer{MultiHeadAttention(model, scope + "/self_attention", depth, heads, true),
                         FeedForward(model, scope + "/ffn", depth, activation)});
    }
}

EncoderOutput TransformerEncoder::encode(const std::vector<std::vector<int32_t>>& ids) const {
    EncoderOutput output;
    output.depth = depth_;
    output.offsets.push_back(0);
    // The offsets are running sums. Lengths 3 and 5 give 0, 3, 8, so the rows of item i are
    // [offsets[i], offsets[i + 1]).
    for (const auto& sequence : ids)
        output.offsets.push_back(output.offsets.back() + static_cast<int64_t>(sequence.size()));
    const int64_t rows = output.offsets.back();
    output.memory.resize(static_cast<std::size_t>(rows * depth_));
    float* x = output.memory.data();
    for (std::size_t item = 0; item < ids.size(); ++item) {
        float* start = x + output.offsets[item] * depth_;
        embeddings_.lookup(ids[item].data(), static_cast<int64_t>(ids[item].size()), embeddings_scale_,
                           start);
        // Positions restart at 0 for each sequence.
        for (int64_t t = 0; t < static_cast<int64_t>(ids[item].size()); ++t)
            positions_.add(start + t * depth_, t);
    }
    if (layernorm_embedding_) layernorm_embedding_->forward(x, rows, x);

    // This scratch is shared by all layers. The feed-forward reuses normed and projected once
    // attention is done with them.
    std::vector<float> normed, fused, context, projected, inner;
    for (const EncoderLayer& layer : layers_) {
        const MultiHeadAttention& attention = layer.self_attention;
        const float* input = block_input(pre_norm_, attention.layer_norm(), x, rows, depth_, normed);
        float* qkv = grow(fused, rows * 3 * depth_);
        attention.linears()[0].forward(input, rows, qkv);
        float* ctx = grow(context, rows * depth_);
        encoder_attention(attention, qkv, output.offsets, depth_, ctx);
        float* out = grow(projected, rows * depth_);
        attention.output().forward(ctx, rows, out);
        block_output(pre_norm_, attention.layer_norm(), x, out, rows, depth_);
        run_feed_forward(layer.ffn, pre_norm_, x, rows, depth_, normed, inner, projected);
    }
    if (output_norm_) output_norm_->forward(x, rows, x);
    return output;
}

void DecoderState::reorder(const std::vector<int32_t>& parents) {
    std::vector<int32_t> items;
    std::vector<std::vector<int32_t>> history;
    items.reserve(parents.size());
    history.reserve(parents.size());
    for (const int32_t parent : parents) {
        // at() throws on a parent outside the current rows. A parent listed twice yields two rows,
        // each with its own copy of the history: parents {0, 0, 2} keep rows 0 and 2 and drop row
        // 1.
        items.push_back(items_.at(static_cast<std::size_t>(parent)));
        history.push_back(history_[static_cast<std::size_t>(parent)]);
    }
    // Cache rows never move, because histories name cache rows, so rebuilding the histories is
    // enough.
    items_ = std::move(items);
    history_ = std::move(history);
}

TransformerDecoder::TransformerDecoder(const Model& model, int64_t depth)
    : depth_(depth),
      pre_norm_(read_flag(model, "decoder/pre_norm", true)),
      start_from_zero_embedding_(read_flag(model, "decoder/start_from_zero_embedding", false)),
      embeddings_(model, "decoder/embeddings"),
      embeddings_scale_(embeddings_scale(model, "decoder", "decoder/embeddings", depth)),
      positions_(model, "decoder", depth),
      layernorm_embedding_(optional_norm(model, "decoder/layernorm_embedding", depth)),
      output_norm_(optional_norm(model, "decoder/layer_norm", depth)),
      projection_(model, "decoder/projection", 0, depth) {
    const int64_t heads = read_num_heads(model, "decoder");
    const ops::Activation activation = read_activation(model, "decoder");
    for (const std::string& scope : layer_scopes(model, "decoder")) {
        layers_.push_back(
            DecoderLayer{MultiHeadAttention(model, scope + "/self_attention", depth, heads, true),
                         MultiHeadAttention(model, scope + "/attention", depth, heads, false),
                         FeedForward(model, scope + "/ffn", depth, activation)});
    }
}

DecoderState TransformerDecoder::start(EncoderOutput&& encoder_output) const {
    DecoderState state;
    state.encoder_output_ = std::move(encoder_output);
    const EncoderOutput& memory = state.encoder_output_;
    const int64_t memory_rows = memory.offsets.back();
    state.cross_keys_values_.resize(layers_.size());
    state.self_keys_values_.resize(layers_.size());
    for (std::size_t index = 0; index < layers_.size(); ++index) {
        // Each layer's memory keys and values are computed once here, as [memory_rows, 2 * depth],
        // and every step reuses them.
        float* keys_values = grow(state.cross_keys_values_[index], memory_rows * 2 * depth_);
        layers_[index].attention.linears()[1].forward(memory.memory.data(), memory_rows, keys_values);
    }
    const auto items = static_cast<int32_t>(memory.offsets.size() - 1);
    // Decoding begins with one row per source item, each with an empty history.
    for (int32_t item = 0; item < items; ++item) state.items_.push_back(item);
    state.history_.resize(static_cast<std::size_t>(items));
    return state;
}

namespace {

// The blocks of finished decodings, kept by the thread for its next ones: a block already touched
// costs no page faults, which are the dearest part of growing a cache on some systems.
class FloatBlockPool {
public:
    ~FloatBlockPool() {
        for (const auto& [data, capacity] : blocks_) ::munmap(data, capacity * sizeof(float));
    }
    // The smallest kept block that holds `count` floats, else the largest (to be grown), else
    // {nullptr, 0}.
    std::pair<float*, std::size_t> take(std::size_t count) {
        // The pool prefers the smallest block that is large enough, otherwise the largest one.
        // With kept blocks of 100, 400 and 900 floats, a request for 300 takes the 400 block, and
        // a request for 1000 takes the 900 block.
        if (blocks_.empty()) return {nullptr, 0};
        auto smallest_fit = blocks_.end();
        auto largest = blocks_.begin();
        for (auto block = blocks_.begin(); block != blocks_.end(); ++block) {
            if (block->second >= count &&
                (smallest_fit == blocks_.end() || block->second < smallest_fit->second))
                smallest_fit = block;
            if (block->second > largest->second) largest = block;
        }
        const auto chosen = smallest_fit != blocks_.end() ? smallest_fit : largest;
        const auto taken = *chosen;
        blocks_.erase(chosen);
        return taken;
    }
    void give(float* data, std::size_t capacity) {
        // Once 48 blocks are kept, a returned block is unmapped instead.
        if (blocks_.size() < MAX_BLOCKS) {
            blocks_.emplace_back(data, capacity);
        } else {
            ::munmap(data, capacity * sizeof(float));
        }
    }

private:
    static constexpr std::size_t MAX_BLOCKS = 48;  // the buffers of two decodings of six layers
    std::vector<std::pair<float*, std::size_t>> blocks_;
};

FloatBlockPool& float_block_pool() {
    // There is one pool per thread, so take and give need no lock. A buffer's block goes to the
    // pool of the thread that destroys it.
    thread_local FloatBlockPool pool;
    return pool;
}

}  // namespace

GrowingFloats::~GrowingFloats() {
    if (data_) float_block_pool().give(data_, capacity_);
}

float* GrowingFloats::reserve(std::size_t count) {
    if (count <= capacity_) return data_;
    // A fresh buffer first tries a pooled block. A pooled block that is too small falls through
    // and is grown with mremap.
    if (!data_) {
        std::tie(data_, capacity_) = float_block_pool().take(count);
        if (count <= capacity_) return data_;
    }
    constexpr std::size_t BLOCK = std::size_t{1} << 20;  // bytes; a whole number of pages
    // The size is at least twice the capacity, in whole MiB. Starting empty, 1000 floats map 1
    // MiB, which is 262144 floats. A later request for 300000 floats asks for max(300000, 524288)
    // * 4 bytes, exactly 2 MiB.
    const std::size_t bytes = (std::max(count, 2 * capacity_) * sizeof(float) + BLOCK - 1) / BLOCK * BLOCK;
    // mremap may move the block but keeps its contents. On failure, data_ and capacity_ stay
    // unchanged.
    void* grown = data_ ? ::mremap(data_, capacity_ * sizeof(float), bytes, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<float*>(grown);
    capacity_ = bytes / sizeof(float);
    return data_;
}

void TransformerDecoder::self_attention(const DecoderLayer& layer, std::size_t index,
                                        DecoderState& state) const {
    const MultiHeadAttention& attention = layer.self_attention;
    const int64_t rows = state.rows();
    float* x = state.hidden_.data();
    const float* input = block_input(pre_norm_, attention.layer_norm(), x, rows, depth_, state.normed_);
    float* qkv = grow(state.fused_, rows * 3 * depth_);
    attention.linears()[0].forward(input, rows, qkv);

    // Every layer writes this step's rows at the same base, because cache_rows_ advances only
    // after the last layer.
    const int64_t base = state.cache_rows_;
    // The cache is reserved before any row pointers are taken, since growing may move it.
    float* cache = state.self_keys_values_[index].reserve(static_cast<std::size_t>((base + rows) * 2 * depth_));
    for (int64_t r = 0; r < rows; ++r) {
        const float* keys_values = qkv + r * 3 * depth_ + depth_;
        std::copy(keys_values, keys_values + 2 * depth_, cache + (base + r) * 2 * depth_);
    }
    float* ctx = grow(state.context_, rows * depth_);
    // Each row attends only to the cache rows in its history, which already includes the row just
    // written at base + r.
    for (int64_t r = 0; r < rows; ++r) {
        const std::vector<int32_t>& history = state.history_[static_cast<std::size_t>(r)];
        const auto count = static_cast<int64_t>(history.size());
        const float** keys = grow(state.key_rows_, count);
        for (int64_t s = 0; s < count; ++s)
            keys[s] = cache + history[static_cast<std::size_t>(s)] * 2 * depth_;
        const float* query = qkv + r * 3 * depth_;
        float* context = ctx + r * depth_;
        ops::attend(&query, 1, keys, count, depth_, attention.num_heads(), attention.queries_scale(),
                    grow(state.scores_, 4 * attention.num_heads() * (count + 1)), &context);
    }
    float* out = grow(state.projected_, rows * depth_);
    attention.output().forward(ctx, rows, out);
    block_output(pre_norm_, attention.layer_norm(), x, out, rows, depth_);
}

void TransformerDecoder::cross_attention(const DecoderLayer& layer, std::size_t index,
                                         DecoderState& state) const {
    const MultiHeadAttention& attention = layer.attention;
    const int64_t rows = state.rows();
    float* x = state.hidden_.data();
    const float* input = block_input(pre_norm_, attention.layer_norm(), x, rows, depth_, state.normed_);
    // The queries reuse the fused buffer, since cross-attention needs only depth floats per row.
    float* queries = grow(state.fused_, rows * depth_);
    attention.linears()[0].forward(input, rows, queries);
    const std::vector<int64_t>& offsets = state.encoder_output_.offsets;
    const float* keys_values = state.cross_keys_values_[index].data();
    float* ctx = grow(state.context_, rows * depth_);
    // The rows of one item (its beams) are neighbours and share the item's keys.
    for (int64_t r = 0; r < rows;) {
        // Rows are grouped, at most 4 neighbours of one item at a time. Items {0, 0, 0, 0, 0, 1}
        // give rows [0, 4), [4, 5) and [5, 6).
        const int32_t item = state.items_[static_cast<std::size_t>(r)];
        int64_t end = r + 1;
        while (end < rows && end - r < 4 && state.items_[static_cast<std::size_t>(end)] == item) ++end;
        const int64_t first = offsets[static_cast<std::size_t>(item)];
        const int64_t count = offsets[static_cast<std::size_t>(item) + 1] - first;
        const float** keys = grow(state.key_rows_, count);
        // The keys and values come from the per-layer cache filled in start, offset to the item's
        // first memory row.
        for (int64_t s = 0; s < count; ++s) keys[s] = keys_values + (first + s) * 2 * depth_;
        const float* query_rows[4];
        float* context_rows[4];
        for (int64_t q = r; q < end; ++q) {
            query_rows[q - r] = queries + q * depth_;
            context_rows[q - r] = ctx + q * depth_;
        }
        ops::attend(query_rows, end - r, keys, count, depth_, attention.num_heads(),
                    attention.queries_scale(), grow(state.scores_, 4 * attention.num_heads() * (count + 1)),
                    context_rows);
        r = end;
    }
    float* out = grow(state.projected_, rows * depth_);
    attention.output().forward(ctx, rows, out);
    block_output(pre_norm_, attention.layer_norm(), x, out, rows, depth_);
}

void StepLogits::make_columns(int64_t first, int64_t count) {
    // The float path only records the window. The quantised path computes the window's integer
    // products here, overwriting those of the previous window.
    first_ = first;
    count_ = count;
    if (floats_) return;
    // The same four bytes per value hold the integer products.
    auto* products = reinterpret_cast<int32_t*>(products_->reserve(static_cast<std::size_t>(rows_ * count)));
    projection_->integer_product_columns(input_, rows_, first, count, products);
}

float* StepLogits::row_columns(int64_t r, float* scratch, int64_t chunk, float* maxima) const {
    // The window is split into pieces of `chunk` columns: 1000 columns with a chunk of 256 give 4
    // pieces, the last one 232 wide.
    const int64_t pieces = maxima ? (count_ + chunk - 1) / chunk : 0;
    if (floats_) {
        // Float logits are returned in place, and scratch goes unused.
        float* values = floats_ + r * vocabulary_size_ + first_;
        for (int64_t p = 0; p < pieces; ++p)
            maxima[p] = ops::max_value(values + p * chunk, std::min(chunk, count_ - p * chunk));
        return values;
    }
    const int32_t* products = reinterpret_cast<const int32_t*>(products_->data()) + r * count_;
    const float row_scale = row_scales_[r];
    if (!maxima) {
        (void)projection_->dequantize_columns(products, row_scale, first_, count_, scratch);
        return scratch;
    }
    for (int64_t p = 0; p < pieces; ++p) {
        const int64_t start = p * chunk;
        maxima[p] = projection_->dequantize_columns(products + start, row_scale, first_ + start,
                                                    std::min(chunk, count_ - start), scratch + start);
    }
    return scratch;
}

StepLogits TransformerDecoder::step(DecoderState& state, int64_t step,
                                    const std::vector<int32_t>& tokens) const {
    const int64_t rows = state.rows();
    if (static_cast<int64_t>(tokens.size()) != rows) {
        throw InferenceError("The decoder was given " + std::to_string(tokens.size()) + " tokens for " +
                             std::to_string(rows) + " rows.");
    }
    float* x = grow(state.hidden_, rows * depth_);
    // At step 0 this option replaces the token embedding with zeros, but positions are still
    // added.
    if (step == 0 && start_from_zero_embedding_) {
        std::fill(x, x + rows * depth_, 0.0f);
    } else {
        embeddings_.lookup(tokens.data(), rows, embeddings_scale_, x);
    }
    // Every row of a step gets the same position, the step number.
    for (int64_t r = 0; r < rows; ++r) positions_.add(x + r * depth_, step);
    if (layernorm_embedding_) layernorm_embedding_->forward(x, rows, x);

    for (int64_t r = 0; r < rows; ++r) {
        // Each row's new cache row joins its history before the layers run, so the row attends to
        // itself.
        state.history_[static_cast<std::size_t>(r)].push_back(static_cast<int32_t>(state.cache_rows_ + r));
    }
    for (std::size_t index = 0; index < layers_.size(); ++index) {
        self_attention(layers_[index], index, state);
        cross_attention(layers_[index], index, state);
        run_feed_forward(layers_[index].ffn, pre_norm_, x, rows, depth_, state.normed_, state.inner_,
                         state.projected_);
    }
    state.cache_rows_ += rows;
    if (output_norm_) output_norm_->forward(x, rows, x);
    StepLogits logits;
    logits.rows_ = rows;
    logits.vocabulary_size_ = projection_.output_size();
    // A quantised projection leaves the products for make_columns. Either way, the logits point
    // into the state's buffers, which the next step reuses.
    if (projection_.is_quantized()) {
        // Bytes of the quantised input, four to a float of the buffer.
        auto* input = reinterpret_cast<uint8_t*>(grow(state.logit_input_, (rows * depth_ + 3) / 4));
        float* row_scales = grow(state.logit_scales_, rows);
        projection_.quantize_input(x, rows, input, row_scales);
        logits.projection_ = &projection_;
        logits.input_ = input;
        logits.row_scales_ = row_scales;
        logits.products_ = &state.logits_;
    } else {
        float* out = grow(state.logits_, rows * projection_.output_size());
        projection_.forward(x, rows, out);
        logits.floats_ = out;
    }
    return logits;
}

TransformerModel::TransformerModel(std::shared_ptr<const Model> model) : model_(std::move(model)) {
    const Model& m = *model_;
    check_supported_features(m);
    const Variable& target_embeddings = m.get("decoder/embeddings/weight");
    if (target_embeddings.rank() != 2 || target_embeddings.dim(1) <= 0) {
        m.fail("the decoder embeddings are not a matrix");
    }
    // The model depth is the second dimension of the decoder embeddings.
    const int64_t depth = target_embeddings.dim(1);
    encoder_ = std::make_unique<TransformerEncoder>(m, depth);
    decoder_ = std::make_unique<TransformerDecoder>(m, depth);

    // A vocabulary file that lacks the unknown token gets it appended, and models trained that way
    // hold its row after the listed tokens. Older files without the token and without its row are
    // taken as well: only a token outside the vocabulary then fails, when it is looked up.
    auto check_vocabulary = [&m](const Vocabulary& vocabulary, const std::string& label, int64_t rows,
                                 const std::string& what) {
        const auto listed = static_cast<int64_t>(vocabulary.file_size());
        const auto with_unknown = static_cast<int64_t>(vocabulary.size());
        // Either count is accepted. A file that lists 32000 tokens, with the unknown token
        // appended to make 32001, passes for 32000 or 32001 rows and throws for any other count.
        if (rows == with_unknown || rows == listed) return;
        const std::string appended = with_unknown == listed
                                         ? ""
                                         : " (" + std::to_string(with_unknown) + " with the unknown token '" +
                                               m.config().unk_token + "' that it lacks)";
        throw InferenceError("The vocabulary " + label + " lists " + std::to_string(listed) + " tokens" +
                             appended + " but the " + what + " of the model " + m.description() + " have " +
                             std::to_string(rows) + " rows.");
    };
    check_vocabulary(m.source_vocabulary(), m.source_vocabulary_label(),
                     encoder_->embeddings().vocabulary_size(), "encoder embeddings");
    check_vocabulary(m.target_vocabulary(), m.target_vocabulary_label(),
                     decoder_->embeddings().vocabulary_size(), "decoder embeddings");
    check_vocabulary(m.target_vocabulary(), m.target_vocabulary_label(), decoder_->projection().output_size(),
                     "output projection");
}

}  // namespace tolvane::inference
