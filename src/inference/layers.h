#pragma once
// The building blocks of the Transformer, each bound at construction to its weights by scope name
// ("decoder/layer_0/attention/linear_1"). A layer only points into the Model's variables, which
// must outlive it, and never changes after construction: one layer serves every thread at once.
// Temporary buffers of the products are per thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "inference/model.h"
#include "inference/ops.h"

namespace tolvane::inference {

// y = x W^T + b with W [out, in] saved row-major; int8 or float32 as the model was loaded.
class Dense {
public:
    // Checks the weight is [output_size, input_size] when either is given (> 0).
    Dense(const Model& model, const std::string& scope, int64_t output_size = 0, int64_t input_size = 0);

    [[nodiscard]] int64_t input_size() const noexcept { return input_size_; }
    [[nodiscard]] int64_t output_size() const noexcept { return output_size_; }
    [[nodiscard]] const std::string& scope() const noexcept { return scope_; }

    // y[rows, out] from x[rows, in] (rows laid out contiguously), with the activation applied while
    // the output is dequantised.
    void forward(const float* x, int64_t rows, float* y,
                 std::optional<ops::Activation> activation = std::nullopt) const;
    // Only the matrix product of forward, on this thread's scratch input of the same size:
    // what the benchmark compares the whole computation with.
    void product_only(int64_t rows) const;

    // forward in parts, so that a large output is made a block of columns at a time where it is
    // used: the quantised input and its rows' scales ([rows, in] and [rows]), the integer products
    // of outputs first .. first + count ([rows, count]), and one row of y from those. The products
    // are exact, so the parts give what forward gives. int8 weights only (is_quantized()).
    [[nodiscard]] bool is_quantized() const noexcept { return weight_s8_ != nullptr; }
    void quantize_input(const float* x, int64_t rows, uint8_t* input, float* row_scales) const;
    void integer_product_columns(const uint8_t* input, int64_t rows, int64_t first, int64_t count,
                                 int32_t* products) const;
    // Returns the largest value of y (max_value's).
    float dequantize_columns(const int32_t* products, float row_scale, int64_t first, int64_t count,
                             float* y) const;

private:
    // The correction of the +128 shift of the activations, one value per output. It reads every
    // weight, so it is made by the first product rather than at load: a load then touches no
    // weight at all, and the product reads those weights right after anyway.
    struct Compensation {
        std::once_flag made;
        std::vector<int32_t> values;
    };
    [[nodiscard]] const int32_t* compensation() const;

    std::string scope_;
    int64_t output_size_ = 0;
    int64_t input_size_ = 0;
    const float* weight_f32_ = nullptr;
    const int8_t* weight_s8_ = nullptr;
    const float* weight_scale_ = nullptr;
    std::unique_ptr<Compensation> compensation_;
    const float* bias_ = nullptr;
    bool round_ = true;
};

class LayerNorm {
public:
    LayerNorm(const Model& model, const std::string& scope, int64_t depth);
    // y may be x.
    void forward(const float* x, int64_t rows, float* y) const;
    // x = norm(x + sublayer): the end of a post-norm residual block.
    void add_and_normalise(const float* sublayer, int64_t rows, float* x) const;

private:
    const float* gamma_ = nullptr;
    const float* beta_ = nullptr;
    int64_t depth_ = 0;
    float epsilon_ = 1e-5f;
};

// Token id -> vector, int8 rows divided by their scale; multiplied by the embedding scale.
class Embeddings {
public:
    Embeddings(const Model& model, const std::string& scope);
    [[nodiscard]] int64_t vocabulary_size() const noexcept { return rows_; }
    [[nodiscard]] int64_t depth() const noexcept { return depth_; }
    void lookup(const int32_t* ids, int64_t count, float scale, float* out) const;

private:
    std::string scope_;
    int64_t rows_ = 0;
    int64_t depth_ = 0;
    const float* weight_f32_ = nullptr;
    const int8_t* weight_s8_ = nullptr;
    const float* weight_scale_ = nullptr;
};

// The position vectors: the saved table, or the generated sinusoid when the model has none.
class PositionEncoder {
public:
    PositionEncoder(const Model& model, const std::string& scope, int64_t depth);
    // x[depth] += position row; throws when the table has no such row.
    void add(float* x, int64_t position) const;
    [[nodiscard]] bool has_table() const noexcept { return table_ != nullptr; }

private:
    const float* table_ = nullptr;
    int64_t rows_ = 0;
    int64_t depth_ = 0;
};

// The factor that the embeddings of one side are multiplied by.
float embeddings_scale(const Model& model, const std::string& scope, const std::string& embeddings_scope,
                       int64_t depth);

}  // namespace tolvane::inference
