#pragma once
// SentencePiece models trained by the tests on small corpora, so that no tokenizer file has to be
// shipped or downloaded.
//
// Usage:
//     auto model = tolvane::testing::train_sentencepiece({"the cat sleeps", "the dog runs"});
//     tolvane::testing::write_file(folder / "source.spm", model.serialized);
//     model.pieces;   // "▁the", "▁cat", ... : with the word type every word is one piece
//
// A word model turns each white-space separated word of the corpus into the one piece "▁" + word,
// which makes the pieces, and so the ids a translation model sees, predictable. A unigram model
// cuts words into sub-word pieces, for tests of joining pieces back into words.
//
// Threads: training is serialised inside (the trainer library keeps global state); the results are
// plain values.

#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

enum class SentencePieceType { word, unigram };

struct TrainedSentencePiece {
    std::string serialized;           // the model file's bytes
    std::vector<std::string> pieces;  // the model's ordinary pieces in id order (no <unk>, <s>, </s>)
};

// The SentencePiece word marker.
inline constexpr std::string_view WORD_MARK = "\xE2\x96\x81";  // U+2581

// "▁" + word: the piece a word model gives the word.
std::string word_piece(std::string_view word);

// Trains a model of the type on the sentences. For a unigram model, vocab_size is a wish the trainer
// may lower on a small corpus; a word model always takes every word.
TrainedSentencePiece train_sentencepiece(const std::vector<std::string>& sentences,
                                         SentencePieceType type = SentencePieceType::word,
                                         int vocab_size = 0);

}  // namespace tolvane::testing
