#pragma once
// The tokenizer files of a Marian or an M2M100 model folder, written by the tests: SentencePiece
// models trained on the given sentences, a vocab.json that lists their pieces, and a
// tokenizer_config.json.
//
// Usage:
//     const auto vocab = tolvane::testing::write_marian_tokenizer(folder, {"the cat"}, {"die Katze"});
//     vocab;   // vocab.json in id order: "</s>", "<unk>", the pieces of both sides, "<pad>" last
//
// The vocabulary is returned so that a model can be built on exactly these tokens (see
// model_folders.h for complete model folders).
//
// Threads: plain functions; each call writes only into its own folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/sentencepiece_training.h"

namespace tolvane::testing {

struct TokenizerFileOptions {
    SentencePieceType type = SentencePieceType::word;
    int vocab_size = 0;  // for unigram models
    // Written as tokenizer_config.json's model_max_length when set; left out otherwise.
    std::optional<std::int64_t> model_max_length;
    // More vocab.json entries after the pieces (">>de<<" tags and the like).
    std::vector<std::string> extra_tokens;
};

// source.spm, target.spm, vocab.json and tokenizer_config.json. Returns vocab.json's tokens by id.
std::vector<std::string> write_marian_tokenizer(const std::filesystem::path& folder,
                                                const std::vector<std::string>& source_sentences,
                                                const std::vector<std::string>& target_sentences,
                                                const TokenizerFileOptions& options = {});

// sentencepiece.bpe.model (trained on the sentences of every language), vocab.json and
// tokenizer_config.json. Returns vocab.json's tokens by id: "<s>", "<pad>", "</s>", "<unk>", pieces.
std::vector<std::string> write_m2m100_tokenizer(const std::filesystem::path& folder,
                                                const std::vector<std::string>& sentences,
                                                const TokenizerFileOptions& options = {});

// The model vocabulary that belongs to an M2M100 vocab.json: its tokens, the hundred "__xx__"
// language tokens and the eight "madeupword" fillers, as a converted M2M100 model lists them.
std::vector<std::string> m2m100_model_vocabulary(const std::vector<std::string>& tokenizer_vocabulary);

// The model vocabulary that belongs to a Marian vocab.json: its tokens without the last "<pad>".
std::vector<std::string> marian_model_vocabulary(const std::vector<std::string>& tokenizer_vocabulary);

}  // namespace tolvane::testing
