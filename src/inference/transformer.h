#pragma once
// The Transformer encoder-decoder of a model, built from its variables by scope name so that the
// variants (pre- or post-norm, activation, positions, start embedding, final norms, projection
// bias) are data. The model and the layers are read-only after construction and shared by all
// threads; a DecoderState belongs to one decoding on one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inference/layers.h"
#include "inference/model.h"

namespace tolvane::inference {

// One multi-head attention block: self-attention with fused Q;K;V, or cross-attention with a
// query projection and fused K;V of the memory.
class MultiHeadAttention {
public:
    MultiHeadAttention(const Model& model, const std::string& scope, int64_t depth, int64_t num_heads,
                       bool self_attention);

    [[nodiscard]] int64_t num_heads() const noexcept { return num_heads_; }
    [[nodiscard]] int64_t head_dim() const noexcept { return head_dim_; }
    [[nodiscard]] float queries_scale() const noexcept { return queries_scale_; }
    [[nodiscard]] const LayerNorm& layer_norm() const noexcept { return layer_norm_; }
    // Self: linear_0 is Q;K;V, linear_1 the output. Cross: linear_0 is Q, linear_1 K;V, linear_2 the output.
    [[nodiscard]] const std::vector<Dense>& linears() const noexcept { return linears_; }
    [[nodiscard]] const Dense& output() const noexcept { return linears_.back(); }

private:
    LayerNorm layer_norm_;
    std::vector<Dense> linears_;
    int64_t num_heads_;
    int64_t head_dim_;
    float queries_scale_;
};

class FeedForward {
public:
    FeedForward(const Model& model, const std::string& scope, int64_t depth, ops::Activation activation);
    [[nodiscard]] const LayerNorm& layer_norm() const noexcept { return layer_norm_; }
    [[nodiscard]] const Dense& inner() const noexcept { return inner_; }
    [[nodiscard]] const Dense& outer() const noexcept { return outer_; }
    [[nodiscard]] ops::Activation activation() const noexcept { return activation_; }

private:
    LayerNorm layer_norm_;
    Dense inner_;
    Dense outer_;
    ops::Activation activation_;
};

struct EncoderLayer {
    MultiHeadAttention self_attention;
    FeedForward ffn;
};

struct DecoderLayer {
    MultiHeadAttention self_attention;
    MultiHeadAttention attention;
    FeedForward ffn;
};

// The encoder output of a batch: the items' vectors one after another, without padding.
struct EncoderOutput {
    int64_t depth = 0;
    std::vector<float> memory;     // [offsets.back(), depth]
    std::vector<int64_t> offsets;  // item i has rows offsets[i] .. offsets[i + 1] - 1
};

class TransformerEncoder {
public:
    TransformerEncoder(const Model& model, int64_t depth);
    [[nodiscard]] EncoderOutput encode(const std::vector<std::vector<int32_t>>& ids) const;
    [[nodiscard]] const std::vector<EncoderLayer>& layers() const noexcept { return layers_; }
    [[nodiscard]] const Embeddings& embeddings() const noexcept { return embeddings_; }
    [[nodiscard]] int64_t depth() const noexcept { return depth_; }

private:
    int64_t depth_;
    bool pre_norm_;
    Embeddings embeddings_;
    float embeddings_scale_;
    PositionEncoder positions_;
    std::optional<LayerNorm> layernorm_embedding_;
    std::optional<LayerNorm> output_norm_;
    std::vector<EncoderLayer> layers_;
};

// Floats that only grow and are never filled first: the self-attention cache gains rows at every
// step, and the other buffers of a decoding take the sizes of its batch. The block is mapped memory
// that grows by remapping, which moves its pages instead of copying them, and that goes back to its
// thread's pool when released: the next decoding on the thread takes the smallest kept block that
// is large enough, so that steady decoding touches no fresh page (the dearest part of a new buffer
// on some systems) and fills nothing it will overwrite.
class GrowingFloats {
public:
    GrowingFloats() = default;
    ~GrowingFloats();
    GrowingFloats(GrowingFloats&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}
    GrowingFloats& operator=(GrowingFloats&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    GrowingFloats(const GrowingFloats&) = delete;
    GrowingFloats& operator=(const GrowingFloats&) = delete;

    // Room for `count` floats at least, the ones held so far kept; throws std::bad_alloc.
    float* reserve(std::size_t count);
    [[nodiscard]] float* data() noexcept { return data_; }
    [[nodiscard]] const float* data() const noexcept { return data_; }

private:
    float* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// The logits of one decoding step, [rows, vocabulary size], made a block of columns at a time
// for every row: the search uses each block while it is in the processor's cache, so that the
// largest output of a step is never written out whole and read back. With int8 weights a block's
// integer products are computed when it is made and each row is dequantised when it is asked for.
// Valid until the state's next step.
class StepLogits {
public:
    [[nodiscard]] int64_t rows() const noexcept { return rows_; }
    [[nodiscard]] int64_t vocabulary_size() const noexcept { return vocabulary_size_; }
    // Makes columns first .. first + count of every row, for row_columns().
    void make_columns(int64_t first, int64_t count);
    // Row r of the columns made last, as floats that the caller may change: within the step's own
    // floats, or made in `scratch`, which holds that many floats. When `maxima` is given it receives
    // the largest value of each `chunk` columns, taken while they are made. Safe from several
    // threads for other rows.
    [[nodiscard]] float* row_columns(int64_t r, float* scratch, int64_t chunk = 0,
                                     float* maxima = nullptr) const;

private:
    friend class TransformerDecoder;
    int64_t rows_ = 0;
    int64_t vocabulary_size_ = 0;
    int64_t first_ = 0;
    int64_t count_ = 0;
    float* floats_ = nullptr;  // every row, for float weights
    // For int8 weights: the projection, its quantised input and the input rows' scales, and room
    // for the products of one block.
    const Dense* projection_ = nullptr;
    const uint8_t* input_ = nullptr;
    const float* row_scales_ = nullptr;
    GrowingFloats* products_ = nullptr;
};

// The columns of one block of logits: a multiple of the search's scan chunk.
inline constexpr int64_t LOGIT_BLOCK = 4096;

// The decoding of one batch: cross-attention keys/values of the memory (computed once), the
// per-layer cache of self-attention keys/values, and which cache rows each live row attends to.
// Rows are the hypotheses being decoded; reorder() keeps, drops or duplicates them.
class DecoderState {
public:
    [[nodiscard]] int64_t rows() const noexcept { return static_cast<int64_t>(items_.size()); }
    [[nodiscard]] const std::vector<int32_t>& items() const noexcept { return items_; }
    // New row i continues old row parents[i].
    void reorder(const std::vector<int32_t>& parents);

private:
    friend class TransformerDecoder;
    EncoderOutput encoder_output_;
    std::vector<GrowingFloats> cross_keys_values_;  // per layer [memory rows, 2 * depth]
    std::vector<GrowingFloats> self_keys_values_;   // per layer [cache rows, 2 * depth]
    int64_t cache_rows_ = 0;
    std::vector<int32_t> items_;                 // batch item of each row
    std::vector<std::vector<int32_t>> history_;  // cache rows of each row, one per step
    // Working buffers kept between steps.
    GrowingFloats hidden_, normed_, fused_, context_, projected_, inner_, logits_, logit_input_,
        logit_scales_;
    std::vector<float> scores_;
    std::vector<const float*> key_rows_;
};

class TransformerDecoder {
public:
    TransformerDecoder(const Model& model, int64_t depth);
    [[nodiscard]] int64_t vocabulary_size() const noexcept { return projection_.output_size(); }
    // One row per batch item, with the cross-attention keys/values of every layer.
    [[nodiscard]] DecoderState start(EncoderOutput&& encoder_output) const;
    // Feeds tokens[r] to row r at this step and returns its logits [rows, vocabulary_size], to be
    // made block by block.
    [[nodiscard]] StepLogits step(DecoderState& state, int64_t step,
                                  const std::vector<int32_t>& tokens) const;
    [[nodiscard]] const std::vector<DecoderLayer>& layers() const noexcept { return layers_; }
    [[nodiscard]] const Dense& projection() const noexcept { return projection_; }
    [[nodiscard]] const Embeddings& embeddings() const noexcept { return embeddings_; }

private:
    void self_attention(const DecoderLayer& layer, std::size_t index, DecoderState& state) const;
    void cross_attention(const DecoderLayer& layer, std::size_t index, DecoderState& state) const;
    void feed_forward(const FeedForward& ffn, DecoderState& state) const;

    int64_t depth_;
    bool pre_norm_;
    bool start_from_zero_embedding_;
    Embeddings embeddings_;
    float embeddings_scale_;
    PositionEncoder positions_;
    std::optional<LayerNorm> layernorm_embedding_;
    std::optional<LayerNorm> output_norm_;
    std::vector<DecoderLayer> layers_;
    Dense projection_;
};

// The whole sequence-to-sequence model: checks the model type, its features and the vocabularies, then
// builds the encoder and the decoder.
class TransformerModel {
public:
    explicit TransformerModel(std::shared_ptr<const Model> model);
    [[nodiscard]] const Model& model() const noexcept { return *model_; }
    [[nodiscard]] const TransformerEncoder& encoder() const noexcept { return *encoder_; }
    [[nodiscard]] const TransformerDecoder& decoder() const noexcept { return *decoder_; }

private:
    std::shared_ptr<const Model> model_;
    std::unique_ptr<TransformerEncoder> encoder_;
    std::unique_ptr<TransformerDecoder> decoder_;
};

}  // namespace tolvane::inference
