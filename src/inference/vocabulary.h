#pragma once
// The token list of one side of a model: ids are positions in the vocabulary file. Immutable once
// loaded, so any number of threads may look tokens up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvane::inference {

class ModelReader;

class Vocabulary {
public:
    // A duplicated token keeps its first id; a missing unk_token is appended with the next id.
    Vocabulary(std::vector<std::string> tokens, const std::string& unk_token);
    // The id table points into the token list, so a copy would point into the original.
    Vocabulary(const Vocabulary&) = delete;
    Vocabulary& operator=(const Vocabulary&) = delete;
    Vocabulary(Vocabulary&&) noexcept = default;
    Vocabulary& operator=(Vocabulary&&) noexcept = default;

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
    std::vector<std::string> tokens_;
    std::unordered_map<std::string_view, int32_t> ids_;  // views of tokens_, which never change
    std::size_t file_size_ = 0;
    int32_t unk_id_ = 0;
};

// Splits the text of an old vocabulary file: one token per line, "\r" removed only when every line
// ends with it.
std::vector<std::string> split_vocabulary_lines(const std::string& text);

}  // namespace tolvane::inference
