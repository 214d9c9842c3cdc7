/*
 * Writes the tokenizer files of Marian and M2M100 test model folders. Each writer trains
 * SentencePiece models on the given sentences and saves their serialized bytes, then builds a
 * vocab.json whose id order is the family's special tokens, the trained pieces in first-seen order
 * and any extra tokens. It finishes with a tokenizer_config.json naming the tokenizer class, and
 * returns the vocabulary so that the two model_vocabulary helpers can derive the matching model
 * vocabulary.
 */
#include "support/tokenizer_folders.h"

#include <nlohmann/json.hpp>
#include <set>

#include "platform/tokenizer/m2m100_tokenizer.h"
#include "support/data_dir.h"

namespace tolvane::testing {
namespace {

using platform::tokenizer::M2M100Tokenizer;

// Appends each token not yet listed, keeping the first position of a repeated one.
void append_new(std::vector<std::string>& vocabulary, const std::vector<std::string>& tokens) {
    // The set starts with the entries already listed, so a piece equal to a special is skipped.
    // For example, {"</s>", "<unk>"} with tokens {"a", "</s>", "a", "b"} gains only "a" and "b".
    std::set<std::string> seen(vocabulary.begin(), vocabulary.end());
    for (const std::string& token : tokens) {
        if (seen.insert(token).second) vocabulary.push_back(token);
    }
}

void write_vocab_json(const std::filesystem::path& path, const std::vector<std::string>& vocabulary) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the file lists tokens by ascending id, and each id is
    // the token's index in the vector.
    for (std::size_t id = 0; id < vocabulary.size(); ++id) json[vocabulary[id]] = id;
    write_file(path, json.dump(2));
}

void write_tokenizer_config(const std::filesystem::path& folder, const char* tokenizer_class,
                            const TokenizerFileOptions& options) {
    nlohmann::ordered_json json = {{"tokenizer_class", tokenizer_class}};
    // An unset option leaves the key out of the file rather than writing null.
    if (options.model_max_length) json["model_max_length"] = *options.model_max_length;
    write_file(folder / "tokenizer_config.json", json.dump(2));
}

// Both sides of a Marian folder and the single M2M100 model are trained with the same type and
// vocab_size from the options.
TrainedSentencePiece train(const std::vector<std::string>& sentences, const TokenizerFileOptions& options) {
    return train_sentencepiece(sentences, options.type, options.vocab_size);
}

}  // namespace

std::vector<std::string> write_marian_tokenizer(const std::filesystem::path& folder,
                                                const std::vector<std::string>& source_sentences,
                                                const std::vector<std::string>& target_sentences,
                                                const TokenizerFileOptions& options) {
    std::filesystem::create_directories(folder);
    const TrainedSentencePiece source = train(source_sentences, options);
    const TrainedSentencePiece target = train(target_sentences, options);
    write_file(folder / "source.spm", source.serialized);
    write_file(folder / "target.spm", target.serialized);

    // Marian ids start "</s>" = 0 and "<unk>" = 1. Source pieces come next, then target pieces not
    // already present, so a piece shared by both sides gets one id.
    std::vector<std::string> vocabulary{"</s>", "<unk>"};
    append_new(vocabulary, source.pieces);
    append_new(vocabulary, target.pieces);
    append_new(vocabulary, options.extra_tokens);
    // "<pad>" is appended without the duplicate check, so it always takes the last id.
    vocabulary.push_back("<pad>");
    write_vocab_json(folder / "vocab.json", vocabulary);
    write_tokenizer_config(folder, "MarianTokenizer", options);
    return vocabulary;
}

std::vector<std::string> write_m2m100_tokenizer(const std::filesystem::path& folder,
                                                const std::vector<std::string>& sentences,
                                                const TokenizerFileOptions& options) {
    std::filesystem::create_directories(folder);
    const TrainedSentencePiece model = train(sentences, options);
    write_file(folder / "sentencepiece.bpe.model", model.serialized);

    // M2M100 specials take ids 0 to 3 in this order, ahead of the pieces.
    std::vector<std::string> vocabulary{"<s>", "<pad>", "</s>", "<unk>"};
    append_new(vocabulary, model.pieces);
    append_new(vocabulary, options.extra_tokens);
    write_vocab_json(folder / "vocab.json", vocabulary);
    write_tokenizer_config(folder, "M2M100Tokenizer", options);
    return vocabulary;
}

std::vector<std::string> m2m100_model_vocabulary(const std::vector<std::string>& tokenizer_vocabulary) {
    std::vector<std::string> vocabulary = tokenizer_vocabulary;
    // Language tokens follow the tokenizer entries, so their ids start at
    // tokenizer_vocabulary.size(). The eight fillers, "madeupword0" to "madeupword7", come after
    // them.
    for (const std::string& code : M2M100Tokenizer::LANGUAGE_CODES()) {
        vocabulary.push_back(M2M100Tokenizer::language_token_of(code));
    }
    for (int filler = 0; filler < 8; ++filler) vocabulary.push_back("madeupword" + std::to_string(filler));
    return vocabulary;
}

std::vector<std::string> marian_model_vocabulary(const std::vector<std::string>& tokenizer_vocabulary) {
    std::vector<std::string> vocabulary = tokenizer_vocabulary;
    // Only a trailing "<pad>" is dropped; an empty vocabulary or one ending in another token is
    // returned unchanged.
    if (!vocabulary.empty() && vocabulary.back() == "<pad>") vocabulary.pop_back();
    return vocabulary;
}

}  // namespace tolvane::testing
