#include "inference/ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

// Cody-Waite reduction to [-ln2/2, ln2/2] and a degree-6 polynomial of the clamped argument.
TOLVANE_INLINE float exp_of_clamped(float clamped) {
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
    return p * std::bit_cast<float>(static_cast<uint32_t>(exponent) << 23);
}

// exp(x), exactly 0 below the float range. NaN (from a damaged model's weights) comes back as
// NaN; the clamp's argument order turns it into a bound first, as converting NaN to an integer
// is undefined.
TOLVANE_INLINE float exp_approx(float x) {
    const float value = exp_of_clamped(std::min(std::max(-87.33654f, x), 88.72283f));
    if (x != x) return x;
    return x < -87.33654f ? 0.0f : value;
}

// exp_approx for x <= 0 (and NaN), as the exponentials of a softmax take them: the same values
// without the upper bound, which such x never reach, in fewer instructions.
TOLVANE_INLINE float exp_of_nonpositive(float x) {
    const float value = exp_of_clamped(std::max(-87.33654f, x));
    if (x != x) return x;
    return x < -87.33654f ? 0.0f : value;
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

TOLVANE_INLINE float relu(float x) {
    return std::max(x, 0.0f);
}

TOLVANE_INLINE float swish(float x) {
    return x / (1.0f + exp_approx(-x));
}

// The activations applied in the dequantising pass: those of most models (Marian's Swish, ReLU).
enum class FusedActivation { NONE, RELU, SWISH };

template <FusedActivation ACTIVATION>
TOLVANE_INLINE float activated(float x) {
    if constexpr (ACTIVATION == FusedActivation::RELU) return relu(x);
    if constexpr (ACTIVATION == FusedActivation::SWISH) return swish(x);
    return x;
}

template <FusedActivation ACTIVATION>
TOLVANE_INLINE void dequantize_activate(const int32_t* acc, int64_t n, float row_scale,
                                        const float* col_scales, const float* bias, float* y) {
    if (bias) {
#pragma omp simd
        for (int64_t j = 0; j < n; ++j)
            y[j] = activated<ACTIVATION>(static_cast<float>(acc[j]) / (row_scale * col_scales[j]) + bias[j]);
    } else {
#pragma omp simd
        for (int64_t j = 0; j < n; ++j)
            y[j] = activated<ACTIVATION>(static_cast<float>(acc[j]) / (row_scale * col_scales[j]));
    }
}

TOLVANE_VECTOR_CLONES void dequantize_row(const int32_t* acc, int64_t n, float row_scale,
                                          const float* col_scales, const float* bias,
                                          FusedActivation activation, float* y) {
    switch (activation) {
        case FusedActivation::RELU:
            return dequantize_activate<FusedActivation::RELU>(acc, n, row_scale, col_scales, bias, y);
        case FusedActivation::SWISH:
            return dequantize_activate<FusedActivation::SWISH>(acc, n, row_scale, col_scales, bias, y);
        case FusedActivation::NONE:
            return dequantize_activate<FusedActivation::NONE>(acc, n, row_scale, col_scales, bias, y);
    }
}

TOLVANE_VECTOR_CLONES void activation_loop(Activation activation, float* x, int64_t n) {
    switch (activation) {
        case Activation::RELU:
#pragma omp simd
            for (int64_t i = 0; i < n; ++i) x[i] = relu(x[i]);
            break;
        case Activation::SWISH:
#pragma omp simd
            for (int64_t i = 0; i < n; ++i) x[i] = swish(x[i]);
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
    for (int64_t i = 0; i < n; ++i) sum += exp_of_nonpositive(x[i] - max);
    return sum;
}

TOLVANE_VECTOR_CLONES float exp_in_place(float* x, int64_t n, float max) {
    float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
    for (int64_t i = 0; i < n; ++i) {
        x[i] = exp_of_nonpositive(x[i] - max);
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

// The lane sums of 16 vectors as one vector: lane j holds the sum of the lanes of v[j]. Pairs are
// folded in halves, quarters, eighths and sixteenths, 15 additions in all, where summing each
// vector alone would take 60 and leave a chain of dependent steps behind every one.
TOLVANE_INLINE Vec16 lane_sums(const Vec16 (&v)[16]) {
    Vec16 halves[8];
    for (int i = 0; i < 8; ++i) {
        const Vec16 a = v[2 * i], b = v[2 * i + 1];
        halves[i] =
            __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
            __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    }
    Vec16 quarters[4];
    for (int i = 0; i < 4; ++i) {
        const Vec16 a = halves[2 * i], b = halves[2 * i + 1];
        quarters[i] =
            __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27) +
            __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
    }
    Vec16 eighths[2];
    for (int i = 0; i < 2; ++i) {
        const Vec16 a = quarters[2 * i], b = quarters[2 * i + 1];
        eighths[i] =
            __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29) +
            __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27, 30, 31);
    }
    const Vec16 a = eighths[0], b = eighths[1];
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30) +
           __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
}

// The scaled dot products of one query with the keys of one head (`column` to `column + head_dim`
// of each row), 16 positions at a time; the last block repeats its last key in the lanes beyond
// `count` and keeps only the lanes within.
TOLVANE_INLINE void head_scores(const float* query, const float* const* rows, int64_t count, int64_t column,
                                int64_t head_dim, float scale, float* scores) {
    const int64_t whole = head_dim - head_dim % 16;
    for (int64_t s = 0; s < count; s += 16) {
        const int64_t lanes = std::min<int64_t>(16, count - s);
        const float* keys[16];
        for (int64_t j = 0; j < 16; ++j) keys[j] = rows[s + std::min(j, lanes - 1)] + column;
        Vec16 sums[16] = {};
        for (int64_t i = 0; i < whole; i += 16) {
            const Vec16 q = load16(query + column + i);
#pragma GCC unroll 16
            for (int j = 0; j < 16; ++j) sums[j] += q * load16(keys[j] + i);
        }
        Vec16 dots = lane_sums(sums);
        for (int64_t i = whole; i < head_dim; ++i) {
            for (int j = 0; j < 16; ++j) dots[j] += query[column + i] * keys[j][i];
        }
        dots *= scale;
        if (lanes == 16) {
            store16(scores + s, dots);
        } else {
            for (int64_t j = 0; j < lanes; ++j) scores[s + j] = dots[j];
        }
    }
}

TOLVANE_INLINE void softmax_in_place(float* weights, int64_t count) {
    const float max = largest<false>(weights, count, -std::numeric_limits<float>::infinity());
    float total = 0.0f;
#pragma omp simd reduction(+ : total)
    for (int64_t s = 0; s < count; ++s) {
        weights[s] = exp_of_nonpositive(weights[s] - max);
        total += weights[s];
    }
#pragma omp simd
    for (int64_t s = 0; s < count; ++s) weights[s] /= total;
}

// The weighted sums of the values of one head for G queries: four 16-float columns at a time, so
// that the G x 4 sums are independent of each other and the values are loaded once for all queries.
template <int G>
TOLVANE_INLINE void head_values(const float* scores, const float* const* rows, int64_t count, int64_t offset,
                                int64_t column, int64_t head_dim, float* const* contexts) {
    const int64_t whole = head_dim - head_dim % 16;
    for (int64_t c = 0; c < whole; c += 64) {
        const int64_t chunks = std::min<int64_t>(4, (whole - c) / 16);
        Vec16 sums[G][4] = {};
        for (int64_t s = 0; s < count; ++s) {
            const float* value = rows[s] + offset + c;
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                const float weight = scores[g * count + s];
#pragma GCC unroll 4
                for (int64_t k = 0; k < chunks; ++k) sums[g][k] += weight * load16(value + 16 * k);
            }
        }
        for (int g = 0; g < G; ++g) {
            for (int64_t k = 0; k < chunks; ++k) store16(contexts[g] + column + c + 16 * k, sums[g][k]);
        }
    }
    for (int64_t c = whole; c < head_dim; ++c) {
        for (int g = 0; g < G; ++g) {
            float sum = 0.0f;
            for (int64_t s = 0; s < count; ++s) sum += scores[g * count + s] * rows[s][offset + c];
            contexts[g][column + c] = sum;
        }
    }
}

// The softmax over positions of every head at once, on scores laid out position by position
// (scores[s * HEADS + h], 16 / HEADS positions to a vector). Each head's sum of exponentials is
// taken in the order the per-head loop takes it (softmax_in_place as the compiler vectorises it for
// 16 lanes: 16 partial sums over whole blocks of 16 positions, the rest added to the first, then
// the partial sums added in turn), so the weights are the same to the last bit.
template <int HEADS>
TOLVANE_INLINE void position_major_softmax(float* scores, int64_t count) {
    constexpr int POSITIONS = 16 / HEADS;
    constexpr int SUMS = 16 / POSITIONS;  // vectors of partial sums
    const int64_t vectors = (count + POSITIONS - 1) / POSITIONS;
    // The lanes of a vector past the last position are padding: -inf leaves the maxima alone.
    if (count % POSITIONS) {
        for (int64_t lane = (count % POSITIONS) * HEADS; lane < 16; ++lane)
            scores[(vectors - 1) * 16 + lane] = -std::numeric_limits<float>::infinity();
    }
    auto spread = [](Vec16 v) {  // every head's value in each of its lanes
        if constexpr (HEADS == 8) {
            return max16(v,
                         __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
        } else {
            return v;
        }
    };
    Vec16 max = broadcast16(-std::numeric_limits<float>::infinity());
    for (int64_t v = 0; v < vectors; ++v) max = max16(max, load16(scores + v * 16));
    max = spread(max);
    for (int64_t v = 0; v < vectors; ++v) {
        Vec16 weights = load16(scores + v * 16) - max;
        for (int lane = 0; lane < 16; ++lane) weights[lane] = exp_of_nonpositive(weights[lane]);
        store16(scores + v * 16, weights);
    }
    // Partial sum i of a head adds its positions 16 k + i below the last whole 16; the vector
    // sums[j] holds partial sums j * POSITIONS on, a head's lanes for each. The positions after
    // the last whole 16 go to partial sum 0 in order, and the partial sums are then added in turn.
    const int64_t whole = count - count % 16;
    Vec16 sums[SUMS] = {};
    for (int64_t v = 0; v < whole / POSITIONS; ++v) sums[v % SUMS] += load16(scores + v * 16);
    for (int64_t s = whole; s < count; ++s) {
        const float* position = scores + s * HEADS;
        for (int h = 0; h < HEADS; ++h) sums[0][h] += position[h];
    }
    Vec16 total = {};
    for (int j = 0; j < SUMS; ++j) {
        if constexpr (HEADS == 8) {
            total +=
                __builtin_shufflevector(sums[j], sums[j], 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
            total += __builtin_shufflevector(sums[j], sums[j], 8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12,
                                             13, 14, 15);
        } else {
            total += sums[j];
        }
    }
    for (int64_t v = 0; v < vectors; ++v) store16(scores + v * 16, load16(scores + v * 16) / total);
}

// Attention for the head shapes of the common models (OPUS-MT: 8 heads of 64, M2M100: 16 of 64),
// known when compiled, position by position over every head at once. Every address is a constant
// offset from one row pointer, each key and value is read whole and in order, and the dot
// products of 16 / HEADS positions are summed across lanes together; the sums stay in registers.
template <int G, int HEADS, int HEAD_DIM>
TOLVANE_INLINE void fixed_shape_attend(const float* const* queries, const float* const* rows, int64_t count,
                                       float scale, float* scores, float* const* contexts) {
    constexpr int DEPTH = HEADS * HEAD_DIM;
    constexpr int POSITIONS = 16 / HEADS;
    static_assert(16 % HEADS == 0 && HEAD_DIM % 16 == 0 && DEPTH % 256 == 0);
    // Each query's scores, position by position, in whole vectors.
    const int64_t stride = (count + POSITIONS - 1) / POSITIONS * 16;
    for (int g = 0; g < G; ++g) {
        const float* query = queries[g];
        float* query_scores = scores + g * stride;
        for (int64_t s = 0; s < count; s += POSITIONS) {
            Vec16 sums[16] = {};
#pragma GCC unroll 16
            for (int p = 0; p < POSITIONS; ++p) {
                // A block past the last position repeats it; those lanes are padding.
                const float* key = rows[std::min<int64_t>(s + p, count - 1)];
#pragma GCC unroll 16
                for (int h = 0; h < HEADS; ++h) {
#pragma GCC unroll 8
                    for (int i = 0; i < HEAD_DIM; i += 16)
                        sums[p * HEADS + h] +=
                            load16(query + h * HEAD_DIM + i) * load16(key + h * HEAD_DIM + i);
                }
            }
            store16(query_scores + s * HEADS, lane_sums(sums) * scale);
        }
        position_major_softmax<HEADS>(query_scores, count);
    }
    // 256 columns at a time: the heads of a block, and the 16-float chunks of each head.
    constexpr int BLOCK_HEADS = 256 / HEAD_DIM;
    constexpr int HEAD_CHUNKS = HEAD_DIM / 16;
    for (int first_head = 0; first_head < HEADS; first_head += BLOCK_HEADS) {
        const int c = first_head * HEAD_DIM;
        for (int g = 0; g < G; ++g) {
            const float* weights = scores + g * stride + first_head;
            Vec16 sums[16] = {};
            for (int64_t s = 0; s < count; ++s) {
                const float* value = rows[s] + DEPTH + c;
#pragma GCC unroll 16
                for (int h = 0; h < BLOCK_HEADS; ++h) {
                    const float weight = weights[s * HEADS + h];
#pragma GCC unroll 16
                    for (int k = 0; k < HEAD_CHUNKS; ++k)
                        sums[h * HEAD_CHUNKS + k] += weight * load16(value + 16 * (h * HEAD_CHUNKS + k));
                }
            }
#pragma GCC unroll 16
            for (int k = 0; k < 16; ++k) store16(contexts[g] + c + 16 * k, sums[k]);
        }
    }
}

// Every head of attend() for G queries that share their keys.
template <int G>
TOLVANE_INLINE void attend_group(const float* const* queries, const float* const* rows, int64_t count,
                                 int64_t depth, int64_t heads, float scale, float* scores,
                                 float* const* contexts) {
    const int64_t head_dim = depth / heads;
    for (int64_t head = 0; head < heads; ++head) {
        const int64_t column = head * head_dim;
        for (int g = 0; g < G; ++g) {
            float* weights = scores + g * count;
            head_scores(queries[g], rows, count, column, head_dim, scale, weights);
            softmax_in_place(weights, count);
        }
        head_values<G>(scores, rows, count, depth + column, column, head_dim, contexts);
    }
}

// The attention of G queries, by the fastest form their shape allows.
template <int G>
TOLVANE_INLINE void attend_queries(const float* const* queries, const float* const* rows, int64_t count,
                                   int64_t depth, int64_t heads, float scale, float* scores,
                                   float* const* contexts) {
    if (depth == 512 && heads == 8) {
        fixed_shape_attend<G, 8, 64>(queries, rows, count, scale, scores, contexts);
    } else if (depth == 1024 && heads == 16) {
        fixed_shape_attend<G, 16, 64>(queries, rows, count, scale, scores, contexts);
    } else {
        attend_group<G>(queries, rows, count, depth, heads, scale, scores, contexts);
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

namespace {

void dnnl_u8s8(const uint8_t* a, const int8_t* w, char offset_kind, const int32_t* offsets, int32_t* c,
               int64_t m, int64_t n, int64_t k) {
    check_dnnl(dnnl_gemm_u8s8s32('N', 'T', offset_kind, m, n, k, 1.0f, a, k, 0, w, k, 0, 0.0f, c, n, offsets),
               "u8s8s32");
}

// Processors without VNNI multiply u8 by s8 with an instruction that adds each pair of products
// in 16 bits and saturates, so large activations against large weights come out clipped
// (255 * 127 * 2 > 32767). Worst-case operands at a size that oneDNN's own kernels take tell
// whether this processor's products are exact.
bool products_saturate() {
    static const bool saturate = [] {
        constexpr int64_t m = 16, n = 64, k = 256;
        const std::vector<uint8_t> a(m * k, 255);
        const std::vector<int8_t> w(n * k, 127);
        const int32_t zero = 0;
        std::vector<int32_t> c(m * n);
        dnnl_u8s8(a.data(), w.data(), 'F', &zero, c.data(), m, n, k);
        return std::any_of(c.begin(), c.end(), [](int32_t v) { return v != 255 * 127 * k; });
    }();
    return saturate;
}

TOLVANE_VECTOR_CLONES void split_halves(const uint8_t* a, int64_t size, uint8_t* high, uint8_t* low) {
    for (int64_t i = 0; i < size; ++i) {
        high[i] = a[i] >> 1;
        low[i] = a[i] & 1;
    }
}

TOLVANE_VECTOR_CLONES void join_halves(const int32_t* high, const int32_t* low, const int32_t* comp,
                                       int64_t m, int64_t n, int32_t* c) {
    for (int64_t r = 0; r < m; ++r) {
        for (int64_t j = 0; j < n; ++j) c[r * n + j] = 2 * high[r * n + j] + low[r * n + j] + comp[j];
    }
}

// a = 2 * (a >> 1) + (a & 1), and the pairs of either half stay within 16 bits (2 * 127 * 127),
// so two saturating products give the exact one.
void gemm_u8s8_in_halves(const uint8_t* a, const int8_t* w, const int32_t* comp, int32_t* c, int64_t m,
                         int64_t n, int64_t k) {
    thread_local std::vector<uint8_t> high, low;
    thread_local std::vector<int32_t> low_product;
    high.resize(static_cast<std::size_t>(m * k));
    low.resize(static_cast<std::size_t>(m * k));
    low_product.resize(static_cast<std::size_t>(m * n));
    split_halves(a, m * k, high.data(), low.data());
    const int32_t zero = 0;
    dnnl_u8s8(high.data(), w, 'F', &zero, c, m, n, k);
    dnnl_u8s8(low.data(), w, 'F', &zero, low_product.data(), m, n, k);
    join_halves(c, low_product.data(), comp, m, n, c);
}

}  // namespace

void gemm_u8s8(const uint8_t* a, const int8_t* w, const int32_t* comp, int32_t* c, int64_t m, int64_t n,
               int64_t k) {
    if (m == 0 || n == 0) return;
    if (products_saturate()) {
        gemm_u8s8_in_halves(a, w, comp, c, m, n, k);
        return;
    }
    dnnl_u8s8(a, w, 'R', comp, c, m, n, k);
}

void dequantize_product(const int32_t* acc, int64_t rows, int64_t cols, const float* row_scales,
                        const float* col_scales, const float* bias, float* y,
                        std::optional<Activation> activation) {
    const int64_t chunks = (cols + PARALLEL_CHUNK - 1) / PARALLEL_CHUNK;
    const FusedActivation fused = activation == Activation::RELU    ? FusedActivation::RELU
                                  : activation == Activation::SWISH ? FusedActivation::SWISH
                                                                    : FusedActivation::NONE;
    // Column blocks outermost, so that each thread mostly reads the part of the product that its own
    // core computed (oneDNN splits wide products by columns).
    parallel_for(rows * chunks, rows * cols >= PARALLEL_MIN, [&](int64_t index) {
        const int64_t r = index % rows;
        const int64_t first = index / rows * PARALLEL_CHUNK;
        const int64_t offset = r * cols + first;
        const int64_t length = std::min(PARALLEL_CHUNK, cols - first);
        dequantize_row(acc + offset, length, row_scales[r], col_scales + first, bias ? bias + first : nullptr,
                       fused, y + offset);
        if (activation && fused == FusedActivation::NONE) activation_loop(*activation, y + offset, length);
    });
}

// The lanes hold the values as largest() holds them, so that the maximum is max_value's.
TOLVANE_VECTOR_CLONES float dequantize_row_max(const int32_t* acc, int64_t n, float row_scale,
                                               const float* col_scales, const float* bias, float* y) {
    using Int16 = int32_t __attribute__((vector_size(64)));
    Vec16 best = broadcast16(-std::numeric_limits<float>::infinity());
    const int64_t whole = n - n % 16;
    for (int64_t j = 0; j < whole; j += 16) {
        Int16 products;
        __builtin_memcpy(&products, acc + j, sizeof(products));
        Vec16 value = __builtin_convertvector(products, Vec16) / (row_scale * load16(col_scales + j));
        if (bias) value += load16(bias + j);
        store16(y + j, value);
        best = max16(best, value);
    }
    float result = horizontal_max(best);
    for (int64_t j = whole; j < n; ++j) {
        y[j] = static_cast<float>(acc[j]) / (row_scale * col_scales[j]);
        if (bias) y[j] += bias[j];
        result = std::max(result, y[j]);
    }
    return result;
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

TOLVANE_VECTOR_CLONES void attend(const float* const* queries, int64_t query_count, const float* const* rows,
                                  int64_t count, int64_t depth, int64_t heads, float scale, float* scores,
                                  float* const* contexts) {
    int64_t q = 0;
    for (; q + 4 <= query_count; q += 4)
        attend_queries<4>(queries + q, rows, count, depth, heads, scale, scores, contexts + q);
    for (; q + 2 <= query_count; q += 2)
        attend_queries<2>(queries + q, rows, count, depth, heads, scale, scores, contexts + q);
    for (; q < query_count; ++q)
        attend_queries<1>(queries + q, rows, count, depth, heads, scale, scores, contexts + q);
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
