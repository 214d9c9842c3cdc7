// The back end on real model folders: trained SentencePiece tokenizers and word-mapping models run
// by the inference runtime, alone and through the translation engine.

#include "tolvane/translation/ctranslate2_backend.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "inference/model.h"
#include "inference/transformer.h"
#include "support/data_dir.h"
#include "support/model_folders.h"
#include "support/sentencepiece_training.h"
#include "tolvane/translation/engine.h"

namespace tolvane::translation {
namespace {

using testing::EN_DE_WORDS;
using testing::WordModelFolder;
using testing::WordModelOptions;

// Watches the slices on their way to the model; answers "part<n>" itself when not forwarding.
class RecordingBackend : public CTranslate2Backend {
public:
    // Each recording back end asks for four threads with the "fast" profile; forward chooses
    // whether translate_chunk hands each slice on to the real model or answers with a placeholder.
    RecordingBackend(const std::string& path, const std::string& family, bool forward)
        : CTranslate2Backend(path, family, 4, "fast"), forward_(forward) {}

    // One entry per translate_chunk call, in call order: the token slice as it reached the model,
    // so tests can check slice sizes and where end and language tokens sit.
    std::vector<std::vector<std::string>> chunks;
    // The target prefix of each call, matching chunks by index.
    std::vector<std::vector<std::string>> prefixes;

protected:
    // The slice is recorded before anything else, so a forwarded call that throws is still
    // recorded. Without forwarding, the answer is numbered by every slice this object has seen,
    // not per text: a text cut into three slices on a fresh object gives "part1 part2 part3" once
    // the results are joined.
    std::string translate_chunk(const std::vector<std::string>& tokens,
                                const std::vector<std::string>& target_prefix) override {
        chunks.push_back(tokens);
        prefixes.push_back(target_prefix);
        if (forward_) return CTranslate2Backend::translate_chunk(tokens, target_prefix);
        return "part" + std::to_string(chunks.size());
    }

private:
    bool forward_;
};

// Repeats the words cyclically up to count, joined by single spaces with none at either end. For
// example, {"the", "cat", "sleeps"} with count 4 gives "the cat sleeps the". words must not be
// empty when count is above zero, because the index is taken modulo its size.
std::string repeated_words(const std::vector<std::string>& words, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (!text.empty()) text += ' ';
        text += words[i % words.size()];
    }
    return text;
}

// Token count of each recorded slice, in call order, for comparison with the expected slicing.
std::vector<std::size_t> sizes_of(const std::vector<std::vector<std::string>>& chunks) {
    std::vector<std::size_t> sizes;
    for (const auto& chunk : chunks) sizes.push_back(chunk.size());
    return sizes;
}

// Counts exact matches only; used to see which slices hold the end or language token.
std::size_t count_of(const std::vector<std::string>& tokens, const std::string& token) {
    return static_cast<std::size_t>(std::count(tokens.begin(), tokens.end(), token));
}

// Each test writes its model folders under its own fresh temporary root, and TearDown removes that
// root with everything in it. Folder names therefore need to be unique only within one test.
class CTranslate2BackendTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path folder(const std::string& name) const { return root_ / name; }
    // Writes a word-mapping Marian model into the named subfolder, with English-German pairs
    // unless others are given. The returned folder also knows the translation it should produce.
    WordModelFolder marian(const std::string& name, const WordModelOptions& options = {},
                           const testing::WordPairs& words = EN_DE_WORDS()) const {
        return testing::write_marian_word_model(folder(name), words, options);
    }
    // The same for the M2M100 family; M2M100 models are the ones that put language tokens into the
    // source and the target prefix.
    WordModelFolder m2m100(const std::string& name, const WordModelOptions& options = {},
                           const testing::WordPairs& words = EN_DE_WORDS()) const {
        return testing::write_m2m100_word_model(folder(name), words, options);
    }

    // Initialised once for each fixture object, so each test gets a new folder.
    std::filesystem::path root_ = testing::make_temp_folder("ct2-backend");
};

// Sets only the languages, the model path and the family; every other request field keeps its
// default.
TranslationRequest request_for(const WordModelFolder& model, const std::string& family, std::string source,
                               std::string target) {
    TranslationRequest request;
    request.source_language = std::move(source);
    request.target_language = std::move(target);
    request.model_path = model.path.string();
    request.model_family = family;
    return request;
}

TEST_F(CTranslate2BackendTest, MarianModelTranslatesSentencesThroughTheEngine) {
    const WordModelFolder model = marian("en-de");
    TranslationEngine engine(request_for(model, "marian", "en", "de"));
    EXPECT_EQ(engine.translate_text("the cat sleeps"), "die Katze schläft");
    EXPECT_EQ(engine.translate_text("  hello world "), "hallo Welt");
    // Tab-separated parts are translated on their own and the tab stays where it was; the word
    // model maps word by word, which gives "die Hund".
    EXPECT_EQ(engine.translate_structured_text("the dog runs\tthe green tree"),
              "die Hund läuft\tdie grün Baum");
    // A word the model does not know becomes the unknown token, which decoding drops.
    EXPECT_EQ(engine.translate_text("the zebra sleeps"), model.translation("the zebra sleeps"));
    // Pins the helper's own expectation as well: the unknown "zebra" disappears and leaves "die
    // schläft".
    EXPECT_EQ(model.translation("the zebra sleeps"), "die schläft");
}

// A Marian model's languages are fixed by the model itself, so made-up codes and even empty codes
// give the same output.
TEST_F(CTranslate2BackendTest, MarianIgnoresTheLanguageCodes) {
    CTranslate2Backend backend(marian("en-de").path.string(), "marian");
    EXPECT_EQ(backend.translate_text("the small house", "xx", "yy"), "die klein Haus");
    EXPECT_EQ(backend.translate_text("the small house", "", ""), "die klein Haus");
}

TEST_F(CTranslate2BackendTest, M2M100ModelTranslatesWithoutItsLanguageTokenInTheOutput) {
    const WordModelFolder model = m2m100("m2m");
    TranslationEngine engine(request_for(model, "m2m100", "en", "de"));
    EXPECT_EQ(engine.translate_text("hello world"), "hallo Welt");
    EXPECT_EQ(engine.translate_text("the cat sleeps"), "die Katze schläft");

    // Every target is named by its token in front of the output, which never reaches the text.
    RecordingBackend backend(model.path.string(), "", true);
    // With an empty family, the back end still reports m2m100 for this folder.
    EXPECT_EQ(backend.model_family(), "m2m100");
    // The word model ignores the target token, so every target gives the German words. Only the
    // recorded prefix changes: "fr" is sent as {"__fr__"}.
    for (const char* target : {"de", "fr", "en"}) {
        const std::string translated = backend.translate_text("the dog runs", "en", target);
        EXPECT_EQ(translated, "die Hund läuft") << target;
        EXPECT_EQ(translated.find("__"), std::string::npos) << translated;
        EXPECT_EQ(backend.prefixes.back(), std::vector<std::string>{"__" + std::string(target) + "__"});
    }
    // In the source slice, the source language token comes first and the end token comes last.
    EXPECT_EQ(backend.chunks.back().front(), "__en__");
    EXPECT_EQ(backend.chunks.back().back(), "</s>");
}

// English goes to German through the Marian folder, then German to French through the M2M100
// folder.
TEST_F(CTranslate2BackendTest, PivotPlanRunsThroughBothModels) {
    const WordModelFolder en_de = marian("en-de");
    const WordModelFolder de_fr = m2m100("de-fr", {}, testing::DE_FR_WORDS());
    TranslationRequest request = request_for(en_de, "marian", "en", "fr");
    request.pivot_language = "de";
    request.pivot_model_path = de_fr.path.string();
    request.pivot_model_family = "m2m100";
    TranslationEngine engine(request);
    ASSERT_TRUE(engine.has_pivot_backend());
    EXPECT_EQ(engine.translate_text("the cat sleeps"), "le chat dort");
    // Composes the two folders' own expected translations, so the pivot result has to be exactly
    // the second model applied to the first model's output.
    EXPECT_EQ(engine.translate_text("hello world"), de_fr.translation(en_de.translation("hello world")));
}

TEST_F(CTranslate2BackendTest, M2M100CodesOutsideTheTableFailWithNotMapped) {
    const WordModelFolder model = m2m100("m2m");
    // Codes are looked up only when a text is translated, so the model loads for any pair.
    TranslationEngine source_engine(request_for(model, "m2m100", "xx", "de"));
    // An unmapped target code also lets the model load; its error comes on translation too.
    TranslationEngine target_engine(request_for(model, "m2m100", "en", "zz"));
    struct Case {
        TranslationEngine* engine;
        const char* message;
    };
    const Case cases[] = {
        {&source_engine, "M2M100 source language not mapped: xx"},
        {&target_engine, "M2M100 target language not mapped: zz"},
    };
    // Each engine has to throw the back end's error type with the exact message naming the side
    // and the code. A normal return counts as a failure.
    for (const Case& test : cases) {
        try {
            (void)test.engine->translate_text("hello world");
            ADD_FAILURE() << test.message;
        } catch (const CTranslate2BackendError& error) {
            EXPECT_STREQ(error.what(), test.message);
        }
    }
}

TEST_F(CTranslate2BackendTest, MarianFolderWithoutTokenizerFilesFailsWithTheMarianText) {
    // Removing any one of the three files makes the constructor itself throw the same fixed text.
    for (const char* file : {"source.spm", "target.spm", "vocab.json"}) {
        const WordModelFolder model = marian(std::string("without-") + file);
        std::filesystem::remove(model.path / file);
        try {
            CTranslate2Backend backend(model.path.string(), "marian");
            ADD_FAILURE() << file;
        } catch (const CTranslate2BackendError& error) {
            EXPECT_EQ(error.what(), MARIAN_TOKENIZER_LOAD_ERROR) << file;
        }
    }
    // Through the engine the same text reaches the caller.
    const WordModelFolder model = marian("without-all");
    // Only the source tokenizer file is removed for the check through the engine.
    std::filesystem::remove(model.path / "source.spm");
    try {
        TranslationEngine engine(request_for(model, "marian", "en", "de"));
        FAIL();
    } catch (const std::runtime_error& error) {
        // Only std::runtime_error is required here, but the text has to arrive unchanged.
        EXPECT_EQ(error.what(), MARIAN_TOKENIZER_LOAD_ERROR);
    }
}

TEST_F(CTranslate2BackendTest, LoadFailuresOfTheRuntimeAndTheGenericTokenizerPassUnchanged) {
    // No model at all: the runtime's own error.
    EXPECT_THROW(CTranslate2Backend(folder("missing").string(), "marian"), std::runtime_error);
    // An M2M100 tokenizer that fails falls back to the generic loader, whose own error comes out.
    const WordModelFolder model = m2m100("m2m");
    // In the first case the missing model file is named in the message. The second case also
    // removes tokenizer_config.json and gets the "no tokenizer files" message.
    std::filesystem::remove(model.path / "sentencepiece.bpe.model");
    struct Case {
        bool with_config;
        const char* message_part;
    };
    // The cases run in order on the same folder, so the second case builds on the file the first
    // one already removed.
    for (const Case test : {Case{true, "sentencepiece.bpe.model"}, Case{false, "No tokenizer files found"}}) {
        if (!test.with_config) std::filesystem::remove(model.path / "tokenizer_config.json");
        try {
            CTranslate2Backend backend(model.path.string(), "m2m100");
            ADD_FAILURE() << test.message_part;
        } catch (const platform::tokenizer::TokenizerError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message_part), std::string::npos) << error.what();
        }
    }
}

TEST_F(CTranslate2BackendTest, OtherFamiliesLoadAGenericTokenizerAndFailOnTheFirstText) {
    // An unsupported family still constructs, loading a tokenizer that reports marian for this
    // folder; the error waits for the first text.
    CTranslate2Backend backend(marian("en-de").path.string(), "nllb");
    EXPECT_EQ(backend.tokenizer().family(), "marian");
    try {
        (void)backend.translate_text("hello", "en", "de");
        FAIL();
    } catch (const CTranslate2BackendError& error) {
        EXPECT_STREQ(error.what(), "Unsupported model family: nllb");
    }
}

TEST_F(CTranslate2BackendTest, TranslatorRunsInt8WithTheProfileThreadsAndOptions) {
    const WordModelFolder model = marian("en-de");
    struct Case {
        const char* profile;
        int threads;
    };
    // " Balanced " is matched after trimming and ignoring case. A request of 0 threads counts as
    // 1, as the rules test shows for the balanced profile.
    for (const Case test : {Case{"fast", 4}, Case{"accurate", 4}, Case{" Balanced ", 3}, Case{"", 0}}) {
        CTranslate2Backend backend(model.path.string(), "marian", test.threads, test.profile);
        // Computed with the machine's real processor count, so the expectations hold on any host.
        const SpeedSettings expected =
            detail::speed_settings(test.profile, test.threads, detail::processor_count());
        EXPECT_EQ(backend.speed_settings(), expected) << test.profile;
        // One translator for each profile thread, each running one intra-op thread.
        EXPECT_EQ(backend.translator().num_translators(), static_cast<std::size_t>(expected.thread_count));
        EXPECT_EQ(backend.translator().intra_threads(), 1U);
        EXPECT_EQ(backend.translator().model().model().compute_type(), inference::ResolvedComputeType::INT8);
        EXPECT_EQ(backend.translation_options().beam_size, static_cast<std::size_t>(expected.beam_size));
        EXPECT_EQ(backend.translation_options().max_batch_size, 0U);
        // The batch of texts grows with the thread count: DEFAULT_TRANSLATION_BATCH for each
        // thread.
        EXPECT_EQ(backend.batch_size(), DEFAULT_TRANSLATION_BATCH * static_cast<std::size_t>(expected.thread_count));
        EXPECT_FALSE(backend.translation_options().return_scores);
        EXPECT_EQ(backend.translate_text("the cat sleeps", "en", "de"), "die Katze schläft") << test.profile;
    }
}

TEST_F(CTranslate2BackendTest, InputTokenLimitFollowsTheTokenizerLength) {
    struct Case {
        std::optional<std::int64_t> model_max_length;
        std::size_t limit;
    };
    // The same pairs as the rules test: 1024 gives 960 and 100 gives 64, while 10, 100000 and no
    // stated length each give 448.
    const Case cases[] = {{1024, 960}, {100, 64}, {10, 448}, {100000, 448}, {std::nullopt, 448}};
    for (const Case& test : cases) {
        // value_or(0) names the no-length case "m2m-0", which keeps all folder names distinct.
        const std::string name = "m2m-" + std::to_string(test.model_max_length.value_or(0));
        const CTranslate2Backend backend(
            m2m100(name, {.model_max_length = test.model_max_length}).path.string(), "m2m100");
        EXPECT_EQ(backend.input_token_limit(), test.limit) << name;
    }
    // Marian models always take 448, whatever their tokenizer states.
    const CTranslate2Backend backend(marian("marian", {.model_max_length = 1024}).path.string(), "marian");
    EXPECT_EQ(backend.input_token_limit(), 448U);
}

TEST_F(CTranslate2BackendTest, LongMarianTextGoesInThreeSlicesJoinedBySingleSpaces) {
    RecordingBackend backend(marian("en-de", {.max_positions = 512}).path.string(), "marian", false);
    // 999 words and the end token: 1000 tokens.
    const std::string text = repeated_words({"the", "cat", "sleeps"}, 999);
    // Three slices answered "part1" to "part3" come back joined by single spaces.
    EXPECT_EQ(backend.translate_text(text, "en", "de"), "part1 part2 part3");
    // 1000 tokens with a limit of 448 give 448 + 448 + 104.
    EXPECT_EQ(sizes_of(backend.chunks), (std::vector<std::size_t>{448, 448, 104}));
    // The end token stays where the encoding put it: at the end of the last slice only.
    EXPECT_EQ(count_of(backend.chunks[0], "</s>") + count_of(backend.chunks[1], "</s>"), 0U);
    EXPECT_EQ(backend.chunks[2].back(), "</s>");
    // Slice two starts at word index 448, and 448 mod 3 = 1 picks "cat".
    EXPECT_EQ(backend.chunks[1].front(), testing::word_piece("cat"));  // word 448 of the/cat/sleeps
}

TEST_F(CTranslate2BackendTest, LongTextIsTranslatedWholeByTheModelSliceBySlice) {
    // Converted so that the runtime appends the end token to every slice itself.
    const WordModelFolder model = marian("en-de", {.runtime_adds_end_token = true, .max_positions = 512});
    RecordingBackend backend(model.path.string(), "marian", true);
    const std::string text = repeated_words({"the", "green", "tree", "and", "the", "small", "house"}, 1000);
    // The result has to equal the folder's translation of the whole text, so slicing may lose no
    // word and repeat none.
    EXPECT_EQ(backend.translate_text(text, "en", "de"), model.translation(text));
    EXPECT_EQ(sizes_of(backend.chunks), (std::vector<std::size_t>{448, 448, 104}));
    // 1000 words without an end token still make 448 + 448 + 104, and no slice carries "</s>".
    for (const auto& chunk : backend.chunks) EXPECT_EQ(count_of(chunk, "</s>"), 0U);
}

// A batch of texts, one of them long enough to be sliced, gives each text its single-call result;
// so does an engine that was told the texts ahead, for both families.
TEST_F(CTranslate2BackendTest, BatchesGiveEveryTextItsSingleCallResult) {
    // The texts include an empty one, a repeat of the first, an unknown word and a 600-word text
    // that has to be cut at 448 tokens.
    const std::vector<std::string> texts = {
        "the cat sleeps", "", "hello world", repeated_words({"the", "green", "tree", "and", "the", "house"}, 600),
        "the zebra sleeps", "the dog runs", "the cat sleeps"};
    for (const char* family : {"marian", "m2m100"}) {
        const std::string name = std::string("en-de-") + family;
        const WordModelFolder model = std::string(family) == "marian"
                                          ? marian(name, {.max_positions = 512})
                                          : m2m100(name, {.max_positions = 512});
        CTranslate2Backend backend(model.path.string(), family, 4, "balanced");
        std::vector<std::string> alone;
        // The reference results: each text through its own translate_text call.
        for (const std::string& text : texts) alone.push_back(backend.translate_text(text, "en", "de"));
        EXPECT_EQ(backend.translate_batch(texts, "en", "de"), alone) << family;

        TranslationEngine engine(request_for(model, family, "en", "de"));
        // Announcing lets the engine batch the texts ahead; each later call must still match the
        // single-call result.
        engine.announce_texts(texts);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The engine skips the empty text at index 1 and returns it as it is, so the back
            // end's own result for it is not used.
            EXPECT_EQ(engine.translate_text(texts[i]), i == 1 ? texts[i] : alone[i]) << family << " " << i;
        }
    }
}

TEST_F(CTranslate2BackendTest, RuntimeEndTokenIsNotSentTwice) {
    const WordModelFolder model = marian("en-de", {.runtime_adds_end_token = true});
    RecordingBackend backend(model.path.string(), "marian", true);
    // The back end learns from the model that the runtime appends "</s>" itself.
    ASSERT_EQ(backend.runtime_source_eos(), "</s>");
    EXPECT_EQ(backend.translate_text("hello world", "en", "de"), "hallo Welt");
    // So the slice sent to the model holds only the two word pieces.
    EXPECT_EQ(backend.chunks.back(),
              (std::vector<std::string>{testing::word_piece("hello"), testing::word_piece("world")}));

    // A model converted without that setting keeps the encoding's end token in the slice.
    RecordingBackend plain(marian("plain").path.string(), "marian", true);
    EXPECT_EQ(plain.runtime_source_eos(), std::nullopt);
    EXPECT_EQ(plain.translate_text("hello world", "en", "de"), "hallo Welt");
    EXPECT_EQ(plain.chunks.back().back(), "</s>");
}

TEST_F(CTranslate2BackendTest, ShortPositionTableGetsShorterSlices) {
    // 16 position rows, one of them for the end token that the runtime adds.
    const WordModelFolder model = marian("short", {.runtime_adds_end_token = true, .max_positions = 16});
    RecordingBackend backend(model.path.string(), "marian", true);
    EXPECT_EQ(backend.input_token_limit(), 448U);
    EXPECT_EQ(backend.slice_length(), 15U);
    const std::string text = repeated_words({"the", "dog", "runs", "and", "the", "cat", "sleeps"}, 40);
    EXPECT_EQ(backend.translate_text(text, "en", "de"), model.translation(text));
    // 40 words cut into 15-token slices give 15, 15 and 10.
    EXPECT_EQ(sizes_of(backend.chunks), (std::vector<std::size_t>{15, 15, 10}));
    // Decoding stops at the 16-row position table, however large the slice limit is.
    EXPECT_EQ(backend.translation_options().max_decoding_length, 16U);

    // Without the runtime's end token, all 16 rows are available to the slice.
    const CTranslate2Backend plain(marian("short-plain", {.max_positions = 16}).path.string(), "marian");
    EXPECT_EQ(plain.slice_length(), 16U);
}

TEST_F(CTranslate2BackendTest, M2M100SlicesKeepTheLanguageTokenFirstAndThePrefixOnEach) {
    // 64 positions and a tokenizer length of 100 give a limit of 64.
    const WordModelFolder model = m2m100("m2m", {.max_positions = 64, .model_max_length = 100});
    RecordingBackend backend(model.path.string(), "m2m100", false);
    ASSERT_EQ(backend.input_token_limit(), 64U);
    const std::string text = repeated_words({"hello", "world"}, 150);
    EXPECT_EQ(backend.translate_text(text, "en", "fr"), "part1 part2 part3");
    // 150 words plus "__en__" and "</s>" make 152 tokens: 64 + 64 + 24.
    EXPECT_EQ(sizes_of(backend.chunks), (std::vector<std::size_t>{64, 64, 24}));
    EXPECT_EQ(backend.chunks[0].front(), "__en__");
    // The language token stays only at the head of the first slice.
    EXPECT_EQ(count_of(backend.chunks[1], "__en__") + count_of(backend.chunks[2], "__en__"), 0U);
    EXPECT_EQ(backend.chunks[2].back(), "</s>");
    // Every slice carries the same target prefix, so each slice is decoded into French.
    for (const auto& prefix : backend.prefixes) EXPECT_EQ(prefix, std::vector<std::string>{"__fr__"});
}

}  // namespace
}  // namespace tolvane::translation
