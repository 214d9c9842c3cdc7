// The runtime's encoder output and decoder step logits against the double-precision reference, for
// both model families and both compute types, on small random models.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "inference/model.h"
#include "inference/model_reader.h"
#include "inference/transformer.h"
#include "reference_transformer.h"
#include "support/ct2_model_writer.h"

namespace tolvane::testing {
namespace {

using inference::ComputeType;
using inference::Model;
using inference::ModelMemoryReader;
using inference::TransformerModel;

struct LayerCase {
    const char* name;
    ModelFamily family;
    DataType saved;
    ComputeType compute;
    // Largest difference allowed, relative to the largest magnitude of the reference values.
    // float32: float rounding only. int8: the same, except that an activation that lands next to a
    // rounding boundary may take the neighbouring level where the float sums differ slightly.
    double tolerance;
};

const LayerCase LAYER_CASES[] = {
    {"MarianFloat32", ModelFamily::MARIAN, DataType::FLOAT32, ComputeType::FLOAT32, 1e-5},
    {"M2M100Float32", ModelFamily::M2M100, DataType::FLOAT32, ComputeType::FLOAT32, 1e-5},
    {"MarianInt8", ModelFamily::MARIAN, DataType::INT8, ComputeType::INT8, 2e-3},
    {"M2M100Int8", ModelFamily::M2M100, DataType::INT8, ComputeType::INT8, 2e-3},
    // Float weights quantised while loading must behave like weights saved as int8.
    {"MarianFloat32AsInt8", ModelFamily::MARIAN, DataType::FLOAT32, ComputeType::INT8, 2e-3},
};

double max_abs(const std::vector<double>& values) {
    double largest = 0.0;
    for (const double v : values) largest = std::max(largest, std::fabs(v));
    return largest;
}

void expect_close(const float* actual, const std::vector<double>& expected, double tolerance,
                  const std::string& what) {
    const double scale = std::max(1.0, max_abs(expected));
    double worst = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(actual[i] - expected[i]));
    EXPECT_LE(worst / scale, tolerance) << what;
}

class TransformerLayers : public ::testing::TestWithParam<LayerCase> {
protected:
    void SetUp() override {
        TransformerShape shape;
        shape.family = GetParam().family;
        test_model_ = random_transformer(shape, 11);
        ModelFolderOptions options;
        options.weight_dtype = GetParam().saved;
        const ModelMemoryReader reader("random-model", model_folder_files(test_model_, options));
        model_ = std::make_unique<TransformerModel>(Model::load(reader, GetParam().compute));
        reference_ =
            std::make_unique<ReferenceTransformer>(test_model_, GetParam().compute == ComputeType::INT8);
    }

    TestModel test_model_;
    std::unique_ptr<TransformerModel> model_;
    std::unique_ptr<ReferenceTransformer> reference_;
};

TEST_P(TransformerLayers, EncoderOutputOfABatchMatchesTheReference) {
    const std::vector<std::vector<int32_t>> batch = {{5, 9, 3, 17, 0}, {7, 2}, {12}};
    const inference::EncoderOutput output = model_->encoder().encode(batch);
    ASSERT_EQ(output.offsets, (std::vector<int64_t>{0, 5, 7, 8}));
    for (std::size_t item = 0; item < batch.size(); ++item) {
        const Matrix expected = reference_->encode(batch[item]);
        for (std::size_t t = 0; t < expected.size(); ++t) {
            expect_close(
                output.memory.data() + (output.offsets[item] + static_cast<int64_t>(t)) * output.depth,
                expected[t], GetParam().tolerance,
                "item " + std::to_string(item) + " position " + std::to_string(t));
        }
    }
}

// Two items decoded together, with a reorder that drops, keeps and duplicates rows between steps:
// every row's logits must equal a from-scratch computation of its own token history.
TEST_P(TransformerLayers, DecoderStepLogitsFollowEachRowsHistory) {
    const std::vector<std::vector<int32_t>> sources = {{5, 9, 3, 17, 0}, {7, 2, 0}};
    const auto& decoder = model_->decoder();
    inference::DecoderState state = decoder.start(model_->encoder().encode(sources));
    const Matrix memory0 = reference_->encode(sources[0]);
    const Matrix memory1 = reference_->encode(sources[1]);
    const int64_t vocabulary = decoder.vocabulary_size();
    inference::StepLogits logits;
    std::vector<float> row_buffer(static_cast<std::size_t>(vocabulary));

    auto check = [&](const std::vector<std::vector<int32_t>>& histories,
                     const std::vector<const Matrix*>& memories, const std::string& step) {
        logits.make_columns(0, vocabulary);
        for (std::size_t row = 0; row < histories.size(); ++row) {
            expect_close(logits.row_columns(static_cast<int64_t>(row), row_buffer.data()),
                         reference_->next_logits(*memories[row], histories[row]), GetParam().tolerance,
                         step + " row " + std::to_string(row));
        }
    };

    logits = decoder.step(state, 0, {0, 0});
    check({{0}, {0}}, {&memory0, &memory1}, "step 0");
    logits = decoder.step(state, 1, {4, 6});
    check({{0, 4}, {0, 6}}, {&memory0, &memory1}, "step 1");
    state.reorder({1, 0, 0});
    ASSERT_EQ(state.items(), (std::vector<int32_t>{1, 0, 0}));
    logits = decoder.step(state, 2, {8, 10, 11});
    check({{0, 6, 8}, {0, 4, 10}, {0, 4, 11}}, {&memory1, &memory0, &memory0}, "step 2");
    state.reorder({2});
    logits = decoder.step(state, 3, {13});
    check({{0, 4, 11, 13}}, {&memory0}, "step 3");
}

// The search makes a step's logits a block of columns at a time; with int8 weights the blocks'
// products and scales must be exactly those of the whole row, in every block.
TEST(StepLogits, BlocksOfColumnsAreTheWholeRowsLogits) {
    TransformerShape shape;
    shape.vocabulary_size = 2 * inference::LOGIT_BLOCK + 808;
    const TestModel model = random_transformer(shape, 11);
    ModelFolderOptions options;
    options.weight_dtype = DataType::INT8;
    const TransformerModel runtime(
        Model::load(ModelMemoryReader("blocks", model_folder_files(model, options)), ComputeType::INT8));
    const auto& decoder = runtime.decoder();
    inference::DecoderState state = decoder.start(runtime.encoder().encode({{5, 9, 3, 0}, {7, 0}}));
    inference::StepLogits logits = decoder.step(state, 0, {0, 0});
    const int64_t vocabulary = logits.vocabulary_size();
    std::vector<float> whole(static_cast<std::size_t>(vocabulary)), block(inference::LOGIT_BLOCK);
    for (int64_t row = 0; row < logits.rows(); ++row) {
        logits.make_columns(0, vocabulary);
        const std::vector<float> expected(logits.row_columns(row, whole.data()),
                                          logits.row_columns(row, whole.data()) + vocabulary);
        for (int64_t first = 0; first < vocabulary; first += inference::LOGIT_BLOCK) {
            const int64_t count = std::min(inference::LOGIT_BLOCK, vocabulary - first);
            logits.make_columns(first, count);
            const float* values = logits.row_columns(row, block.data());
            ASSERT_TRUE(std::equal(values, values + count, expected.begin() + first))
                << "row " << row << " from " << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndComputeTypes, TransformerLayers, ::testing::ValuesIn(LAYER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::testing
