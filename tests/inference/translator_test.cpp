// Whole translations with the hand-built word-mapping models of both families: exact outputs for
// every beam size with and without a target prefix, and the decoding options around them.

#include <gtest/gtest.h>

#include <algorithm>

#include "inference/translator.h"
#include "support/word_mapping_model.h"
#include "test_folder.h"

namespace tolvane::testing {
namespace {

using inference::ComputeType;
using inference::Device;
using inference::InferenceError;
using inference::TranslationOptions;
using inference::Translator;
using Tokens = std::vector<std::string>;

// Eight word pairs shared by every word-mapping test; only the family differs between them.
WordMappingSettings mapping_settings(ModelFamily family) {
    WordMappingSettings settings;
    settings.family = family;
    settings.mapping = {{"hello", "hallo"}, {"world", "Welt"}, {"one", "eins"},   {"two", "zwei"},
                        {"three", "drei"},  {"cat", "Katze"},  {"house", "Haus"}, {"small", "klein"}};
    return settings;
}

// The source as the model reads it: M2M100 puts the language token first; both end with "</s>".
Tokens source_of(ModelFamily family, const Tokens& words) {
    Tokens source;
    if (family == ModelFamily::M2M100) source.push_back("__en__");
    source.insert(source.end(), words.begin(), words.end());
    source.push_back("</s>");
    return source;
}

struct FamilyCase {
    const char* name;
    ModelFamily family;
    DataType saved;
    ComputeType compute;
};

// The last case stores float32 weights but computes in int8, so M2M100 weights are also quantised
// while loading.
const FamilyCase FAMILY_CASES[] = {
    {"MarianInt8", ModelFamily::MARIAN, DataType::INT8, ComputeType::INT8},
    {"MarianFloat32", ModelFamily::MARIAN, DataType::FLOAT32, ComputeType::FLOAT32},
    {"M2M100Int8", ModelFamily::M2M100, DataType::INT8, ComputeType::INT8},
    {"M2M100Float32AsInt8", ModelFamily::M2M100, DataType::FLOAT32, ComputeType::INT8},
};

class WordMappingTranslation : public ::testing::TestWithParam<FamilyCase> {
protected:
    // The model is written into the fixture's folder. folder_ is declared first, so it is built
    // before model_ and destroyed after it.
    void SetUp() override {
        ModelFolderOptions options;
        options.weight_dtype = GetParam().saved;
        model_ = write_word_mapping_model(folder_.path(), mapping_settings(GetParam().family), options);
    }

    TestFolder folder_;
    WordMappingModel model_;
};

TEST_P(WordMappingTranslation, EveryBeamSizeWithAndWithoutPrefixGivesTheMappedWords) {
    const ModelFamily family = GetParam().family;
    // The last two arguments are the inter- and intra-thread counts, in the order the threads test
    // passes them.
    const Translator translator(folder_.path().string(), Device::CPU, GetParam().compute, 2, 1);
    const std::vector<Tokens> sentences = {
        source_of(family, {"hello", "world"}),
        source_of(family, {"one", "two", "three", "cat", "small", "house"}),
        source_of(family, {"cat"}),
        source_of(family, {"two", "two", "one", "unknown-word"}),
    };
    // M2M100 is told the target language through the prefix; a Marian prefix replaces the first word.
    const Tokens prefix = family == ModelFamily::M2M100 ? Tokens{"__de__"} : Tokens{"Katze"};
    for (const std::size_t beam : {1u, 2u, 4u}) {
        for (const bool with_prefix : {false, true}) {
            TranslationOptions options;
            options.beam_size = beam;
            // An empty prefix list means that no sentence has a prefix.
            const std::vector<Tokens> prefixes =
                with_prefix ? std::vector<Tokens>(sentences.size(), prefix) : std::vector<Tokens>{};
            const auto results = translator.translate_batch(sentences, prefixes, options);
            ASSERT_EQ(results.size(), sentences.size());
            for (std::size_t i = 0; i < sentences.size(); ++i) {
                EXPECT_EQ(results[i].output(),
                          model_.expected_output(sentences[i], with_prefix ? prefix : Tokens{}))
                    << "beam " << beam << (with_prefix ? " with" : " without") << " prefix, sentence " << i;
            }
        }
    }
}

TEST_P(WordMappingTranslation, HypothesesAndScoresAreReturnedBestFirst) {
    const Translator translator(folder_.path().string(), Device::CPU, GetParam().compute);
    TranslationOptions options;
    options.beam_size = 4;
    options.num_hypotheses = 3;
    options.return_scores = true;
    // The end token is returned, so the best hypothesis is the mapped words followed by "</s>".
    options.return_end_token = true;
    const Tokens source = source_of(GetParam().family, {"hello", "world"});
    const auto result = translator.translate_batch({source}, {}, options).at(0);
    ASSERT_EQ(result.hypotheses.size(), 3u);
    ASSERT_EQ(result.scores.size(), 3u);
    Tokens best = model_.expected_output(source);
    best.push_back("</s>");
    EXPECT_EQ(result.hypotheses[0], best);
    // A best score near 0 means the hand-built model puts almost all of its probability on the
    // mapped words.
    EXPECT_NEAR(result.scores[0], 0.0f, 1e-3f);
    // Reversed iterators make is_sorted check that the scores fall from first to last.
    EXPECT_TRUE(std::is_sorted(result.scores.rbegin(), result.scores.rend()));
    EXPECT_LT(result.scores[1], -1.0f);
}

INSTANTIATE_TEST_SUITE_P(Families, WordMappingTranslation, ::testing::ValuesIn(FAMILY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class MarianOptions : public ::testing::Test {
protected:
    void SetUp() override {
        ModelFolderOptions options;
        options.weight_dtype = DataType::INT8;
        model_ = write_word_mapping_model(folder_.path(), mapping_settings(ModelFamily::MARIAN), options);
        translator_ = std::make_unique<Translator>(folder_.path().string(), Device::CPU, ComputeType::INT8);
    }

    // An empty prefix is sent as no prefix list at all, rather than as one empty prefix.
    Tokens translate(const Tokens& source, const TranslationOptions& options,
                     const Tokens& prefix = {}) const {
        const std::vector<Tokens> prefixes =
            prefix.empty() ? std::vector<Tokens>{} : std::vector<Tokens>{prefix};
        return translator_->translate_batch({source}, prefixes, options).at(0).output();
    }

    TestFolder folder_;
    WordMappingModel model_;
    std::unique_ptr<Translator> translator_;
};

TEST_F(MarianOptions, LongSourcesAreCutKeepingTheirEndToken) {
    for (const std::size_t beam : {1u, 4u}) {
        TranslationOptions options;
        options.beam_size = beam;
        // A limit of 4 keeps three words and the kept "</s>", so "cat" and "house" are lost.
        // Setting it back to 0 removes the limit.
        options.max_input_length = 4;
        EXPECT_EQ(translate({"one", "two", "three", "cat", "house", "</s>"}, options),
                  (Tokens{"eins", "zwei", "drei"}));
        options.max_input_length = 0;
        EXPECT_EQ(translate({"one", "two", "three", "cat", "house", "</s>"}, options),
                  (Tokens{"eins", "zwei", "drei", "Katze", "Haus"}));
    }
}

TEST_F(MarianOptions, MaximumAndMinimumDecodingLength) {
    const Tokens source = {"one", "two", "three", "</s>"};
    for (const std::size_t beam : {1u, 2u, 4u}) {
        TranslationOptions options;
        options.beam_size = beam;
        options.return_end_token = true;
        // Two steps leave no room for "</s>", even though return_end_token is set.
        options.max_decoding_length = 2;
        EXPECT_EQ(translate(source, options), (Tokens{"eins", "zwei"})) << "beam " << beam;
        // The prefix counts towards the maximum.
        EXPECT_EQ(translate(source, options, {"Haus"}), (Tokens{"Haus", "zwei"})) << "beam " << beam;

        options.max_decoding_length = 10;
        // The first three words still map as usual, and the end token may appear only from
        // position 6 onwards.
        options.min_decoding_length = 6;
        const Tokens longer = translate(source, options);
        ASSERT_GE(longer.size(), 6u) << "beam " << beam;
        EXPECT_EQ(Tokens(longer.begin(), longer.begin() + 3), (Tokens{"eins", "zwei", "drei"}));
        const auto end = std::find(longer.begin(), longer.end(), "</s>");
        EXPECT_TRUE(end == longer.end() || end - longer.begin() >= 6) << "beam " << beam;
    }
}

TEST_F(MarianOptions, EndTokensUnknownTokensAndRepeats) {
    // Hypotheses that never meet the chosen end token run to the maximum length, which must stay
    // within the model's 32 positions.
    TranslationOptions options;
    options.max_decoding_length = 20;
    options.beam_size = 2;
    options.return_end_token = true;
    EXPECT_EQ(translate({"hello", "world", "</s>"}, options), (Tokens{"hallo", "Welt", "</s>"}));
    // Stopping on "Welt" without returning the end token leaves only "hallo".
    options.end_token = {"Welt"};
    options.return_end_token = false;
    EXPECT_EQ(translate({"hello", "world", "</s>"}, options), (Tokens{"hallo"}));
    // Clearing the list brings back the model's default end token.
    options.end_token.clear();

    // "xyz" is not in the vocabulary, so it comes out as "<unk>".
    EXPECT_EQ(translate({"hello", "xyz", "</s>"}, options), (Tokens{"hallo", "<unk>"}));
    options.disable_unk = true;
    const Tokens without_unknown = translate({"hello", "xyz", "</s>"}, options);
    EXPECT_EQ(std::count(without_unknown.begin(), without_unknown.end(), "<unk>"), 0);
    options.disable_unk = false;

    EXPECT_EQ(translate({"one", "one", "one", "</s>"}, options), (Tokens{"eins", "eins", "eins"}));
    // With no_repeat_ngram_size 1, no token may appear twice. Sorting and then adjacent_find
    // confirms that every output token is distinct.
    options.no_repeat_ngram_size = 1;
    Tokens unique = translate({"one", "one", "one", "</s>"}, options);
    EXPECT_EQ(unique.front(), "eins");
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
}

TEST_F(MarianOptions, EmptySourcesAreNotDecoded) {
    TranslationOptions options;
    options.return_scores = true;
    options.beam_size = 2;
    options.num_hypotheses = 2;
    // The first source holds only its end token and keeps its prefix. The second is fully empty.
    // Both still return num_hypotheses entries, made of the prefix or nothing, with score 0, while
    // the third translates normally.
    const auto results =
        translator_->translate_batch({{"</s>"}, {}, {"cat", "</s>"}}, {{"Haus"}, {}, {}}, options);
    EXPECT_EQ(results[0].hypotheses, (std::vector<Tokens>{{"Haus"}, {"Haus"}}));
    EXPECT_EQ(results[0].scores, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(results[1].hypotheses, (std::vector<Tokens>{{}, {}}));
    EXPECT_EQ(results[2].output(), (Tokens{"Katze"}));
}

TEST_F(MarianOptions, InvalidRequestsAreRefused) {
    struct Case {
        const char* expected;
        std::function<void(TranslationOptions&)> change;
    };
    // The third message shows that the default beam size times the default patience is 2.
    const Case cases[] = {
        {"The beam size must be greater than 0.", [](TranslationOptions& o) { o.beam_size = 0; }},
        {"The patience factor must be greater than 0.", [](TranslationOptions& o) { o.patience = 0; }},
        {"The number of hypotheses (3) cannot be greater than the beam size times the patience (2).",
         [](TranslationOptions& o) { o.num_hypotheses = 3; }},
        {"The maximum decoding length must be greater than 0.",
         [](TranslationOptions& o) { o.max_decoding_length = 0; }},
        {"The minimum decoding length (5) is greater than the maximum decoding length (4).",
         [](TranslationOptions& o) {
             o.min_decoding_length = 5;
             o.max_decoding_length = 4;
         }},
        {"The repetition penalty must be greater than 0.",
         [](TranslationOptions& o) { o.repetition_penalty = 0; }},
        {"The end token 'nowhere' is not in the target vocabulary.",
         [](TranslationOptions& o) { o.end_token = {"nowhere"}; }},
    };
    for (const Case& c : cases) {
        TranslationOptions options;
        c.change(options);
        try {
            (void)translator_->translate_batch({{"cat", "</s>"}}, {}, options);
            ADD_FAILURE() << "accepted: " << c.expected;
        } catch (const InferenceError& error) {
            EXPECT_STREQ(error.what(), c.expected);
        }
    }
    // Two sources with one prefix is a size mismatch and must throw.
    EXPECT_THROW((void)translator_->translate_batch({{"cat"}, {"cat"}}, {{"x"}}, {}), InferenceError);
    // The model has 32 position rows.
    const Tokens long_source(40, "cat");
    // By default there is no input length limit, so the 40-token source reaches position 32, the
    // first index past the table.
    try {
        (void)translator_->translate_batch({long_source}, {}, {});
        ADD_FAILURE() << "a source longer than the position table was accepted";
    } catch (const InferenceError& error) {
        EXPECT_STREQ(error.what(),
                     "No position encodings are defined for positions >= 32, but got position 32.");
    }
}

TEST(WordMappingStartToken, ANullStartTokenTakesTheFirstPrefixToken) {
    TestFolder folder;
    WordMappingModel model = word_mapping_model(mapping_settings(ModelFamily::MARIAN));
    // Without a configured start token, the first prefix token has to serve as the decoder start.
    model.model.config["decoder_start_token"] = nullptr;
    write_model_folder(folder.path(), model.model);
    const Translator translator(folder.path().string());
    TranslationOptions options;
    // With "</s>" as the start, the mapped words follow as usual; with no prefix there is no start
    // at all and the request fails.
    EXPECT_EQ(translator.translate_batch({{"hello", "world", "</s>"}}, {{"</s>"}}, options).at(0).output(),
              (Tokens{"hallo", "Welt"}));
    try {
        (void)translator.translate_batch({{"hello", "</s>"}}, {}, options);
        ADD_FAILURE() << "translated without a start token";
    } catch (const InferenceError& error) {
        EXPECT_NE(std::string(error.what()).find("One input has no decoder start token"), std::string::npos);
    }
}

// Models trained on vocabulary files without the unknown token hold its row after the listed
// tokens. Such a folder must translate exactly as the same model whose files list the token last.
TEST(UnknownTokenRow, VocabularyFilesWithoutTheUnknownTokenTranslateAsWithIt) {
    // Moves "<unk>" to the end of the list, so its index is the row after every other token.
    auto unknown_last = [](std::vector<std::string> tokens) {
        tokens.erase(std::find(tokens.begin(), tokens.end(), "<unk>"));
        tokens.push_back("<unk>");
        return tokens;
    };
    // Separate vocabularies of 50 and 42 listed tokens, with embeddings of 51 and 43 rows.
    TransformerShape shape;
    shape.encoder_layers = 1;
    shape.decoder_layers = 1;
    shape.vocabulary_size = 43;
    TestModel listed = random_transformer(shape, 11);
    shape.vocabulary_size = 51;
    // The encoder's embedding is replaced by a 51-row table from another seed, so source and
    // target tables differ in size, at 51 and 43 rows.
    listed.weights["encoder/embeddings_0/weight"] =
        random_transformer(shape, 12).weights.at("encoder/embeddings_0/weight");
    // With no shared vocabulary, separate source and target files are written.
    listed.shared_vocabulary.clear();
    listed.source_vocabulary = unknown_last(family_vocabulary(ModelFamily::MARIAN, 51));
    listed.target_vocabulary = unknown_last(family_vocabulary(ModelFamily::MARIAN, 43));
    // lacking drops the trailing "<unk>" from both lists, so its files list 50 and 42 tokens while
    // the embeddings keep 51 and 43 rows.
    TestModel lacking = listed;
    lacking.source_vocabulary.pop_back();
    lacking.target_vocabulary.pop_back();

    // "w44" is only in the source vocabulary; "nowhere" in neither, so it takes the unknown row.
    const std::vector<Tokens> batch = {{"w5", "w9", "w30", "</s>"}, {"w44", "nowhere", "w2", "</s>"}};
    // Both vocabulary file formats must find the unknown row the same way.
    for (const bool json : {true, false}) {
        ModelFolderOptions options;
        options.json_vocabulary = json;
        options.weight_dtype = DataType::INT8;
        TestFolder with_token, without_token;
        write_model_folder(with_token.path(), listed, options);
        write_model_folder(without_token.path(), lacking, options);
        const Translator reference(with_token.path().string(), Device::CPU, ComputeType::INT8, 1, 1);
        const Translator translator(without_token.path().string(), Device::CPU, ComputeType::INT8, 1, 1);
        for (const std::size_t beam : {1u, 3u}) {
            for (const bool disable_unk : {false, true}) {
                SCOPED_TRACE(std::string(json ? "json" : "txt") + " beam " + std::to_string(beam) +
                             (disable_unk ? " without unk" : ""));
                TranslationOptions request;
                request.beam_size = beam;
                request.num_hypotheses = beam;
                request.return_scores = true;
                request.disable_unk = disable_unk;
                request.max_decoding_length = 12;
                const auto expected = reference.translate_batch(batch, {}, request);
                const auto results = translator.translate_batch(batch, {}, request);
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    EXPECT_EQ(results[i].hypotheses, expected[i].hypotheses) << i;
                    // The scores are compared exactly, so the two folders must run identical
                    // arithmetic.
                    EXPECT_EQ(results[i].scores, expected[i].scores) << i;
                }
            }
        }
    }
}

TEST(TranslatorThreads, ResultsDoNotDependOnTheThreadCounts) {
    TestFolder folder;
    const WordMappingModel model =
        write_word_mapping_model(folder.path(), mapping_settings(ModelFamily::M2M100));
    std::vector<Tokens> batch;
    const Tokens words = {"one", "two", "three", "cat", "small", "house", "hello", "world"};
    for (std::size_t i = 0; i < 9; ++i) {
        // Each sentence drops i%4 words from the front and i%3 from the back. For example, i = 5
        // gives "two three cat small house".
        Tokens sentence(words.begin() + static_cast<std::ptrdiff_t>(i % 4),
                        words.end() - static_cast<std::ptrdiff_t>(i % 3));
        batch.push_back(source_of(ModelFamily::M2M100, sentence));
    }
    const std::vector<Tokens> prefixes(batch.size(), Tokens{"__de__"});
    struct Threads {
        std::size_t inter, intra, max_batch;
    };
    // Each combination of inter threads, intra threads and max_batch_size must give the same
    // mapped output for all nine sentences.
    for (const Threads threads : {Threads{1, 1, 0}, Threads{3, 2, 0}, Threads{2, 1, 2}, Threads{4, 1, 1}}) {
        const Translator translator(folder.path().string(), Device::CPU, ComputeType::INT8, threads.inter,
                                    threads.intra);
        TranslationOptions options;
        options.max_batch_size = threads.max_batch;
        const auto results = translator.translate_batch(batch, prefixes, options);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            EXPECT_EQ(results[i].output(), model.expected_output(batch[i], {"__de__"}))
                << threads.inter << " " << i;
        }
    }
}

}  // namespace
}  // namespace tolvane::testing
