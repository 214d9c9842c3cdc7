/*
 * Chooses and builds the tokenizer for a model folder: the class named in its config wins,
 * otherwise the files present decide, Marian's checked before M2M100's.
 */
#include "platform/tokenizer/auto_tokenizer.h"

#include "platform/tokenizer/m2m100_tokenizer.h"
#include "platform/tokenizer/marian_tokenizer.h"

namespace tolvane::platform::tokenizer {

std::unique_ptr<Tokenizer> load_auto_tokenizer(const std::filesystem::path& folder) {
    const TokenizerConfig config = TokenizerConfig::from_folder(folder);
    if (config.tokenizer_class == "MarianTokenizer") return std::make_unique<MarianTokenizer>(folder);
    if (config.tokenizer_class == "M2M100Tokenizer") return std::make_unique<M2M100Tokenizer>(folder);
    // An unknown or absent class name falls through to these checks; a folder holding both sets of
    // files gets Marian.
    if (MarianTokenizer::has_files(folder)) return std::make_unique<MarianTokenizer>(folder);
    if (M2M100Tokenizer::has_files(folder)) return std::make_unique<M2M100Tokenizer>(folder);
    throw TokenizerError("No tokenizer files found in " + folder.string() +
                         "; a Marian model needs source.spm, target.spm and vocab.json, an M2M100 model "
                         "sentencepiece.bpe.model and vocab.json.");
}

}  // namespace tolvane::platform::tokenizer
