#include "inference/ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <oneapi/dnnl/dnnl.h>

#include "inference/types.h"

// The hot loops are compiled for AVX-512, AVX2 and the baseline, chosen at load time by the
// processor, so one binary runs everywhere and still uses wide vectors where they exist.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TOLVANE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define TOLVANE_VECTOR_CLONES
#endif

namespace tolvane::inference::ops {

namespace {

void check_dnnl(dnnl_status_t status, const char* what) {
    if (status != dnnl_success) {
        throw InferenceError(std::string("The matrix product ") + what + " failed in oneDNN (status " +
                             std::to_string(static_cast<int>(status)) + ").");
    }
}

// Cody-Waite reduction to [-ln2/2, ln2/2] and a degree-6 polynomial; exact 0 below the float range.
inline float exp_approx(float x) {
    const float clamped = std::min(std::max(x, -87.33654f), 88.72283f);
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
    return x < -87.33654f ? 0.0f : p * power;
}

inline float row_scale_for(float amax) { return amax != 0.0f ? 127.0f / amax : 1.0f; }

TOLVANE_VECTOR_CLONES float abs_max(const float* x, int64_t n) {
    float amax = 0.0f;
#pragma omp simd reduction(max : amax)
    for (int64_t i = 0; i < n; ++i) amax = std::max(amax, std::fabs(x[i]));
    return amax;
}

TOLVANE_VECTOR_CLONES void quantize_row_s8(const float* x, int64_t n, float scale, bool round, int8_t* q) {
    if (round) {
#pragma omp simd
        for (int64_t i = 0; i < n; ++i) q[i] = static_cast<int8_t>(static_cast<int32_t>(std::nearbyint(x[i] * scale)));
    } else {
#pragma omp simd
        for (int64_t i = 0; i < n; ++i) q[i] = static_cast<int8_t>(static_cast<int32_t>(x[i] * scale));
    }
}

TOLVANE_VECTOR_CLONES void quantize_row_u8(const float* x, int64_t n, float scale, bool round, uint8_t* q) {
    if (round) {
#pragma omp simd
        for (int64_t i = 0; i < n; ++i) {
            q[i] = static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(x[i] * scale)) + 128);
        }
    } else {
#pragma omp simd
        for (int64_t i = 0; i < n; ++i) q[i] = static_cast<uint8_t>(static_cast<int32_t>(x[i] * scale) + 128);
    }
}

TOLVANE_VECTOR_CLONES void dequantize_row(const int32_t* acc, int64_t n, float row_scale, const float* col_scales,
                                          const float* bias, float* y) {
    if (bias) {
#pragma omp simd
        for (int64_t j = 0; j < n; ++j) y[j] = static_cast<float>(acc[j]) / (row_scale * col_scales[j]) + bias[j];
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
            for (int64_t i = 0; i < n; ++i) x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.7071067811865476f));
            break;
    }
}

TOLVANE_VECTOR_CLONES void layer_norm_row(const float* x, const float* gamma, const float* beta, float epsilon,
                                          int64_t n, float* y) {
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

TOLVANE_VECTOR_CLONES float sum_exp(const float* x, int64_t n, float max) {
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

}  // namespace

void quantize_rows_s8(const float* x, int64_t rows, int64_t cols, int8_t* q, float* scales, bool round) {
    for (int64_t r = 0; r < rows; ++r) {
        const float scale = row_scale_for(abs_max(x + r * cols, cols));
        scales[r] = scale;
        quantize_row_s8(x + r * cols, cols, scale, round, q + r * cols);
    }
}

void quantize_rows_u8(const float* x, int64_t rows, int64_t cols, uint8_t* q, float* scales, bool round) {
    for (int64_t r = 0; r < rows; ++r) {
        const float scale = row_scale_for(abs_max(x + r * cols, cols));
        scales[r] = scale;
        quantize_row_u8(x + r * cols, cols, scale, round, q + r * cols);
    }
}

void shift_compensation(const int8_t* w, int64_t rows, int64_t cols, int32_t* comp) {
    for (int64_t r = 0; r < rows; ++r) {
        int32_t sum = 0;
        const int8_t* row = w + r * cols;
#pragma omp simd reduction(+ : sum)
        for (int64_t k = 0; k < cols; ++k) sum += row[k];
        comp[r] = -128 * sum;
    }
}

void gemm_f32(const float* a, int64_t lda, const float* w, int64_t ldw, float* c, int64_t ldc, int64_t m, int64_t n,
              int64_t k, float alpha, float beta) {
    if (m == 0 || n == 0) return;
    check_dnnl(dnnl_sgemm('N', 'T', m, n, k, alpha, a, lda, w, ldw, beta, c, ldc), "sgemm");
}

void gemm_f32_nn(const float* a, int64_t lda, const float* b, int64_t ldb, float* c, int64_t ldc, int64_t m,
                 int64_t n, int64_t k) {
    if (m == 0 || n == 0) return;
    check_dnnl(dnnl_sgemm('N', 'N', m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc), "sgemm");
}

void gemm_u8s8(const uint8_t* a, const int8_t* w, const int32_t* comp, int32_t* c, int64_t m, int64_t n, int64_t k) {
    if (m == 0 || n == 0) return;
    check_dnnl(dnnl_gemm_u8s8s32('N', 'T', 'R', m, n, k, 1.0f, a, k, 0, w, k, 0, 0.0f, c, n, comp), "u8s8s32");
}

void dequantize_product(const int32_t* acc, int64_t rows, int64_t cols, const float* row_scales,
                        const float* col_scales, const float* bias, float* y) {
    for (int64_t r = 0; r < rows; ++r) {
        dequantize_row(acc + r * cols, cols, row_scales[r], col_scales, bias, y + r * cols);
    }
}

void add_bias(float* y, int64_t rows, int64_t cols, const float* bias) {
    for (int64_t r = 0; r < rows; ++r) add(bias, y + r * cols, cols);
}

void apply_activation(Activation activation, float* x, int64_t n) { activation_loop(activation, x, n); }

void layer_norm(const float* x, const float* gamma, const float* beta, float epsilon, int64_t rows, int64_t cols,
                float* y) {
    for (int64_t r = 0; r < rows; ++r) layer_norm_row(x + r * cols, gamma, beta, epsilon, cols, y + r * cols);
}

void softmax(float* x, int64_t n) {
    if (n <= 0) return;
    const float sum = exp_in_place(x, n, max_value(x, n));
    scale(x, n, 1.0f / sum);
}

TOLVANE_VECTOR_CLONES float max_value(const float* x, int64_t n) {
    float best = -std::numeric_limits<float>::infinity();
#pragma omp simd reduction(max : best)
    for (int64_t i = 0; i < n; ++i) best = std::max(best, x[i]);
    return best;
}

float log_sum_exp(const float* x, int64_t n, float max) { return max + std::log(sum_exp(x, n, max)); }

int64_t argmax(const float* x, int64_t n) {
    const float best = max_value(x, n);
    for (int64_t i = 0; i < n; ++i) {
        if (x[i] == best) return i;
    }
    return 0;
}

TOLVANE_VECTOR_CLONES float dot(const float* a, const float* b, int64_t n) {
    float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
    for (int64_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

TOLVANE_VECTOR_CLONES void axpy(float alpha, const float* x, float* y, int64_t n) {
#pragma omp simd
    for (int64_t i = 0; i < n; ++i) y[i] += alpha * x[i];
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
