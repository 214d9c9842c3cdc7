#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "inference/ops.h"

namespace tolvane::inference::ops {
namespace {

// A damaged model's weights can carry NaN into every exponential; it must come out as NaN where
// it went in and leave its neighbours' results alone.
TEST(Ops, ActivationsAndSoftmaxCarryNanThrough) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Activation activation :
         {Activation::RELU, Activation::GELU_TANH, Activation::SWISH, Activation::GELU, Activation::GELU_SIGMOID,
          Activation::TANH, Activation::SIGMOID}) {
        std::vector<float> row = {nan, 0.5f};
        apply_activation(activation, row.data(), 2);
        EXPECT_TRUE(std::isfinite(row[1])) << static_cast<int>(activation);
        if (activation != Activation::RELU) {
            EXPECT_TRUE(std::isnan(row[0])) << static_cast<int>(activation);
        }
    }
    std::vector<float> scores = {1.0f, nan, 2.0f};
    softmax(scores.data(), 3);
    EXPECT_TRUE(std::isnan(scores[1]));
}

TEST(Ops, QuantizedRowsTakeNanAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> row = {nan, 1.0f, -0.5f};
    for (const bool round : {false, true}) {
        std::vector<int8_t> s8(3);
        std::vector<uint8_t> u8(3);
        std::vector<float> scales(1);
        quantize_rows_s8(row.data(), 1, 3, s8.data(), scales.data(), round);
        EXPECT_EQ(s8[0], 0) << round;
        quantize_rows_u8(row.data(), 1, 3, u8.data(), scales.data(), round);
        EXPECT_EQ(u8[0], 128) << round;
    }
}

// The integer product must be exact for every operand, the largest ones included: processors
// without VNNI add pairs of u8 x s8 products in saturating 16 bits. Shapes from one row (a decoding
// step) to a block that oneDNN's packed kernels take, with an odd depth.
TEST(Ops, IntegerProductsAreExactForExtremeOperands) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 3);
    const int extremes_u8[4] = {0, 1, 254, 255};
    const int extremes_s8[4] = {-127, -1, 126, 127};
    for (const auto& [m, n, k] : {std::tuple<int64_t, int64_t, int64_t>{1, 3, 2}, {1, 200, 512},
                                 {5, 33, 97}, {32, 96, 300}}) {
        std::vector<uint8_t> a(m * k);
        std::vector<int8_t> w(n * k);
        for (auto& v : a) v = static_cast<uint8_t>(extremes_u8[pick(random)]);
        for (auto& v : w) v = static_cast<int8_t>(extremes_s8[pick(random)]);
        a[0] = a[1] = 255;
        w[0] = w[1] = 127;
        std::vector<int32_t> comp(n);
        shift_compensation(w.data(), n, k, comp.data());
        std::vector<int32_t> c(m * n);
        gemm_u8s8(a.data(), w.data(), comp.data(), c.data(), m, n, k);
        int64_t wrong = 0;
        for (int64_t r = 0; r < m; ++r) {
            for (int64_t j = 0; j < n; ++j) {
                int64_t exact = 0;
                for (int64_t i = 0; i < k; ++i) exact += (int64_t{a[r * k + i]} - 128) * w[j * k + i];
                wrong += c[r * n + j] != exact;
            }
        }
        EXPECT_EQ(wrong, 0) << m << " x " << n << " x " << k;
    }
}

// Attention takes its own code for the head shapes of the common models and another for the rest;
// both must give what the definition gives, for any number of queries and positions (blocks of
// positions that the last one only partly fills included).
TEST(Ops, AttentionOfEveryShapeGivesTheDefinitionsResult) {
    struct Shape {
        int64_t depth;
        int64_t heads;
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const Shape shape : {Shape{512, 8}, Shape{1024, 16}, Shape{48, 4}, Shape{40, 2}}) {
        for (const int64_t count : {1, 2, 15, 16, 17, 25, 130}) {
            for (const int64_t query_count : {1, 2, 3, 4, 7}) {
                const int64_t depth = shape.depth;
                const int64_t head_dim = depth / shape.heads;
                std::vector<float> memory(static_cast<std::size_t>(count * 2 * depth));
                std::vector<float> queries(static_cast<std::size_t>(query_count * depth));
                for (float& v : memory) v = value(random);
                for (float& v : queries) v = value(random);
                std::vector<const float*> rows, query_rows;
                std::vector<float> contexts(queries.size());
                std::vector<float*> context_rows;
                // The positions in another order than the memory's, as a decoder's history has them.
                for (int64_t s = 0; s < count; ++s)
                    rows.push_back(memory.data() + ((s * 7) % count) * 2 * depth);
                for (int64_t q = 0; q < query_count; ++q) {
                    query_rows.push_back(queries.data() + q * depth);
                    context_rows.push_back(contexts.data() + q * depth);
                }
                std::vector<float> scores(static_cast<std::size_t>(4 * shape.heads * (count + 1)));
                const float scale = 1.0f / std::sqrt(static_cast<float>(head_dim));
                attend(query_rows.data(), query_count, rows.data(), count, depth, shape.heads, scale,
                       scores.data(), context_rows.data());
                for (int64_t q = 0; q < query_count; ++q) {
                    for (int64_t h = 0; h < shape.heads; ++h) {
                        std::vector<double> weights(static_cast<std::size_t>(count));
                        double max = -1e300, total = 0.0;
                        for (int64_t s = 0; s < count; ++s) {
                            double dot = 0.0;
                            for (int64_t i = h * head_dim; i < (h + 1) * head_dim; ++i)
                                dot += static_cast<double>(query_rows[q][i]) * rows[s][i];
                            weights[s] = dot * scale;
                            max = std::max(max, weights[s]);
                        }
                        for (double& w : weights) total += (w = std::exp(w - max));
                        for (int64_t i = h * head_dim; i < (h + 1) * head_dim; ++i) {
                            double expected = 0.0;
                            for (int64_t s = 0; s < count; ++s)
                                expected += weights[s] / total * rows[s][depth + i];
                            ASSERT_NEAR(context_rows[q][i], expected, 1e-5)
                                << depth << "/" << shape.heads << " count " << count << " query " << q
                                << " of " << query_count << " column " << i;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tolvane::inference::ops
