#pragma once
// A hand-built Transformer whose translation is known in advance: decoder step t emits the image
// of the source token at position t under a word mapping, so the source "a b </s>" becomes
// "map(a) map(b) </s>". Used wherever a test needs a real model folder with predictable output.
//
// How it works: the model depth holds one dimension per vocabulary token and one per position.
// Position rows are one-hot in the position dimensions; cross-attention queries and keys read
// only those dimensions, scaled so that step t attends to source position t; values and the
// output projection carry the token dimensions; the decoder embeddings, tied to the projection,
// give each target token the dimensions of the source tokens that map to it. All other sublayers
// are zero, so residuals and layer norms pass the signal through. Tokens without a mapping
// (specials, language tokens, target words) map to themselves.
//
// Typical use (Marian family, whose sources end with "</s>"):
//   WordMappingModel m = write_word_mapping_model(folder, {.mapping = {{"hello", "hallo"}}});
//   Translator t(folder.string());   // translate_batch({{"hello", "</s>"}}) gives {"hallo"}
// M2M100 family: sources are {"__en__", words..., "</s>"}, the target prefix {"__de__"}.
//
// The folder holds model.bin, config.json (the Hugging Face converters' keys: decoder start "</s>",
// no end token added to sources) and shared_vocabulary.json; tokenizer files are the caller's. The
// position table has max_positions rows, so a decoding whose hypotheses may not end (a minimum
// length, another end token) needs max_decoding_length <= max_positions.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/ct2_model_writer.h"

namespace tolvane::testing {

struct WordMappingSettings {
    ModelFamily family = ModelFamily::MARIAN;
    std::vector<std::pair<std::string, std::string>> mapping;  // source token -> target token
    // More vocabulary entries that map to themselves. M2M100 models always get "__en__",
    // "__de__" and "__fr__" as well.
    std::vector<std::string> extra_tokens;
    int64_t max_positions = 32;  // the longest source and the most decoding steps
};

struct WordMappingModel {
    TestModel model;                           // weights, attributes, config, vocabulary
    std::vector<std::string> vocabulary;       // the shared vocabulary, id order
    std::vector<std::string> language_tokens;  // M2M100: "__en__", "__de__", "__fr__"; Marian: none
    std::string eos_token = "</s>";
    std::string unk_token = "<unk>";
    std::map<std::string, std::string> mapping;  // every vocabulary token to its image

    // The image of one token ("<unk>" for a token outside the vocabulary).
    [[nodiscard]] std::string map(const std::string& token) const;
    // What greedy or beam decoding returns (end token removed) for the full source token list as the
    // model reads it (specials included) and a target prefix: the prefix, then the image of each
    // source token from position |prefix| up to the first "</s>".
    [[nodiscard]] std::vector<std::string> expected_output(const std::vector<std::string>& source,
                                                           const std::vector<std::string>& prefix = {}) const;
};

WordMappingModel word_mapping_model(const WordMappingSettings& settings);
// word_mapping_model, written into the folder with the given options (int8 weights, version...).
WordMappingModel write_word_mapping_model(const std::filesystem::path& folder,
                                          const WordMappingSettings& settings,
                                          const ModelFolderOptions& options = {});

}  // namespace tolvane::testing
