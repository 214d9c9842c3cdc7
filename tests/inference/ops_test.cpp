#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace tolvane::inference::ops
