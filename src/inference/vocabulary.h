#pragma once
// The token list of one side of a model: ids are positions in the vocabulary file. Immutable once
// loaded, so any number of threads may look tokens up. The tokens stay in the mapped file, which
// every load of the model shares (token_table.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/token_table.h"

namespace tolvane::inference {

class ModelReader;

class Vocabulary {
public:
    // A duplicated token keeps its first id; a missing unk_token is appended with the next id.
    Vocabulary(const std::vector<std::string>& tokens, const std::string& unk_token);

    // Reads `<base>.json` (an array of strings), else `<base>.txt` (one token per line).
    // Returns nullopt when neither file exists; throws InferenceError when one is malformed.
    static std::optional<Vocabulary> load(const ModelReader& reader, const std::string& base,
                                          const std::string& unk_token);

    [[nodiscard]] std::size_t size() const noexcept { return table_.size(); }
    // The number of tokens that the file itself listed (the appended unknown token excluded).
    [[nodiscard]] std::size_t file_size() const noexcept { return file_size_; }
    // Valid as long as the vocabulary.
    [[nodiscard]] std::string_view to_token(int32_t id) const;
    // The id of the token, or the unknown token's id.
    [[nodiscard]] int32_t to_id(std::string_view token) const;
    [[nodiscard]] bool contains(std::string_view token) const { return table_.find(token).has_value(); }
    [[nodiscard]] int32_t unk_id() const noexcept { return unk_id_; }
    // Every token in id order, copied (for tests and tools).
    [[nodiscard]] std::vector<std::string> tokens() const;

private:
    Vocabulary(TokenTable table, const std::string& unk_token);

    TokenTable table_;
    std::size_t file_size_ = 0;
    int32_t unk_id_ = 0;
};

// The lines of an old vocabulary file as spans of `text`: one token per line, "\r" removed only
// when every line ends with it.
std::vector<TokenSpan> split_vocabulary_lines(std::string_view text);

}  // namespace tolvane::inference
