/*
 * Builds test translation model folders from word pairs: tokenizer files from the word lists, plus
 * a word-mapping CTranslate2 model built from the same pairs. translation() reproduces in plain
 * code what that model outputs, so tests can know every result in advance. The Marian writer
 * passes separate source and target lists, while the M2M100 writer passes one combined corpus. The
 * two word tables are function-local statics built on first use and shared by every caller.
 */
#include "support/model_folders.h"

#include <sstream>

#include "support/ct2_model_writer.h"
#include "support/sentencepiece_training.h"
#include "support/tokenizer_folders.h"
#include "support/word_mapping_model.h"

namespace tolvane::testing {
namespace {

std::vector<std::string> source_words(const WordPairs& words) {
    std::vector<std::string> list;
    for (const auto& [source, target] : words) list.push_back(source);
    return list;
}

std::vector<std::string> target_words(const WordPairs& words) {
    std::vector<std::string> list;
    for (const auto& [source, target] : words) list.push_back(target);
    return list;
}

void write_mapping_model(const std::filesystem::path& folder, ModelFamily family, const WordPairs& words,
                         const WordModelOptions& options) {
    WordMappingSettings spec;
    spec.family = family;
    spec.max_positions = options.max_positions;
    for (const auto& [source, target] : words)
        spec.mapping.emplace_back(word_piece(source), word_piece(target));
    WordMappingModel model = word_mapping_model(spec);
    // Set after word_mapping_model has built the model, so that the flag is written into
    // config.json.
    model.model.config["add_source_eos"] = options.runtime_adds_end_token;
    write_model_folder(folder, model.model);
}

TokenizerFileOptions tokenizer_options(const WordModelOptions& options) {
    TokenizerFileOptions files;
    files.model_max_length = options.model_max_length;
    return files;
}

}  // namespace

const WordPairs& EN_DE_WORDS() {
    static const WordPairs words = {
        {"the", "die"},    {"cat", "Katze"},     {"sleeps", "schläft"}, {"dog", "Hund"},
        {"runs", "läuft"}, {"hello", "hallo"},   {"world", "Welt"},     {"house", "Haus"},
        {"is", "ist"},     {"small", "klein"},   {"green", "grün"},     {"tree", "Baum"},
        {"and", "und"},    {"garden", "Garten"},
    };
    return words;
}

const WordPairs& DE_FR_WORDS() {
    static const WordPairs words = {
        {"die", "le"},      {"Katze", "chat"}, {"schläft", "dort"}, {"Hund", "chien"},    {"läuft", "court"},
        {"hallo", "salut"}, {"Welt", "monde"}, {"Haus", "maison"},  {"ist", "est"},       {"klein", "petite"},
        {"grün", "vert"},   {"Baum", "arbre"}, {"und", "et"},       {"Garten", "jardin"},
    };
    return words;
}

std::string WordModelFolder::translation(std::string_view sentence) const {
    std::istringstream stream{std::string(sentence)};
    std::string result;
    // Splits on any whitespace. For each word the first pair with an equal source wins, so a later
    // pair with a duplicate source is never used. Example with EN_DE_WORDS: "the cat flies" gives
    // "die Katze", because "flies" has no pair and is dropped.
    for (std::string word; stream >> word;) {
        for (const auto& [source, target] : words) {
            if (source != word) continue;
            // A space goes only between translated words, so an input with no known words gives an
            // empty string.
            if (!result.empty()) result += ' ';
            result += target;
            break;
        }
    }
    return result;
}

WordModelFolder write_marian_word_model(const std::filesystem::path& folder, const WordPairs& words,
                                        const WordModelOptions& options) {
    write_marian_tokenizer(folder, source_words(words), target_words(words), tokenizer_options(options));
    write_mapping_model(folder, ModelFamily::MARIAN, words, options);
    return {folder, words};
}

WordModelFolder write_m2m100_word_model(const std::filesystem::path& folder, const WordPairs& words,
                                        const WordModelOptions& options) {
    std::vector<std::string> corpus = source_words(words);
    const std::vector<std::string> targets = target_words(words);
    // Target words follow the source words, forming one corpus for the single M2M100 tokenizer.
    corpus.insert(corpus.end(), targets.begin(), targets.end());
    write_m2m100_tokenizer(folder, corpus, tokenizer_options(options));
    write_mapping_model(folder, ModelFamily::M2M100, words, options);
    return {folder, words};
}

}  // namespace tolvane::testing
