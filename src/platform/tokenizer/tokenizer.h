#pragma once
// The tokenizer of a translation model folder: text to the token ids the model was trained on, with
// the model's special tokens, and ids back to text. Only local files are read; nothing is fetched.
//
// Ownership and threads: a tokenizer owns its SentencePiece models and vocabularies. Encoding and
// decoding are const and may run on several threads at once; set_source_language changes the
// tokenizer and must not race with encoding.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inference/token_table.h"

namespace tolvane::platform::tokenizer {

// Every failure of the tokenizer layer: missing or unreadable files, a vocabulary without the
// tokens a family needs, a language code the model does not know.
class TokenizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the path names an existing regular file; never throws.
bool is_local_file(const std::filesystem::path& path) noexcept;

// Token strings and their ids, as a vocab.json file lists them. The tokens stay in the mapped
// file, which every load of the same file shares.
class TokenVocabulary {
public:
    TokenVocabulary() = default;
    // Reads a JSON object from token to non-negative whole id that lists every required token. As
    // in any JSON object, a repeated token counts with its last id; when several tokens share an
    // id, token_of gives the greatest of them in byte order.
    static TokenVocabulary from_json_file(const std::filesystem::path& path,
                                          std::initializer_list<const char*> required_tokens = {});

    [[nodiscard]] std::optional<int> find(std::string_view token) const;
    [[nodiscard]] bool contains(std::string_view token) const { return find(token).has_value(); }
    // The token of the id, or nullopt when no token has that id.
    [[nodiscard]] std::optional<std::string> token_of(int id) const;
    // The number of entries.
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

private:
    // `ids[i]` is the id of token i of the table (which is built here).
    TokenVocabulary(std::shared_ptr<const inference::FileBytes> file,
                    std::vector<inference::TokenSpan> tokens, std::string own_bytes,
                    std::vector<int32_t> ids);

    // The id of each token; -1 for a repeated token, whose last id its first occurrence holds.
    std::vector<int32_t> ids_;
    inference::TokenTable table_;
    // One token index per id, sorted by id.
    std::vector<uint32_t> by_id_;
    std::size_t size_ = 0;
};

// The settings of tokenizer_config.json that the tokenizers use.
struct TokenizerConfig {
    // "model_max_length" when it is a whole number; nullopt when absent or of another kind.
    std::optional<std::int64_t> model_max_length;
    std::optional<std::string> tokenizer_class;
    std::optional<std::string> source_language;  // "src_lang"

    // The folder's tokenizer_config.json; all defaults when the file is absent.
    static TokenizerConfig from_folder(const std::filesystem::path& folder);
};

class Tokenizer {
public:
    virtual ~Tokenizer() = default;

    // "marian" or "m2m100": which tokenizer this is.
    [[nodiscard]] virtual std::string_view family() const noexcept = 0;

    // The ids of the text with the model's special tokens in place.
    [[nodiscard]] virtual std::vector<int> encode(std::string_view text) const = 0;
    // The text of the ids, trimmed. Special tokens are dropped when skip_special_tokens is set and
    // copied through as they are otherwise.
    [[nodiscard]] virtual std::string decode(const std::vector<int>& ids,
                                             bool skip_special_tokens = true) const = 0;

    // Ids without a token come out as the unknown token; tokens outside the vocabulary as its id.
    [[nodiscard]] virtual std::vector<std::string> convert_ids_to_tokens(
        const std::vector<int>& ids) const = 0;
    [[nodiscard]] virtual std::vector<int> convert_tokens_to_ids(
        const std::vector<std::string>& tokens) const = 0;

    // The longest input the model takes, in tokens, as its tokenizer files state it.
    [[nodiscard]] virtual std::optional<std::int64_t> model_max_length() const = 0;

    // The language of the texts to encode next, for tokenizers that mark it; others refuse.
    virtual void set_source_language(std::string_view code);
    // The token that names a language, for tokenizers that have such tokens; others refuse.
    [[nodiscard]] virtual std::string language_token(std::string_view code) const;
};

}  // namespace tolvane::platform::tokenizer
