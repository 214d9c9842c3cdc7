// Reading model folders: binary versions, stored types and their conversion, aliases, config and
// vocabularies, and the clear failures of malformed or unsupported models.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "inference/layers.h"
#include "inference/model.h"
#include "inference/model_reader.h"
#include "inference/transformer.h"
#include "support/ct2_model_writer.h"
#include "test_folder.h"

namespace tolvane::testing {
namespace {

using inference::ComputeType;
using inference::InferenceError;
using inference::Model;
using inference::ModelMemoryReader;
using inference::TransformerModel;
using Files = std::map<std::string, std::string>;

// A model of the given family, Marian by default, with one encoder layer and one decoder layer;
// its other dimensions are TransformerShape's defaults.
TestModel small_model(ModelFamily family = ModelFamily::MARIAN) {
    TransformerShape shape;
    shape.family = family;
    shape.encoder_layers = 1;
    shape.decoder_layers = 1;
    return random_transformer(shape, 3);
}

// Loads from memory under the name "test-model", which is why the expected messages name paths
// such as test-model/model.bin.
std::shared_ptr<const Model> load(const Files& files, ComputeType compute = ComputeType::DEFAULT) {
    return Model::load(ModelMemoryReader("test-model", files), compute);
}

// Copies out a FLOAT32 variable's elements; a variable of another stored type is flagged as a test
// failure.
std::vector<float> float_values(const inference::Variable& variable) {
    EXPECT_EQ(variable.dtype, DataType::FLOAT32);
    return {variable.values<float>(), variable.values<float>() + variable.element_count()};
}

// The message of the InferenceError that `action` throws ("" when it does not throw).
template <typename Action>
std::string failure_of(Action&& action) {
    // Only InferenceError is caught, so any other exception escapes and fails the test with it.
    try {
        action();
    } catch (const InferenceError& error) {
        return error.what();
    }
    return "";
}

TEST(ModelFile, EveryBinaryVersionFrom3To6ReadsTheSameWeights) {
    const TestModel model = small_model();
    // The same model is written in each version. At FLOAT32 compute the random weights must come
    // back exactly, and the head count must read as 2.
    for (const uint32_t version : {3u, 4u, 5u, 6u}) {
        ModelFolderOptions options;
        options.binary_version = version;
        const auto loaded = load(model_folder_files(model, options), ComputeType::FLOAT32);
        EXPECT_EQ(loaded->binary_version(), version);
        for (const std::string name : {"encoder/layer_0/ffn/linear_0/weight", "decoder/projection/bias",
                                       "decoder/layer_0/attention/layer_norm/gamma"}) {
            EXPECT_EQ(float_values(loaded->get(name)), model.weights.at(name).values)
                << name << " v" << version;
        }
        EXPECT_EQ(loaded->scalar_attribute("decoder/num_heads", 0), 2);
    }
}

TEST(ModelFile, AliasesShareTheirTargetIncludingItsScale) {
    ModelFolderOptions options;
    options.weight_dtype = DataType::INT8;
    // Names that share one tensor must resolve to the very same Variable. For the embeddings, this
    // also holds for their scale.
    const auto loaded = load(model_folder_files(small_model(), options), ComputeType::INT8);
    EXPECT_EQ(loaded->find("decoder/projection/weight"), loaded->find("decoder/embeddings/weight"));
    EXPECT_EQ(loaded->find("encoder/embeddings_0/weight_scale"),
              loaded->find("decoder/embeddings/weight_scale"));
    // The projection is only required to have some scale; the test does not demand the embeddings'
    // scale object.
    EXPECT_NE(loaded->find("decoder/projection/weight_scale"), nullptr);
    EXPECT_EQ(loaded->find("encoder/position_encodings/encodings"),
              loaded->find("decoder/position_encodings/encodings"));
}

TEST(ModelFile, StoredTypesAreConvertedToTheComputeType) {
    const TestModel model = small_model();
    const std::string weight = "decoder/layer_0/ffn/linear_1/weight";
    const std::string gamma = "decoder/layer_0/ffn/layer_norm/gamma";
    const std::vector<float>& original = model.weights.at(weight).values;
    struct Case {
        DataType saved;
        double tolerance;  // relative to the largest weight
    };
    // The tolerance is a fraction of the largest absolute weight; BFLOAT16 gets the widest margin,
    // 8e-3.
    for (const Case c : {Case{DataType::FLOAT16, 1e-3}, Case{DataType::BFLOAT16, 8e-3},
                         Case{DataType::INT16, 1e-3}, Case{DataType::INT8, 5e-3}}) {
        ModelFolderOptions options;
        options.weight_dtype = c.saved;
        // Integer weight types keep the other variables in FLOAT16, while float types store
        // everything in the same type.
        options.other_dtype =
            c.saved == DataType::INT8 || c.saved == DataType::INT16 ? DataType::FLOAT16 : c.saved;
        const Files files = model_folder_files(model, options);

        const auto as_float = load(files, ComputeType::FLOAT32);
        EXPECT_EQ(as_float->compute_type(), inference::ResolvedComputeType::FLOAT32);
        const std::vector<float> restored = float_values(as_float->get(weight));
        float largest = 0.0f;
        for (const float v : original) largest = std::max(largest, std::fabs(v));
        for (std::size_t i = 0; i < original.size(); ++i) {
            ASSERT_NEAR(restored[i], original[i], c.tolerance * largest)
                << inference::data_type_name(c.saved);
        }
        // The layer-norm gamma is checked against a fixed 1e-2 instead of the relative tolerance.
        EXPECT_NEAR(float_values(as_float->get(gamma))[0], model.weights.at(gamma).values[0], 1e-2);
        // Weights converted to float carry no separate scale.
        EXPECT_EQ(as_float->find(weight + "_scale"), nullptr);

        const auto as_int8 = load(files, ComputeType::INT8);
        EXPECT_EQ(as_int8->get(weight).dtype, DataType::INT8);
        // At INT8 compute the weight has one scale per row, since its element count equals the
        // weight's first dimension, and gamma stays in float.
        EXPECT_EQ(as_int8->get(weight + "_scale").element_count(), as_int8->get(weight).dim(0));
        EXPECT_EQ(as_int8->get(gamma).dtype, DataType::FLOAT32);
    }
}

// Weights saved in the compute type are read where they lie in the mapped file, and the model
// keeps the mapping alive after the folder itself is gone; converted weights are copies.
TEST(ModelFile, WeightsInTheComputeTypeStayInTheMappedFile) {
    const TestModel model = small_model();
    const std::string weight = "decoder/layer_0/ffn/linear_1/weight";
    struct Case {
        DataType saved;
        ComputeType compute;
        bool view;
    };
    for (const Case c : {Case{DataType::INT8, ComputeType::INT8, true},
                         Case{DataType::FLOAT16, ComputeType::INT8, false},
                         Case{DataType::INT8, ComputeType::FLOAT32, false}}) {
        // The folder exists only inside the block, so every check below runs after its files are
        // removed.
        std::shared_ptr<const Model> loaded;
        {
            TestFolder folder;
            ModelFolderOptions options;
            options.weight_dtype = c.saved;
            write_model_folder(folder.path(), model, options);
            loaded = Model::load(folder.path().string(), c.compute);
        }
        const inference::Variable& variable = loaded->get(weight);
        // Only INT8 saved and INT8 computed is read in place; any change of type must produce a
        // copy.
        EXPECT_EQ(variable.data.is_view(), c.view) << inference::data_type_name(c.saved);
        const float scale = c.compute == ComputeType::INT8 ? loaded->get(weight + "_scale").values<float>()[0]
                                                           : 1.0f;
        // The int8 value is divided by its row's scale to get back a float; at FLOAT32 compute it
        // is read directly. The margin is one hundredth of the largest weight.
        const float first = c.compute == ComputeType::INT8 ? variable.values<int8_t>()[0] / scale
                                                           : variable.values<float>()[0];
        float largest = 0.0f;
        for (const float v : model.weights.at(weight).values) largest = std::max(largest, std::fabs(v));
        EXPECT_NEAR(first, model.weights.at(weight).values[0], largest / 100) << inference::data_type_name(c.saved);
    }
}

TEST(ModelFile, DefaultComputeTypeFollowsTheSavedWeights) {
    // INT8 weights keep INT8 as the default compute type, while FLOAT16 weights are computed in
    // FLOAT32.
    ModelFolderOptions options;
    options.weight_dtype = DataType::INT8;
    EXPECT_EQ(load(model_folder_files(small_model(), options))->compute_type(),
              inference::ResolvedComputeType::INT8);
    options.weight_dtype = DataType::FLOAT16;
    EXPECT_EQ(load(model_folder_files(small_model(), options))->compute_type(),
              inference::ResolvedComputeType::FLOAT32);
}

// A one-layer model whose weight row and input are chosen so that rounding (89) and truncation
// (88) of 0.7 * 127 give different int8 products.
TEST(ModelFile, QuantisationRoundsFromVersion5AndTruncatesBefore) {
    // The row's largest value is 1.0, so its scale is 127. That maps 1.0 to 127 and 0.7 to 88.9,
    // rounded to 89 from version 5 and cut to 88 before.
    TestModel model;
    model.weights["dense/weight"] = Tensor{{1, 2}, {1.0f, 0.7f}};
    model.shared_vocabulary = {"<unk>"};
    // The input equals the weight row, so the exact product would be 1 + 0.49 = 1.49.
    const float input[2] = {1.0f, 0.7f};
    for (const uint32_t version : {4u, 5u}) {
        ModelFolderOptions options;
        options.binary_version = version;
        const auto loaded = load(model_folder_files(model, options), ComputeType::INT8);
        const int8_t stored = loaded->get("dense/weight").values<int8_t>()[1];
        EXPECT_EQ(stored, version >= 5 ? 89 : 88);
        const inference::Dense dense(*loaded, "dense");
        float output = 0.0f;
        dense.forward(input, 1, &output);
        // The expected value takes the input as quantised in the same way: (127*127 + q*q) /
        // (127*127), which is 24050/16129 for version 5 and 23873/16129 for version 4.
        const float q = version >= 5 ? 89.0f : 88.0f;
        EXPECT_FLOAT_EQ(output, (127.0f * 127.0f + q * q) / (127.0f * 127.0f)) << "version " << version;
    }
}

TEST(ModelFile, MalformedFilesFailWithMessagesNamingTheFile) {
    const Files good = model_folder_files(small_model(), {});
    // Keeps the other files of a valid folder and swaps in only the given model.bin bytes.
    auto with_model_bin = [&good](std::string bytes) {
        Files files = good;
        files["model.bin"] = std::move(bytes);
        return files;
    };
    // Writes a model.bin with a single variable whose type code, shape, payload and declared byte
    // count the cases set independently.
    auto raw_variable = [](uint8_t type_code, std::vector<uint32_t> shape, std::string bytes,
                           uint32_t declared) {
        ModelBinWriter writer;
        writer.add_raw("broken/weight", shape, type_code, bytes, declared);
        return writer.serialize();
    };
    struct Case {
        const char* name;
        std::string model_bin;
        const char* expected;
    };
    std::string version7 = good.at("model.bin");
    // Overwriting the first byte makes the file declare version 7, as its expected message shows.
    version7[0] = 7;
    // In the disagreement case, six elements of type 0 need 24 bytes by the message, but only 20
    // are given. The huge case declares 2^30 bytes over an empty payload, so reading runs past the
    // end.
    const Case cases[] = {
        {"empty", "", "the file ends inside the binary version"},
        {"version 7", version7, "binary version 7 is not supported (this runtime reads versions 3 to 6)"},
        {"version 2", ModelBinWriter(2).serialize(), "binary version 2 is not supported"},
        {"bytes and shape disagree", raw_variable(0, {2, 3}, std::string(20, '\0'), 20),
         "variable 'broken/weight' holds 20 bytes but its shape and type need 24"},
        {"unknown type", raw_variable(9, {1}, "a", 1), "unknown data type id 9"},
        {"huge variable in a short file", raw_variable(1, {32768, 32768}, "", 1u << 30),
         "the file ends inside variable 'broken/weight'"},
        // 2^62 floats need 2^64 bytes, which wraps to the declared 0.
        {"shape whose bytes wrap around", raw_variable(0, {1u << 31, 1u << 31}, "", 0),
         "the shape of variable 'broken/weight' is too large"},
    };
    for (const Case& c : cases) {
        // Each message must contain both its specific text and the path of the file.
        const std::string message = failure_of([&] { load(with_model_bin(c.model_bin)); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find("test-model/model.bin"), std::string::npos) << c.name << ": " << message;
    }
    // Cut anywhere, the file is refused cleanly.
    const std::string& bytes = good.at("model.bin");
    // Prefixes of 0, 97, 194 bytes and so on are all shorter than the file, and each must fail
    // with the generic message.
    for (std::size_t length = 0; length < bytes.size(); length += 97) {
        const std::string message = failure_of([&] { load(with_model_bin(bytes.substr(0, length))); });
        EXPECT_NE(message.find("truncated or corrupt"), std::string::npos) << length << ": " << message;
    }
}

TEST(ModelFile, IncompleteFoldersFailClearly) {
    const TestModel model = small_model();
    const Files good = model_folder_files(model, {});
    // Each copy breaks exactly one file of an otherwise valid folder.
    Files no_vocabulary = good;
    no_vocabulary.erase("shared_vocabulary.json");
    Files no_model = good;
    no_model.erase("model.bin");
    Files bad_vocabulary = good;
    // Entry 1 is the number 3 rather than a string.
    bad_vocabulary["shared_vocabulary.json"] = R"(["a", 3])";
    Files bad_config = good;
    bad_config["config.json"] = "{";
    Files short_vocabulary = good;
    // Three tokens including "<unk>", fewer than the encoder's embedding rows.
    short_vocabulary["shared_vocabulary.json"] = R"(["</s>", "<unk>", "w"])";
    Files short_without_unknown = good;
    // Two tokens without "<unk>"; the message counts the appended unknown token, giving 3 against
    // 24 rows.
    short_without_unknown["shared_vocabulary.json"] = R"(["</s>", "w"])";

    TestModel missing_projection = model;
    missing_projection.weights.erase("decoder/projection/weight");
    TestModel wrong_shape = model;
    // A 16 x 16 tensor where the message says 32 x 16 is required.
    wrong_shape.weights["decoder/layer_0/attention/linear_1/weight"] =
        Tensor{{16, 16}, std::vector<float>(256, 0.1f)};
    ModelFolderOptions no_aliases;
    no_aliases.alias_equal_tensors = false;

    struct Case {
        const char* name;
        Files files;
        const char* expected;
    };
    const Case cases[] = {
        {"no vocabulary", no_vocabulary, "has no vocabulary: expected shared_vocabulary.json"},
        {"no model.bin", no_model, "The model folder test-model has no model.bin file."},
        {"vocabulary entry", bad_vocabulary,
         "Invalid vocabulary file test-model/shared_vocabulary.json: entry 1"},
        {"config", bad_config, "Invalid model configuration test-model/config.json"},
        {"vocabulary size", short_vocabulary,
         "The vocabulary test-model/shared_vocabulary.json lists 3 tokens but the encoder embeddings"},
        {"vocabulary size without the unknown token", short_without_unknown,
         "The vocabulary test-model/shared_vocabulary.json lists 2 tokens (3 with the unknown token '<unk>' "
         "that it lacks) but the encoder embeddings of the model test-model have 24 rows."},
        {"missing weight", model_folder_files(missing_projection, no_aliases),
         "the variable 'decoder/projection/weight' is missing from model.bin"},
        {"wrong shape", model_folder_files(wrong_shape, {}),
         "the weight 'decoder/layer_0/attention/linear_1/weight' has the shape [16, 16] but must be [32, "
         "16]"},
    };
    for (const Case& c : cases) {
        // The lambda both loads the model and builds a TransformerModel from it, so a failure at
        // either step gives the message.
        const std::string message = failure_of([&] { TransformerModel{load(c.files)}; });
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
}

TEST(ModelFile, FeaturesOutsideTheTwoFamiliesAreRefusedAtLoad) {
    struct Case {
        const char* name;
        std::function<void(TestModel&)> change;
        const char* expected;
    };
    // Each case adds a setting of an unsupported architecture to a fresh small model, or, in the
    // RMS case, removes a layer norm's beta.
    const Case cases[] = {
        {"rotary",
         [](TestModel& m) {
             m.attributes["decoder/layer_0/self_attention/rotary_dim"] = {DataType::INT32, 0};
         },
         "rotary position embeddings"},
        {"relative",
         [](TestModel& m) {
             m.weights["encoder/layer_0/self_attention/relative_position_keys"] =
                 Tensor{{3, 8}, std::vector<float>(24, 0.5f)};
         },
         "relative position representations"},
        {"alibi",
         [](TestModel& m) {
             m.attributes["decoder/alibi"] = {DataType::INT8, 1};
         },
         "ALiBi"},
        {"multi-query",
         [](TestModel& m) {
             m.attributes["decoder/multi_query_attention"] = {DataType::INT8, 1};
         },
         "multi-query attention"},
        {"grouped heads",
         [](TestModel& m) {
             m.attributes["decoder/layer_0/self_attention/num_heads_kv"] = {DataType::INT16, 1};
         },
         "multi-query attention ('decoder/layer_0/self_attention/num_heads_kv')"},
        {"rms norm", [](TestModel& m) { m.weights.erase("encoder/layer_0/ffn/layer_norm/beta"); },
         "RMS normalisation is not supported"},
        {"activation",
         [](TestModel& m) {
             m.attributes["encoder/activation"] = {DataType::INT8, 9};
         },
         "the activation id 9 of 'encoder' is unknown"},
        {"source factors",
         [](TestModel& m) {
             m.weights["encoder/embeddings_1/weight"] = Tensor{{2, 16}, std::vector<float>(32, 0.3f)};
         },
         "source factors"},
    };
    for (const Case& c : cases) {
        TestModel model = small_model();
        c.change(model);
        ModelFolderOptions options;
        options.alias_equal_tensors = false;
        const std::string message =
            failure_of([&] { TransformerModel{load(model_folder_files(model, options))}; });
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
    // The model type and revision are checked too: an unknown type is refused, and so is a
    // revision newer than the one supported.
    ModelFolderOptions options;
    options.model_type = "WhisperSpec";
    EXPECT_NE(failure_of([&] {
                  TransformerModel{load(model_folder_files(small_model(), options))};
              }).find("the model type 'WhisperSpec' is not supported"),
              std::string::npos);
    options.model_type = "TransformerSpec";
    options.model_revision = 8;
    EXPECT_NE(failure_of([&] {
                  TransformerModel{load(model_folder_files(small_model(), options))};
              }).find("the model revision 8 is newer"),
              std::string::npos);
}

// Revisions before 5 kept the layer settings at the top level, and before 3 the head count came
// from the model type name.
TEST(ModelFile, OlderRevisionsFindTheirSettingsWhereTheyWere) {
    TestModel model = small_model(ModelFamily::M2M100);
    // Moves the three layer settings from encoder/ to the top level and drops the decoder copies.
    for (const std::string name : {"num_heads", "pre_norm", "activation"}) {
        model.attributes[name] = model.attributes.at("encoder/" + name);
        model.attributes.erase("encoder/" + name);
        model.attributes.erase("decoder/" + name);
    }
    // The moved head count is then overridden with 4.
    model.attributes["num_heads"] = {DataType::INT16, 4};
    ModelFolderOptions options;
    options.model_revision = 4;
    const TransformerModel revision4(load(model_folder_files(model, options)));
    EXPECT_EQ(revision4.encoder().layers()[0].self_attention.num_heads(), 4);
    // The decoder also reads its activation from the top level, which holds RELU here.
    EXPECT_EQ(revision4.decoder().layers()[0].ffn.activation(), inference::ops::Activation::RELU);

    options.model_revision = 2;
    options.model_type = "TransformerBig";
    const TransformerModel revision2(load(model_folder_files(model, options)));
    // At revision 2 the type name decides the head count: TransformerBig gives 16 even though the
    // top-level attribute holds 4.
    EXPECT_EQ(revision2.decoder().layers()[0].attention.num_heads(), 16);
}

TEST(ModelConfig, Version6ReadsConfigJsonWithEveryKeyOptional) {
    TestModel model = small_model();
    // Only three keys are set, so the rest take their defaults, such as no source BOS and "</s>"
    // as EOS; a JSON null start token means no start token.
    model.config = {{"add_source_eos", true}, {"decoder_start_token", nullptr}, {"layer_norm_epsilon", 1e-6}};
    const auto loaded = load(model_folder_files(model, {}));
    EXPECT_FALSE(loaded->config().add_source_bos);
    EXPECT_TRUE(loaded->config().add_source_eos);
    EXPECT_FALSE(loaded->config().decoder_start_token.has_value());
    EXPECT_FLOAT_EQ(loaded->config().layer_norm_epsilon, 1e-6f);
    EXPECT_EQ(loaded->config().eos_token, "</s>");

    // An empty config falls back to "<s>" as the start token and 1e-5 as epsilon.
    model.config = nlohmann::json::object();
    const auto defaults = load(model_folder_files(model, {}));
    EXPECT_EQ(defaults->config().decoder_start_token, std::optional<std::string>("<s>"));
    EXPECT_FLOAT_EQ(defaults->config().layer_norm_epsilon, 1e-5f);
}

TEST(ModelConfig, OlderVersionsReadTheTokensAndFlagsFromAttributes) {
    struct Case {
        std::map<std::string, double> flags;
        std::optional<std::string> start;
    };
    // No flag gives "<s>"; with_target_bos 0 starts decoding with the EOS token, here "[END]";
    // user_decoder_start_tokens 1 leaves no start token.
    const Case cases[] = {
        {{}, "<s>"},
        {{{"with_target_bos", 0}}, "[END]"},
        {{{"user_decoder_start_tokens", 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A version 5 file with no config.json, so the tokens and flags must come from model.bin's
        // strings and attributes.
        ModelBinWriter writer(5);
        writer.add_string("eos_token", "[END]");
        for (const auto& [name, value] : c.flags) writer.add_attribute(name, {DataType::INT8, value});
        writer.add_attribute("with_source_eos", {DataType::INT8, 1});
        const auto loaded = load({{"model.bin", writer.serialize()}, {"shared_vocabulary.txt", "a\n"}});
        EXPECT_EQ(loaded->config().eos_token, "[END]");
        // No unknown token is written, so the default "<unk>" applies.
        EXPECT_EQ(loaded->config().unk_token, "<unk>");
        EXPECT_TRUE(loaded->config().add_source_eos);
        EXPECT_EQ(loaded->config().decoder_start_token, c.start);
    }
}

TEST(Vocabulary, TextFilesDuplicatesAndTheUnknownToken) {
    // A model.bin without variables, since these cases only read vocabularies.
    ModelBinWriter writer;
    struct Case {
        Files vocabularies;
        std::vector<std::string> source_tokens;
        std::vector<std::string> target_tokens;
    };
    // In the mixed-ending case the first token keeps its "\r", so it is not "<unk>" and "<unk>" is
    // appended; the target file already lists "<unk>" and gets nothing added.
    const Case cases[] = {
        // "\r" is stripped only when every line has it.
        {{{"shared_vocabulary.txt", "<unk>\r\na\r\nb\r\n"}}, {"<unk>", "a", "b"}, {"<unk>", "a", "b"}},
        {{{"shared_vocabulary.txt", "<unk>\r\na\nb"}},
         {"<unk>\r", "a", "b", "<unk>"},
         {"<unk>\r", "a", "b", "<unk>"}},
        // JSON wins over text; a missing unknown token is appended.
        {{{"source_vocabulary.json", R"(["x", "y"])"},
          {"source_vocabulary.txt", "ignored\n"},
          {"target_vocabulary.txt", "<unk>\nz\n"}},
         {"x", "y", "<unk>"},
         {"<unk>", "z"}},
    };
    for (const Case& c : cases) {
        Files files = c.vocabularies;
        files["model.bin"] = writer.serialize();
        const auto loaded = load(files);
        EXPECT_EQ(loaded->source_vocabulary().tokens(), c.source_tokens);
        EXPECT_EQ(loaded->target_vocabulary().tokens(), c.target_tokens);
    }
    // Repeated tokens stay in the list. to_id returns the first occurrence, so "a" maps to 0, not
    // 2; an unknown text maps to the id of "<unk>", 3; and id 2 still gives back "a".
    const inference::Vocabulary duplicates({"a", "b", "a", "<unk>"}, "<unk>");
    EXPECT_EQ(duplicates.to_id("a"), 0);
    EXPECT_EQ(duplicates.to_id("missing"), 3);
    EXPECT_EQ(duplicates.to_token(2), "a");
}

}  // namespace
}  // namespace tolvane::testing
