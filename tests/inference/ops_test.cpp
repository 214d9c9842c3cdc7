#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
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

}  // namespace
}  // namespace tolvane::inference::ops
