/*
 * Tests for the tokenizers. They cover MarianTokenizer, which encodes with source.spm and decodes
 * with target.spm, and M2M100Tokenizer, which puts a language token in front and numbers language
 * tokens after vocab.json. They also cover TokenVocabulary reading vocab.json, the language tag
 * splitter, and load_auto_tokenizer picking a family for a folder. Support helpers write small
 * tokenizer folders, built from the tiny corpora below, into a temporary folder that TearDown
 * removes. Most checks pass text through encode, convert_ids_to_tokens, convert_tokens_to_ids and
 * decode. The rest check which file or token a TokenizerError names.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "platform/tokenizer/auto_tokenizer.h"
#include "platform/tokenizer/m2m100_tokenizer.h"
#include "platform/tokenizer/marian_tokenizer.h"
#include "support/data_dir.h"
#include "support/tokenizer_folders.h"

namespace tolvane::platform::tokenizer {
namespace {

using testing::make_temp_folder;
using testing::word_piece;
using testing::write_file;

// Three short sentences on each side, so only their words are known; any other word, such as
// "zebra", becomes the unknown token.
const std::vector<std::string> ENGLISH = {"the cat sleeps", "the dog runs", "a small house"};
const std::vector<std::string> GERMAN = {"die Katze schläft", "der Hund läuft", "ein kleines Haus"};

class TokenizerTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // The folder is made as the fixture is constructed, before SetUp, so every test body can write
    // into it at once.
    std::filesystem::path folder_ = make_temp_folder("tokenizer");
};

// Passes each word through word_piece, keeping the order of the words.
std::vector<std::string> words_as_pieces(std::initializer_list<const char*> words) {
    std::vector<std::string> pieces;
    for (const char* word : words) pieces.push_back(word_piece(word));
    return pieces;
}

TEST_F(TokenizerTest, MarianEncodesSourcePiecesWithTagAndEndToken) {
    // The extra token puts ">>de<<" into the vocabulary, so the tag can be encoded as one token.
    testing::write_marian_tokenizer(folder_, ENGLISH, GERMAN, {.extra_tokens = {">>de<<"}});
    const MarianTokenizer tokenizer(folder_);

    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"the cat sleeps", {word_piece("the"), word_piece("cat"), word_piece("sleeps"), "</s>"}},
        {">>de<< the dog", {">>de<<", word_piece("the"), word_piece("dog"), "</s>"}},
        // A word neither side knows becomes the unknown token; an empty text is the end token alone.
        {"the zebra", {word_piece("the"), "<unk>", "</s>"}},
        {"", {"</s>"}},
    };
    for (const Case& test : cases) {
        // Ids are turned back into tokens, so the cases compare names and do not depend on the ids
        // the helper assigned.
        EXPECT_EQ(tokenizer.convert_ids_to_tokens(tokenizer.encode(test.text)), test.tokens) << test.text;
    }
}

TEST_F(TokenizerTest, MarianDecodesWithTargetModelAndDropsSpecialTokens) {
    testing::write_marian_tokenizer(folder_, ENGLISH, GERMAN);
    const MarianTokenizer tokenizer(folder_);
    std::vector<std::string> tokens = words_as_pieces({"die", "Katze", "schläft"});
    // An unknown token between the first two words checks that special tokens inside the text are
    // dropped too, not only those at the end.
    tokens.insert(tokens.begin() + 1, "<unk>");
    tokens.push_back("</s>");
    tokens.push_back("<pad>");

    const std::vector<int> ids = tokenizer.convert_tokens_to_ids(tokens);
    EXPECT_EQ(tokenizer.decode(ids), "die Katze schläft");
    // Kept special tokens are copied between the decoded runs.
    EXPECT_EQ(tokenizer.decode(ids, false), "die<unk> Katze schläft</s> <pad>");
}

TEST_F(TokenizerTest, SubwordPiecesJoinBackIntoTheText) {
    const std::vector<std::string> corpus = {
        "translation translations translated translating", "station stations nation nations",
        "relation relations", "transit transport transform", "the nation translated the station"};
    // A unigram model limited to 40 pieces cannot hold these words whole, so encoding has to split
    // them.
    testing::write_marian_tokenizer(folder_, corpus, corpus,
                                    {.type = testing::SentencePieceType::unigram, .vocab_size = 40});
    const MarianTokenizer tokenizer(folder_);
    const std::vector<int> ids = tokenizer.encode("the nations translated");
    EXPECT_GT(ids.size(), 4U) << "the words should be cut into several pieces";
    // The pieces must decode back to the exact input, with spaces restored at word starts only.
    EXPECT_EQ(tokenizer.decode(ids), "the nations translated");
}

TEST_F(TokenizerTest, MarianLengthComesFromConfigWithDefault512) {
    testing::write_marian_tokenizer(folder_, ENGLISH, GERMAN);
    EXPECT_EQ(MarianTokenizer(folder_).model_max_length(), 512);
    // Each tokenizer is built anew, because the length is read from tokenizer_config.json at
    // construction.
    write_file(folder_ / "tokenizer_config.json", R"({"model_max_length": 256})");
    EXPECT_EQ(MarianTokenizer(folder_).model_max_length(), 256);
}

TEST_F(TokenizerTest, MarianRefusesAFolderWithoutItsFiles) {
    testing::write_marian_tokenizer(folder_, ENGLISH, GERMAN);
    // Removals accumulate: the first pass lacks only vocab.json, and the last lacks all three
    // files. Each state must fail both has_files and the constructor.
    for (const char* file : {"vocab.json", "target.spm", "source.spm"}) {
        std::filesystem::remove(folder_ / file);
        EXPECT_FALSE(MarianTokenizer::has_files(folder_));
        EXPECT_THROW(MarianTokenizer{folder_}, TokenizerError) << file;
    }
}

TEST_F(TokenizerTest, BrokenFilesFailWithTheirName) {
    testing::write_marian_tokenizer(folder_, ENGLISH, GERMAN);
    struct Case {
        const char* file;
        const char* bytes;
        const char* message_part;
    };
    // Each case damages one file: a source model that is not a model, unterminated JSON, a
    // negative id, a vocabulary without "<unk>" (so the message names the token, not the file),
    // and a config that is not JSON.
    const Case cases[] = {
        {"source.spm", "not a model", "source.spm"},
        {"vocab.json", "{\"</s>\": 0", "vocab.json"},
        {"vocab.json", R"({"</s>": 0, "a": -1, "<unk>": 1})", "vocab.json"},
        {"vocab.json", R"({"</s>": 0})", "<unk>"},
        {"tokenizer_config.json", "[", "tokenizer_config.json"},
    };
    for (const Case& test : cases) {
        // Each case gets its own copy of the good folder, so a damaged file cannot carry over to
        // the next case.
        const std::filesystem::path case_folder = make_temp_folder("tokenizer-broken");
        std::filesystem::copy(
            folder_, case_folder,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        write_file(case_folder / test.file, test.bytes);
        try {
            MarianTokenizer tokenizer(case_folder);
            ADD_FAILURE() << test.file << " " << test.bytes;
        } catch (const TokenizerError& error) {
            EXPECT_NE(std::string(error.what()).find(test.message_part), std::string::npos) << error.what();
        }
        std::filesystem::remove_all(case_folder);
    }
}

// vocab.json files are read without a document in between; what comes out must be what the
// parsed document says, repeated tokens and shared ids included, and what it refuses fails.
TEST_F(TokenizerTest, VocabularyFilesReadAsTheParsedDocumentReadsThem) {
    const char* cases[] = {
        R"({"</s>":0,"<unk>":1,"a":2})",
        "{\n  \"</s>\": 0,\n  \"\xE2\x96\x81the\": 1,\n  \"\xF0\x9F\x98\x80\": 2\n}\n",
        R"({"a": 1, "a": 2, "b": 1})",  // the last id of a repeated token counts
        R"({"b": 3, "a": 3, "c": 4})",  // a shared id gives the greatest token
        R"({"\u00e9": 5, "\"q": 6, "\u00e9t": 7})",
        "\xEF\xBB\xBF{\"a\": 0}",
        R"({})",
        R"({"a": 2147483647})",
        R"({"a": 2147483648})",
        R"({"a": 1.0})",
        R"({"a": 01})",
        R"({"a": -1})",
        R"({"a": "1"})",
        R"({"a": {"b": 1}})",
        R"({"a": 1} x)",
        R"(["a"])",
        "{\"\xC0\x80\": 1}",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const auto path = folder_ / "vocab.json";
        write_file(path, text);
        std::optional<nlohmann::json> document;
        // nlohmann's parser is the reference. A parse error leaves document empty, which marks the
        // case as one that must throw.
        try {
            document = nlohmann::json::parse(std::string(text));
        } catch (const nlohmann::json::exception&) {
        }
        // Worked examples: 2147483647 equals INT32_MAX and passes; 2147483648 is one above it; 1.0
        // is not an integer; -1 is below zero. Any value that fails makes the whole file invalid.
        bool valid = document && document->is_object();
        // nlohmann's default object keeps its keys sorted, so items() visits them in key order and
        // each id ends up with its greatest token. For {"b": 3, "a": 3, "c": 4}, id 3 maps to "b".
        std::map<int64_t, std::string> tokens_by_id;
        if (valid) {
            for (const auto& [token, id] : document->items()) {
                valid = valid && id.is_number_integer() && id.get<int64_t>() >= 0 &&
                        id.get<int64_t>() <= INT32_MAX;
                if (valid) tokens_by_id[id.get<int64_t>()] = token;
            }
        }
        if (!valid) {
            EXPECT_THROW((void)TokenVocabulary::from_json_file(path), TokenizerError);
            continue;
        }
        const TokenVocabulary vocabulary = TokenVocabulary::from_json_file(path);
        // Repeated keys collapse in the parsed document, so the size counts distinct tokens.
        EXPECT_EQ(vocabulary.size(), document->size());
        for (const auto& [token, id] : document->items()) EXPECT_EQ(vocabulary.find(token), id.get<int>());
        for (const auto& [id, token] : tokens_by_id)
            EXPECT_EQ(vocabulary.token_of(static_cast<int>(id)), token);
        // Lookups that miss give nullopt instead of throwing.
        EXPECT_EQ(vocabulary.find("missing"), std::nullopt);
        EXPECT_EQ(vocabulary.token_of(99), std::nullopt);
    }
}

TEST(LanguageTag, OnlyALeadingTagWithoutWhiteSpaceIsSplitOff) {
    struct Case {
        const char* text;
        const char* tag;
        const char* rest;
    };
    // A tag counts only at position 0, with a non-empty name between ">>" and "<<" and no
    // whitespace. The rest keeps its leading space, and only the first tag is split off.
    const Case cases[] = {
        {">>de<< Hello", ">>de<<", " Hello"},
        {">>pt_BR<<Hi", ">>pt_BR<<", "Hi"},
        {">>de<< a >>fr<< b", ">>de<<", " a >>fr<< b"},
        {"Hello >>de<<", "", "Hello >>de<<"},
        {">><< x", "", ">><< x"},
        {">>de x", "", ">>de x"},
    };
    for (const Case& test : cases) {
        const auto [tag, rest] = detail::split_language_tag(test.text);
        EXPECT_EQ(tag, test.tag) << test.text;
        EXPECT_EQ(rest, test.rest) << test.text;
    }
}

TEST_F(TokenizerTest, M2M100PutsSourceLanguageTokenInFrontAndEndTokenBehind) {
    // The returned vocabulary gives the number of vocab.json entries that the language token ids
    // are counted from.
    const auto vocabulary = testing::write_m2m100_tokenizer(folder_, {"hello world", "hallo Welt"});
    M2M100Tokenizer tokenizer(folder_);
    // Without src_lang in the config, the source language is "en".
    EXPECT_EQ(tokenizer.source_language(), "en");

    tokenizer.set_source_language("de");
    const std::vector<int> ids = tokenizer.encode("hallo Welt");
    EXPECT_EQ(tokenizer.convert_ids_to_tokens(ids),
              (std::vector<std::string>{"__de__", word_piece("hallo"), word_piece("Welt"), "</s>"}));
    // Language tokens are numbered after vocab.json in the model's code order.
    const auto& codes = M2M100Tokenizer::LANGUAGE_CODES();
    const auto de_index = std::find(codes.begin(), codes.end(), "de") - codes.begin();
    // The language token's id is the vocabulary size plus the code's index in LANGUAGE_CODES.
    EXPECT_EQ(ids.front(), static_cast<int>(vocabulary.size() + de_index));
    EXPECT_EQ(codes.size(), 100U);
}

TEST_F(TokenizerTest, M2M100DecodingDropsLanguageAndSpecialTokens) {
    testing::write_m2m100_tokenizer(folder_, {"hello world", "hallo Welt"});
    const M2M100Tokenizer tokenizer(folder_);
    const std::vector<std::string> tokens = {
        "__de__", word_piece("hallo"), "<unk>", word_piece("Welt"), "</s>", "<pad>", "<s>"};
    // Decoding drops the language token, "<unk>", "</s>", "<pad>" and "<s>", leaving only the two
    // words.
    EXPECT_EQ(tokenizer.decode(tokenizer.convert_tokens_to_ids(tokens)), "hallo Welt");
}

TEST_F(TokenizerTest, M2M100LanguageTokensAndUnknownCodes) {
    testing::write_m2m100_tokenizer(folder_, {"hello world"}, {.extra_tokens = {"__fr__"}});
    M2M100Tokenizer tokenizer(folder_);
    EXPECT_EQ(tokenizer.language_token("fr"), "__fr__");
    // A language token that vocab.json lists keeps its id there.
    EXPECT_EQ(tokenizer.convert_tokens_to_ids({"__fr__"}), std::vector<int>{6});
    // An unknown code throws from both calls, and the failed set leaves the source language at
    // "en".
    EXPECT_THROW((void)tokenizer.language_token("xx"), TokenizerError);
    EXPECT_THROW(tokenizer.set_source_language("xx"), TokenizerError);
    EXPECT_EQ(tokenizer.source_language(), "en");

    // The configured source language is the first one; one the model lacks is passed over.
    write_file(folder_ / "tokenizer_config.json", R"({"src_lang": "fr"})");
    EXPECT_EQ(M2M100Tokenizer(folder_).source_language(), "fr");
    write_file(folder_ / "tokenizer_config.json", R"({"src_lang": "xx"})");
    EXPECT_EQ(M2M100Tokenizer(folder_).source_language(), "en");
}

TEST_F(TokenizerTest, M2M100LengthIsAWholeNumberFromConfigOrNothing) {
    testing::write_m2m100_tokenizer(folder_, {"hello world"});
    struct Case {
        const char* config;
        std::optional<std::int64_t> length;
    };
    // Only a JSON integer that fits std::int64_t gives a length. A number too large for it, a
    // float, a string or a missing key all give nullopt instead of an error.
    const Case cases[] = {
        {R"({"model_max_length": 1024})", 1024},
        {R"({"model_max_length": 1000000000000000019884624838656})", std::nullopt},
        {R"({"model_max_length": 1024.0})", std::nullopt},
        {R"({"model_max_length": "1024"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& test : cases) {
        // The config is rewritten before each case and a new tokenizer is built, because the value
        // is read at construction.
        write_file(folder_ / "tokenizer_config.json", test.config);
        EXPECT_EQ(M2M100Tokenizer(folder_).model_max_length(), test.length) << test.config;
    }
}

TEST_F(TokenizerTest, MarianTokenizerHasNoLanguageTokens) {
    testing::write_marian_tokenizer(folder_, ENGLISH, GERMAN);
    MarianTokenizer tokenizer(folder_);
    // Language calls on a Marian tokenizer throw instead of returning an empty token.
    EXPECT_THROW(tokenizer.set_source_language("de"), TokenizerError);
    EXPECT_THROW((void)tokenizer.language_token("de"), TokenizerError);
}

TEST_F(TokenizerTest, AutoTokenizerPicksTheFamilyOfTheFolder) {
    const std::filesystem::path marian = folder_ / "marian";
    const std::filesystem::path m2m100 = folder_ / "m2m100";
    testing::write_marian_tokenizer(marian, ENGLISH, GERMAN);
    testing::write_m2m100_tokenizer(m2m100, ENGLISH);
    EXPECT_EQ(load_auto_tokenizer(marian)->family(), "marian");
    EXPECT_EQ(load_auto_tokenizer(m2m100)->family(), "m2m100");

    // Without a named class the files decide.
    std::filesystem::remove(marian / "tokenizer_config.json");
    std::filesystem::remove(m2m100 / "tokenizer_config.json");
    EXPECT_EQ(load_auto_tokenizer(marian)->family(), "marian");
    EXPECT_EQ(load_auto_tokenizer(m2m100)->family(), "m2m100");

    // A named class wins over the files and fails with its own message when they are missing.
    write_file(marian / "tokenizer_config.json", R"({"tokenizer_class": "M2M100Tokenizer"})");
    // The Marian folder lacks M2M100's files, so honouring the named class makes loading throw.
    EXPECT_THROW(load_auto_tokenizer(marian), TokenizerError);
}

TEST_F(TokenizerTest, AutoTokenizerRefusesAFolderWithoutTokenizerFiles) {
    write_file(folder_ / "config.json", "{}");
    try {
        // The folder holds only config.json, so neither family's files are there and loading must
        // throw with the message checked below.
        load_auto_tokenizer(folder_);
        FAIL();
    } catch (const TokenizerError& error) {
        EXPECT_NE(std::string(error.what()).find("No tokenizer files found"), std::string::npos);
    }
}

}  // namespace
}  // namespace tolvane::platform::tokenizer
