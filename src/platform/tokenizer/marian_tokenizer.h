#pragma once
// The tokenizer of an OPUS-MT (Marian) model folder: source.spm encodes, target.spm decodes, and
// vocab.json gives the ids of both sides. Encoding keeps a leading ">>xxx<<" target-language tag as one token
// and appends "</s>".
//
// Ownership and threads: see tokenizer.h; a Marian tokenizer never changes after loading.

#include <filesystem>

#include "platform/tokenizer/sentencepiece_model.h"
#include "platform/tokenizer/tokenizer.h"

namespace tolvane::platform::tokenizer {

class MarianTokenizer final : public Tokenizer {
public:
    static constexpr const char* EOS_TOKEN = "</s>";
    static constexpr const char* UNK_TOKEN = "<unk>";
    static constexpr const char* PAD_TOKEN = "<pad>";
    // The length a Marian tokenizer states when its configuration names none.
    static constexpr std::int64_t DEFAULT_MODEL_MAX_LENGTH = 512;

    // Throws TokenizerError when a file is missing or unreadable or vocab.json lacks "</s>" or "<unk>".
    explicit MarianTokenizer(const std::filesystem::path& folder);

    // True when the folder holds the three files a Marian tokenizer needs.
    static bool has_files(const std::filesystem::path& folder);

    [[nodiscard]] std::string_view family() const noexcept override { return "marian"; }
    [[nodiscard]] std::vector<int> encode(std::string_view text) const override;
    [[nodiscard]] std::string decode(const std::vector<int>& ids,
                                     bool skip_special_tokens = true) const override;
    [[nodiscard]] std::vector<std::string> convert_ids_to_tokens(const std::vector<int>& ids) const override;
    [[nodiscard]] std::vector<int> convert_tokens_to_ids(
        const std::vector<std::string>& tokens) const override;
    [[nodiscard]] std::optional<std::int64_t> model_max_length() const override;

private:
    [[nodiscard]] bool is_special(const std::string& token) const;
    [[nodiscard]] int id_of(std::string_view token) const;

    TokenizerConfig config_;
    SentencePieceModel source_model_;
    SentencePieceModel target_model_;
    TokenVocabulary vocabulary_;
};

namespace detail {
// The leading ">>xxx<<" tag of a text and the text after it; an empty tag when there is none.
// The tag ends at the first "<<" and holds at least one character and no white space.
std::pair<std::string_view, std::string_view> split_language_tag(std::string_view text);
}  // namespace detail

}  // namespace tolvane::platform::tokenizer
