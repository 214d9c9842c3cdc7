#pragma once
// The numeric kernels of the runtime: quantisation, matrix products through oneDNN, layer norm,
// activations, softmax and small vector helpers. Functions only read their inputs and write their
// outputs, so they are safe on any thread; the products run on the calling thread's OpenMP team.

#include <cstdint>
#include <optional>

namespace tolvane::inference::ops {

// The activation ids stored in model.bin.
enum class Activation : int {
    RELU = 0,
    GELU_TANH = 1,
    SWISH = 2,
    GELU = 3,
    GELU_SIGMOID = 4,
    TANH = 5,
    SIGMOID = 6,
};
inline constexpr int ACTIVATION_COUNT = 7;

// The number of threads that the products issued from the calling thread use from now on.
void set_product_threads(int threads);

// Per-row symmetric int8 quantisation: scale = 127 / max|x| (1 for an all-zero row) and
// q = x * scale rounded half to even, or truncated when `round` is false.
void quantize_rows_s8(const float* x, int64_t rows, int64_t cols, int8_t* q, float* scales, bool round);
// The same, shifted by +128 into uint8 for the u8 x s8 product.
void quantize_rows_u8(const float* x, int64_t rows, int64_t cols, uint8_t* q, float* scales, bool round);
// comp[j] = -128 * sum_k w[j, k]: cancels the +128 shift of the activations exactly.
void shift_compensation(const int8_t* w, int64_t rows, int64_t cols, int32_t* comp);

// c[m, n] = a[m, k] * w[n, k]^T (every matrix row-major with the given leading dimensions).
void gemm_f32(const float* a, int64_t lda, const float* w, int64_t ldw, float* c, int64_t ldc, int64_t m,
              int64_t n, int64_t k, float alpha = 1.0f, float beta = 0.0f);
// c[m, n] = a[m, k] * b[k, n] with b not transposed.
void gemm_f32_nn(const float* a, int64_t lda, const float* b, int64_t ldb, float* c, int64_t ldc, int64_t m,
                 int64_t n, int64_t k);
// c[m, n] = a_u8[m, k] * w[n, k]^T + comp[n] in int32.
void gemm_u8s8(const uint8_t* a, const int8_t* w, const int32_t* comp, int32_t* c, int64_t m, int64_t n,
               int64_t k);

// y[r, j] = act(acc[r, j] / (row_scales[r] * col_scales[j]) + bias[j]) (bias may be null, act
// absent); large outputs (the vocabulary projection) are split over the calling thread's team.
void dequantize_product(const int32_t* acc, int64_t rows, int64_t cols, const float* row_scales,
                        const float* col_scales, const float* bias, float* y,
                        std::optional<Activation> activation = std::nullopt);
// One row of dequantize_product without activation, returning max_value(y, n), found in the
// same pass.
float dequantize_row_max(const int32_t* acc, int64_t n, float row_scale, const float* col_scales,
                         const float* bias, float* y);
// y[r, j] += bias[j].
void add_bias(float* y, int64_t rows, int64_t cols, const float* bias);

// Large inputs (here and in layer_norm and quantize_rows_u8) are spread over the thread team.
void apply_activation(Activation activation, float* x, int64_t n);

// y = (x - mean) / sqrt(var + eps) * gamma + beta per row; x and y may alias.
void layer_norm(const float* x, const float* gamma, const float* beta, float epsilon, int64_t rows,
                int64_t cols, float* y);

// x = layer_norm(x + sublayer) per row, in one pass.
void add_layer_norm(const float* sublayer, float* x, const float* gamma, const float* beta, float epsilon,
                    int64_t rows, int64_t cols);

// In-place softmax over x[0, n).
void softmax(float* x, int64_t n);
float max_value(const float* x, int64_t n);
// sum exp(x - max), given max = max_value(x, n).
float sum_exp(const float* x, int64_t n, float max);

// Attention of query rows over the same `count` keys, every head at once: rows[s] points to the
// key of position s followed by its value (depth floats each), contexts[i] receives the result of
// queries[i]; scores needs 4 * heads * (count + 1) floats.
void attend(const float* const* queries, int64_t query_count, const float* const* rows, int64_t count,
            int64_t depth, int64_t heads, float scale, float* scores, float* const* contexts);

void add(const float* x, float* y, int64_t n);
// add(), spread over the calling thread's team when large.
void add_in_parallel(const float* x, float* y, int64_t n);
void scale(float* x, int64_t n, float factor);

}  // namespace tolvane::inference::ops
