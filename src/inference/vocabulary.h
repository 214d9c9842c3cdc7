#pragma once
// The token list of one side of a model: ids are positions in the vocabulary file. Immutable once
// loaded, so any number of threads may look tokens up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::inference {

class ModelReader;

class Vocabulary {
public:
    // A duplicated token keeps its first id; a missing unk_token is appended with the next id.
    Vocabulary(std::vector<std::string> tokens, const std::string& unk_token);

    // Reads `<base>.json` (an array of strings), else `<base>.txt` (one token per line).
    // Returns nullopt when neither file exists; throws InferenceError when one is malformed.
    static std::optional<Vocabulary> load(const ModelReader& reader, const std::string& base,
                                          const std::string& unk_token);

    [[nodiscard]] std::size_t size() const noexcept { return tokens_.size(); }
    // The number of tokens that the file itself listed (the appended unknown token excluded).
    [[nodiscard]] std::size_t file_size() const noexcept { return file_size_; }
    [[nodiscard]] const std::string& to_token(int32_t id) const;
    // The id of the token, or the unknown token's id.
    [[nodiscard]] int32_t to_id(std::string_view token) const;
    [[nodiscard]] bool contains(std::string_view token) const;
    [[nodiscard]] int32_t unk_id() const noexcept { return unk_id_; }
    [[nodiscard]] const std::vector<std::string>& tokens() const noexcept { return tokens_; }

private:
    static constexpr int32_t EMPTY_SLOT = -1;
    // The slot that holds the token's id, or the empty slot where it would go.
    [[nodiscard]] std::size_t slot_of(std::string_view token) const;

    std::vector<std::string> tokens_;
    // Token ids by hash, probed linearly: one allocation, however large the vocabulary, where a
    // node-based map makes tens of thousands at every model load.
    std::vector<int32_t> slots_;
    std::size_t file_size_ = 0;
    int32_t unk_id_ = 0;
};

// Splits the text of an old vocabulary file: one token per line, "\r" removed only when every line
// ends with it.
std::vector<std::string> split_vocabulary_lines(const std::string& text);

}  // namespace tolvane::inference
