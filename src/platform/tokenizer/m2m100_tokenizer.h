#pragma once
// The tokenizer of an M2M100 model folder: sentencepiece.bpe.model for the pieces, vocab.json for
// their ids, and one "__xx__" token per language. A text is encoded as the source-language token,
// its pieces and "</s>"; the target language is named by its token in front of the output.
//
// Ownership and threads: see tokenizer.h; set_source_language changes which token encode puts in
// front, so it must not run while another thread encodes.

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/tokenizer/sentencepiece_model.h"
#include "platform/tokenizer/tokenizer.h"

namespace tolvane::platform::tokenizer {

class M2M100Tokenizer final : public Tokenizer {
public:
    static constexpr const char* BOS_TOKEN = "<s>";
    static constexpr const char* EOS_TOKEN = "</s>";
    static constexpr const char* UNK_TOKEN = "<unk>";
    static constexpr const char* PAD_TOKEN = "<pad>";
    static constexpr const char* DEFAULT_SOURCE_LANGUAGE = "en";

    // The model's language codes in the order that numbers their tokens after the vocabulary.
    static const std::vector<std::string>& LANGUAGE_CODES();

    // Throws TokenizerError when a file is missing or unreadable or vocab.json lacks "</s>" or "<unk>".
    explicit M2M100Tokenizer(const std::filesystem::path& folder);

    // True when the folder holds the two files an M2M100 tokenizer needs.
    static bool has_files(const std::filesystem::path& folder);
    // "__" + code + "__".
    static std::string language_token_of(std::string_view code);

    [[nodiscard]] std::string_view family() const noexcept override { return "m2m100"; }
    [[nodiscard]] std::vector<int> encode(std::string_view text) const override;
    [[nodiscard]] std::string decode(const std::vector<int>& ids,
                                     bool skip_special_tokens = true) const override;
    [[nodiscard]] std::vector<std::string> convert_ids_to_tokens(const std::vector<int>& ids) const override;
    [[nodiscard]] std::vector<int> convert_tokens_to_ids(
        const std::vector<std::string>& tokens) const override;
    [[nodiscard]] std::optional<std::int64_t> model_max_length() const override;

    // Throws TokenizerError for a code outside LANGUAGE_CODES.
    void set_source_language(std::string_view code) override;
    [[nodiscard]] std::string language_token(std::string_view code) const override;
    [[nodiscard]] const std::string& source_language() const noexcept { return source_language_; }

private:
    [[nodiscard]] bool is_special(const std::string& token) const;
    [[nodiscard]] int id_of(std::string_view token) const;
    void require_language(std::string_view code) const;

    TokenizerConfig config_;
    SentencePieceModel model_;
    TokenVocabulary vocabulary_;
    // Language token to id, and back: vocab.json's id where it lists the token, else one after it.
    std::unordered_map<std::string, int> language_ids_;
    std::unordered_map<int, std::string> language_tokens_;
    std::string source_language_ = DEFAULT_SOURCE_LANGUAGE;
};

}  // namespace tolvane::platform::tokenizer
