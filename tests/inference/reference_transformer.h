#pragma once
// A plain double-precision Transformer written from the format description, with no caching and no
// batching: what the runtime's layers are checked against. With `int8` set it quantises weights
// and activations per row the way the int8 compute type does, so the comparison stays tight.

#include <cstdint>
#include <vector>

#include "support/ct2_model_writer.h"

namespace tolvane::testing {

using Matrix = std::vector<std::vector<double>>;

class ReferenceTransformer {
public:
    ReferenceTransformer(const TestModel& model, bool int8);

    // The encoder output, one row per source id.
    [[nodiscard]] Matrix encode(const std::vector<int32_t>& ids) const;
    // The logits after the last of `tokens` (the start token first), recomputed from scratch.
    [[nodiscard]] std::vector<double> next_logits(const Matrix& memory,
                                                  const std::vector<int32_t>& tokens) const;

private:
    [[nodiscard]] const Tensor& weight(const std::string& name) const;
    [[nodiscard]] double attribute(const std::string& name, double fallback) const;
    [[nodiscard]] Matrix dense(const Matrix& x, const std::string& scope) const;
    [[nodiscard]] Matrix layer_norm(const Matrix& x, const std::string& scope) const;
    [[nodiscard]] Matrix attention(const Matrix& queries, const Matrix& keys, const Matrix& values,
                                   int64_t heads, bool causal) const;
    [[nodiscard]] Matrix feed_forward(const Matrix& x, const std::string& scope, int activation,
                                      bool pre_norm) const;
    [[nodiscard]] std::vector<double> embedding(const std::string& name, int32_t id) const;
    [[nodiscard]] double embedding_scale(const std::string& side) const;

    const TestModel& model_;
    bool int8_;
    int64_t depth_;
};

}  // namespace tolvane::testing
