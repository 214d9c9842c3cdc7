#pragma once
// One SentencePiece model file (source.spm, target.spm, sentencepiece.bpe.model): text to pieces
// and pieces back to text. The model's own normalisation rule applies on encoding.
//
// Ownership and threads: owns its processor; both operations are const and thread-safe.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sentencepiece {
class SentencePieceProcessor;
}

namespace tolvane::platform::tokenizer {

class SentencePieceModel {
public:
    // Throws TokenizerError naming the file when it is missing or not a SentencePiece model.
    explicit SentencePieceModel(const std::filesystem::path& path);
    ~SentencePieceModel();
    SentencePieceModel(SentencePieceModel&&) noexcept;
    SentencePieceModel& operator=(SentencePieceModel&&) noexcept;

    [[nodiscard]] std::vector<std::string> encode_pieces(std::string_view text) const;
    [[nodiscard]] std::string decode_pieces(const std::vector<std::string>& pieces) const;

private:
    std::unique_ptr<sentencepiece::SentencePieceProcessor> processor_;
};

// The text of decoded tokens: runs of ordinary pieces go through the model, and each token that
// is_special accepts is copied between them as it is. Trimmed of white space at both ends.
std::string join_pieces_and_specials(const SentencePieceModel& model, const std::vector<std::string>& tokens,
                                     const std::function<bool(const std::string&)>& is_special);

}  // namespace tolvane::platform::tokenizer
