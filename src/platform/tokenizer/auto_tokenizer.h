#pragma once
// The generic tokenizer loader: picks the tokenizer a model folder was made for. The class that
// tokenizer_config.json names wins; without one, the tokenizer files present decide (Marian's
// source.spm, target.spm and vocab.json, else M2M100's sentencepiece.bpe.model and vocab.json).
//
// Ownership and threads: the caller owns the tokenizer returned; see tokenizer.h.

#include <filesystem>
#include <memory>

#include "platform/tokenizer/tokenizer.h"

namespace tolvane::platform::tokenizer {

// Throws TokenizerError when the folder holds no tokenizer this layer knows, or when the chosen
// tokenizer cannot be loaded (with that tokenizer's own message).
std::unique_ptr<Tokenizer> load_auto_tokenizer(const std::filesystem::path& folder);

}  // namespace tolvane::platform::tokenizer
