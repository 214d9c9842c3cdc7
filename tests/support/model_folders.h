#pragma once
// Complete translation model folders for tests: the tokenizer files of a Marian or an M2M100 model
// (SentencePiece models trained on the words, vocab.json, tokenizer_config.json) and a hand-built
// CTranslate2 model that translates word by word, so that every translation is known in advance.
//
// Usage:
//     const auto model = tolvane::testing::write_marian_word_model(folder, tolvane::testing::EN_DE_WORDS());
//     request.model_path = model.path.string();                 // family "marian"
//     model.translation("the cat sleeps");                      // "die Katze schläft"
//
//     const auto m2m = tolvane::testing::write_m2m100_word_model(folder2, tolvane::testing::EN_DE_WORDS());
//     // family "m2m100"; any of the languages "en", "de", "fr" may be the target: the words are
//     // mapped the same way, and the language token is never part of the output.
//
// Each word of the corpus is one SentencePiece piece, and the model maps the piece of each source
// word to the piece of its target word. A word outside the list becomes the unknown token, which
// decoding drops. Texts should be lower-case words separated by single spaces, without punctuation
// unless a word of the list carries it.
//
// Length: a text of up to max_positions - 1 words is one slice and translates exactly. A longer one
// is cut into slices; only the last holds the end token, and this model (unlike a trained one)
// rambles past the end of a slice without it. For long texts set runtime_adds_end_token, so that
// the runtime ends every slice, and max_positions above the slice length you need (512 as OPUS-MT).
//
// Threads: plain functions; each call writes only into its own folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::testing {

// Source word to target word.
using WordPairs = std::vector<std::pair<std::string, std::string>>;

// English to German: "the cat sleeps" -> "die Katze schläft", "hello world" -> "hallo Welt".
const WordPairs& EN_DE_WORDS();
// German to French, for pivot plans through German: "die Katze schläft" -> "le chat dort".
const WordPairs& DE_FR_WORDS();

struct WordModelOptions {
    // config.json's add_source_eos: the runtime appends the end token itself, as in models
    // converted from Marian's own files.
    bool runtime_adds_end_token = false;
    // Rows of the position tables: the longest source slice and the most decoding steps.
    std::int64_t max_positions = 64;
    // tokenizer_config.json's model_max_length; left out when unset.
    std::optional<std::int64_t> model_max_length;
};

struct WordModelFolder {
    std::filesystem::path path;
    WordPairs words;

    // What the folder's model makes of a sentence: each known word translated, unknown ones dropped,
    // joined by single spaces.
    [[nodiscard]] std::string translation(std::string_view sentence) const;
};

WordModelFolder write_marian_word_model(const std::filesystem::path& folder, const WordPairs& words,
                                        const WordModelOptions& options = {});
WordModelFolder write_m2m100_word_model(const std::filesystem::path& folder, const WordPairs& words,
                                        const WordModelOptions& options = {});

}  // namespace tolvane::testing
