#include "inference/ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <oneapi/dnnl/dnnl.h>

#include "inference/parallel.h"
#include "inference/types.h"

// The hot loops are compiled for AVX-512, AVX2 and the baseline, chosen at load time by the
// processor, so one binary runs everywhere and still uses wide vectors where they exist.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TOLVANE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define TOLVANE_VECTOR_CLONES
#endif
// Helpers of the cloned loops must be inlined into each clone to get its instruction set.
#define TOLVANE_INLINE [[gnu::always_inline]] inline

namespace tolvane::inference::ops {

namespace {

void check_dnnl(dnnl_status_t status, const char* what) {
    if (status != dnnl_success) {
        throw InferenceError(std::string("The matrix product ") + what + " failed in oneDNN (status " +
                             std::to_string(static_cast<int>(status)) + ").");
    }
}

// Cody-Waite reduction to [-ln2/2, ln2/2] and a degree-6 polynomial; exact 0 below the float range.
// NaN (from a damaged model's weights) comes back as NaN; the clamp's argument order turns it
// into a bound first, as converting NaN to an integer is undefined.
TOLVANE_INLINE float exp_approx(float x) {
    const float clamped = std::min(std::max(-87.33654f, x), 88.72283f);
    const float n = std::nearbyint(clamped * 1.44269504088896341f);
    float r = clamped - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const int32_t exponent = static_cast<int32_t>(n) + 127;
    const float power = std::bit_cast<float>(static_cast<uint32_t>(exponent) << 23);
    if (x != x) return x;
    return x < -87.33654f ? 0.0f : p * power;
}

// Element-wise work is spread over the thread team only above this size: below it, starting the
// team costs more than it saves.
constexpr int64_t PARALLEL_MIN = 32768;
constexpr int64_t PARALLEL_CHUNK = 2048;

inline float row_scale_for(float amax) {
    return amax != 0.0f ? 127.0f / amax : 1.0f;
}

// Scaled row values lie within ±127, save NaN from a damaged model's weights, which is quantized
// as 0: converting NaN to an integer is undefined.
TOLVANE_INLINE float zero_if_nan(float v) {
    return v == v ? v : 0.0f;
}

TOLVANE_VECTOR_CLONES void quantize_row_s8(const float* x, int64_t n, float scale, bool round, int8_t* q) {
    if (round) {
#pragma omp simd
        for (int64_t i = 0; i < n; ++i)
            q[i] = static_cast<int8_t>(static_cast<int32_t>(std::nearbyint(zero_if_nan(x[i] * scale))));
    } else {
#pragma omp simd
        for (int64_t i = 0; i < n; ++i) q[i] = static_cast<int8_t>(static_cast<int32_t>(zero_if_nan(x[i] * scale)));
    }
}

TOLVANE_VECTOR_CLONES void quantize_row_u8(const float* x, int64_t n, float scale, bool round, uint8_t* q) {
    if (round) {
#pragma omp simd
        for (int64_t i = 0; i < n; ++i) {
            q[i] = static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(zero_if_nan(x[i] * scale))) + 128);
        }
    } else {
#pragma omp simd
        for (int64_t i = 0; i < n; ++i) q[i] = static_cast<uint8_t>(static_cast<int32_t>(zero_if_nan(x[i] * scale)) + 128);
    }
}

TOLVANE_VECTOR_CLONES void dequantize_row(const int32_t* acc, int64_t n, float row_scale,
                                          const float* col_scales, const float* bias, float* y) {
    if (bias) {
#pragma omp simd
        for (int64_t j = 0; j < n; ++j)
            y[j] = static_cast<float>(acc[j]) / (row_scale * col_scales[j]) + bias[j];
    } else {
#pragma omp simd
        for (int64_t j = 0; j < n; ++j) y[j] = static_cast<float>(acc[j]) / (row_scale * col_scales[j]);
    }
}

TOLVANE_VECTOR_CLONES void activation_loop(Activation activation, float* x, int64_t n) {
    switch (activation) {
        case Activation::RELU:
#pragma omp simd
            for (int64_t i = 0; i < n; ++i) x[i] = std::max(x[i], 0.0f);
            break;
        case Activation::SWISH:
#pragma omp simd
            for (int64_t i = 0; i < n; ++i) x[i] = x[i] / (1.0f + exp_approx(-x[i]));
            break;
        case Activation::GELU_SIGMOID:
#pragma omp simd
            for (int64_t i = 0; i < n; ++i) x[i] = x[i] / (1.0f + exp_approx(-1.702f * x[i]));
            break;
        case Activation::SIGMOID:
#pragma omp simd
            for (int64_t i = 0; i < n; ++i) x[i] = 1.0f / (1.0f + exp_approx(-x[i]));
            break;
        case Activation::GELU_TANH:
#pragma omp simd
            for (int64_t i = 0; i < n; ++i) {
                const float v = x[i];
                const float inner = 0.7978845608028654f * (v + 0.044715f * v * v * v);
                x[i] = v / (1.0f + exp_approx(-2.0f * inner));  // 0.5 v (1 + tanh(inner))
            }
            break;
        case Activation::TANH:
#pragma omp simd
            for (int64_t i = 0; i < n; ++i) x[i] = 1.0f - 2.0f / (exp_approx(2.0f * x[i]) + 1.0f);
            break;
        case Activation::GELU:
            for (int64_t i = 0; i < n; ++i)
                x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.7071067811865476f));
            break;
    }
}

TOLVANE_VECTOR_CLONES void layer_norm_row(const float* x, const float* gamma, const float* beta,
                                          float epsilon, int64_t n, float* y) {
    float sum = 0.0f;
    float squares = 0.0f;
#pragma omp simd reduction(+ : sum, squares)
    for (int64_t i = 0; i < n; ++i) {
        sum += x[i];
        squares += x[i] * x[i];
    }
    const float mean = sum / static_cast<float>(n);
    const float variance = std::max(squares / static_cast<float>(n) - mean * mean, 0.0f);
    const float inverse = 1.0f / std::sqrt(variance + epsilon);
#pragma omp simd
    for (int64_t i = 0; i < n; ++i) y[i] = (x[i] - mean) * inverse * gamma[i] + beta[i];
}

TOLVANE_VECTOR_CLONES float sum_exp_loop(const float* x, int64_t n, float max) {
    float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
    for (int64_t i = 0; i < n; ++i) sum += exp_approx(x[i] - max);
    return sum;
}

TOLVANE_VECTOR_CLONES float exp_in_place(float* x, int64_t n, float max) {
    float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
    for (int64_t i = 0; i < n; ++i) {
        x[i] = exp_approx(x[i] - max);
        sum += x[i];
    }
    return sum;
}

// 16 floats as one value: GCC maps it onto the clone's registers (one AVX-512 register, two AVX2
// registers, four SSE registers), which keeps the attention sums in registers on every machine.
// The helpers taking it are always inlined, so the note about its calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
using Vec16 = float __attribute__((vector_size(64)));

TOLVANE_INLINE Vec16 load16(const float* p) {
    Vec16 v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

TOLVANE_INLINE void store16(float* p, Vec16 v) {
    __builtin_memcpy(p, &v, sizeof(v));
}

TOLVANE_INLINE float horizontal_sum(Vec16 v) {
    v += __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    v += __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11);
    v += __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    v += __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    return v[0];
}

TOLVANE_INLINE Vec16 broadcast16(float value) {
    return Vec16{} + value;
}

TOLVANE_INLINE Vec16 max16(Vec16 a, Vec16 b) {
    return a > b ? a : b;
}

TOLVANE_INLINE float horizontal_max(Vec16 v) {
    v = max16(v, __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    v = max16(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11));
    v = max16(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    v = max16(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return v[0];
}

// The largest x[i] (of |x[i]| when ABSOLUTE); the compiler does not vectorise a float maximum by
// itself without relaxing NaN rules, so it is spelled out on 16 lanes.
template <bool ABSOLUTE>
TOLVANE_INLINE float largest(const float* x, int64_t n, float start) {
    Vec16 best = broadcast16(start);
    const int64_t whole = n - n % 16;
    for (int64_t i = 0; i < whole; i += 16) {
        Vec16 v = load16(x + i);
        if constexpr (ABSOLUTE) v = v < 0 ? -v : v;
        best = max16(best, v);
    }
    float result = horizontal_max(best);
    for (int64_t i = whole; i < n; ++i) result = std::max(result, ABSOLUTE ? std::fabs(x[i]) : x[i]);
    return result;
}

TOLVANE_VECTOR_CLONES float abs_max(const float* x, int64_t n) {
    return largest<true>(x, n, 0.0f);
}

// One head of attend() for G queries that share their keys: the keys and values are loaded once
// for all of them, and the G dot products and sums are independent of each other.
template <int G>
TOLVANE_INLINE void attend_head(const float* const* queries, const float* const* rows, int64_t count,
                                int64_t depth, int64_t column, int64_t head_dim, float scale, float* scores,
                                float* const* contexts) {
    const int64_t whole = head_dim - head_dim % 16;
    for (int64_t s = 0; s < count; ++s) {
        const float* key = rows[s] + column;
        Vec16 sums[G] = {};
        for (int64_t i = 0; i < whole; i += 16) {
            const Vec16 k = load16(key + i);
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) sums[g] += load16(queries[g] + column + i) * k;
        }
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            float dot = horizontal_sum(sums[g]);
            for (int64_t i = whole; i < head_dim; ++i) dot += queries[g][column + i] * key[i];
            scores[g * count + s] = dot * scale;
        }
    }
    for (int g = 0; g < G; ++g) {
        float* weights = scores + g * count;
        const float max = largest<false>(weights, count, -std::numeric_limits<float>::infinity());
        float total = 0.0f;
#pragma omp simd reduction(+ : total)
        for (int64_t s = 0; s < count; ++s) {
            weights[s] = exp_approx(weights[s] - max);
            total += weights[s];
        }
        for (int64_t s = 0; s < count; ++s) weights[s] /= total;
    }
    const int64_t offset = depth + column;
    for (int64_t c = 0; c < whole; c += 16) {
        Vec16 sums[G] = {};
        for (int64_t s = 0; s < count; ++s) {
            const Vec16 value = load16(rows[s] + offset + c);
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) sums[g] += scores[g * count + s] * value;
        }
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) store16(contexts[g] + column + c, sums[g]);
    }
    for (int64_t c = whole; c < head_dim; ++c) {
        for (int g = 0; g < G; ++g) {
            float sum = 0.0f;
            for (int64_t s = 0; s < count; ++s) sum += scores[g * count + s] * rows[s][offset + c];
            contexts[g][column + c] = sum;
        }
    }
}

template <int G>
TOLVANE_INLINE void attend_group(const float* const* queries, const float* const* rows, int64_t count,
                                 int64_t depth, int64_t heads, float scale, float* scores,
                                 float* const* contexts) {
    const int64_t head_dim = depth / heads;
    for (int64_t head = 0; head < heads; ++head) {
        attend_head<G>(queries, rows, count, depth, head * head_dim, head_dim, scale, scores, contexts);
    }
}

TOLVANE_VECTOR_CLONES void compensation_rows(const int8_t* w, int64_t first, int64_t last, int64_t cols,
                                             int32_t* comp) {
    for (int64_t r = first; r < last; ++r) {
        int32_t sum = 0;
        const int8_t* row = w + r * cols;
#pragma omp simd reduction(+ : sum)
        for (int64_t k = 0; k < cols; ++k) sum += row[k];
        comp[r] = -128 * sum;
    }
}

}  // namespace

// oneDNN runs its products on the calling thread's OpenMP team, whose size is per thread.
void set_product_threads(int threads) {
    omp_set_num_threads(std::max(threads, 1));
}

void quantize_rows_s8(const float* x, int64_t rows, int64_t cols, int8_t* q, float* scales, bool round) {
    for (int64_t r = 0; r < rows; ++r) {
        const float scale = row_scale_for(abs_max(x + r * cols, cols));
        scales[r] = scale;
        quantize_row_s8(x + r * cols, cols, scale, round, q + r * cols);
    }
}

void quantize_rows_u8(const float* x, int64_t rows, int64_t cols, uint8_t* q, float* scales, bool round) {
    auto quantize = [&](int64_t r) {
        const float scale = row_scale_for(abs_max(x + r * cols, cols));
        scales[r] = scale;
        quantize_row_u8(x + r * cols, cols, scale, round, q + r * cols);
    };
    parallel_for(rows, rows * cols >= PARALLEL_MIN, quantize);
}

void shift_compensation(const int8_t* w, int64_t rows, int64_t cols, int32_t* comp) {
    // Every weight of the model passes through here once per load, so it is spread over the team.
    constexpr int64_t ROWS_PER_TASK = 64;
    const int64_t tasks = (rows + ROWS_PER_TASK - 1) / ROWS_PER_TASK;
    parallel_for(tasks, rows * cols >= 4 * PARALLEL_MIN, [&](int64_t task) {
        const int64_t first = task * ROWS_PER_TASK;
        compensation_rows(w, first, std::min(rows, first + ROWS_PER_TASK), cols, comp);
    });
}

void gemm_f32(const float* a, int64_t lda, const float* w, int64_t ldw, float* c, int64_t ldc, int64_t m,
              int64_t n, int64_t k, float alpha, float beta) {
    if (m == 0 || n == 0) return;
    check_dnnl(dnnl_sgemm('N', 'T', m, n, k, alpha, a, lda, w, ldw, beta, c, ldc), "sgemm");
}

void gemm_f32_nn(const float* a, int64_t lda, const float* b, int64_t ldb, float* c, int64_t ldc, int64_t m,
                 int64_t n, int64_t k) {
    if (m == 0 || n == 0) return;
    check_dnnl(dnnl_sgemm('N', 'N', m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc), "sgemm");
}

void gemm_u8s8(const uint8_t* a, const int8_t* w, const int32_t* comp, int32_t* c, int64_t m, int64_t n,
               int64_t k) {
    if (m == 0 || n == 0) return;
    check_dnnl(dnnl_gemm_u8s8s32('N', 'T', 'R', m, n, k, 1.0f, a, k, 0, w, k, 0, 0.0f, c, n, comp),
               "u8s8s32");
}

void dequantize_product(const int32_t* acc, int64_t rows, int64_t cols, const float* row_scales,
                        const float* col_scales, const float* bias, float* y,
                        std::optional<Activation> activation) {
    const int64_t chunks = (cols + PARALLEL_CHUNK - 1) / PARALLEL_CHUNK;
    // Column blocks outermost, so that each thread mostly reads the part of the product that its own
    // core computed (oneDNN splits wide products by columns).
    parallel_for(rows * chunks, rows * cols >= PARALLEL_MIN, [&](int64_t index) {
        const int64_t r = index % rows;
        const int64_t first = index / rows * PARALLEL_CHUNK;
        const int64_t offset = r * cols + first;
        const int64_t length = std::min(PARALLEL_CHUNK, cols - first);
        dequantize_row(acc + offset, length, row_scales[r], col_scales + first, bias ? bias + first : nullptr,
                       y + offset);
        if (activation) activation_loop(*activation, y + offset, length);
    });
}

void add_bias(float* y, int64_t rows, int64_t cols, const float* bias) {
    for (int64_t r = 0; r < rows; ++r) add(bias, y + r * cols, cols);
}

void apply_activation(Activation activation, float* x, int64_t n) {
    const int64_t chunks = (n + PARALLEL_CHUNK - 1) / PARALLEL_CHUNK;
    // Most activations exponentiate, which pays for the team sooner than plain arithmetic.
    parallel_for(chunks, n >= PARALLEL_MIN / 2, [&](int64_t c) {
        const int64_t first = c * PARALLEL_CHUNK;
        activation_loop(activation, x + first, std::min(PARALLEL_CHUNK, n - first));
    });
}

void add_in_parallel(const float* x, float* y, int64_t n) {
    const int64_t chunks = (n + PARALLEL_CHUNK - 1) / PARALLEL_CHUNK;
    parallel_for(chunks, n >= 2 * PARALLEL_MIN, [&](int64_t c) {
        const int64_t first = c * PARALLEL_CHUNK;
        add(x + first, y + first, std::min(PARALLEL_CHUNK, n - first));
    });
}

void layer_norm(const float* x, const float* gamma, const float* beta, float epsilon, int64_t rows,
                int64_t cols, float* y) {
    parallel_for(rows, rows * cols >= PARALLEL_MIN,
                 [&](int64_t r) { layer_norm_row(x + r * cols, gamma, beta, epsilon, cols, y + r * cols); });
}

void add_layer_norm(const float* sublayer, float* x, const float* gamma, const float* beta, float epsilon,
                    int64_t rows, int64_t cols) {
    parallel_for(rows, rows * cols >= PARALLEL_MIN / 2, [&](int64_t r) {
        add(sublayer + r * cols, x + r * cols, cols);
        layer_norm_row(x + r * cols, gamma, beta, epsilon, cols, x + r * cols);
    });
}

void softmax(float* x, int64_t n) {
    if (n <= 0) return;
    const float sum = exp_in_place(x, n, max_value(x, n));
    scale(x, n, 1.0f / sum);
}

TOLVANE_VECTOR_CLONES float max_value(const float* x, int64_t n) {
    return largest<false>(x, n, -std::numeric_limits<float>::infinity());
}

float sum_exp(const float* x, int64_t n, float max) {
    return sum_exp_loop(x, n, max);
}

int64_t argmax(const float* x, int64_t n) {
    const float best = max_value(x, n);
    for (int64_t i = 0; i < n; ++i) {
        if (x[i] == best) return i;
    }
    return 0;
}

TOLVANE_VECTOR_CLONES void attend(const float* const* queries, int64_t query_count, const float* const* rows,
                                  int64_t count, int64_t depth, int64_t heads, float scale, float* scores,
                                  float* const* contexts) {
    int64_t q = 0;
    for (; q + 4 <= query_count; q += 4) {
        attend_group<4>(queries + q, rows, count, depth, heads, scale, scores, contexts + q);
    }
    for (; q + 2 <= query_count; q += 2) {
        attend_group<2>(queries + q, rows, count, depth, heads, scale, scores, contexts + q);
    }
    for (; q < query_count; ++q)
        attend_group<1>(queries + q, rows, count, depth, heads, scale, scores, contexts + q);
}

TOLVANE_VECTOR_CLONES void add(const float* x, float* y, int64_t n) {
#pragma omp simd
    for (int64_t i = 0; i < n; ++i) y[i] += x[i];
}

TOLVANE_VECTOR_CLONES void scale(float* x, int64_t n, float factor) {
#pragma omp simd
    for (int64_t i = 0; i < n; ++i) x[i] *= factor;
}

}  // namespace tolvane::inference::ops
