#include "inference/vocabulary.h"

#include <iterator>

#include <nlohmann/json.hpp>

#include "inference/model_reader.h"
#include "inference/types.h"

namespace tolvane::inference {

Vocabulary::Vocabulary(std::vector<std::string> tokens, const std::string& unk_token)
    : tokens_(std::move(tokens)), file_size_(tokens_.size()) {
    ids_.reserve(tokens_.size() + 1);
    for (std::size_t id = 0; id < tokens_.size(); ++id) ids_.emplace(tokens_[id], static_cast<int32_t>(id));
    if (!ids_.contains(unk_token)) {
        ids_.emplace(unk_token, static_cast<int32_t>(tokens_.size()));
        tokens_.push_back(unk_token);
    }
    unk_id_ = ids_.at(unk_token);
}

const std::string& Vocabulary::to_token(int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= tokens_.size()) {
        throw InferenceError("Token id " + std::to_string(id) + " is outside the vocabulary of " +
                             std::to_string(tokens_.size()) + " tokens.");
    }
    return tokens_[static_cast<std::size_t>(id)];
}

int32_t Vocabulary::to_id(std::string_view token) const {
    const auto found = ids_.find(std::string(token));
    return found == ids_.end() ? unk_id_ : found->second;
}

bool Vocabulary::contains(std::string_view token) const {
    return ids_.contains(std::string(token));
}

std::vector<std::string> split_vocabulary_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    bool all_crlf = !lines.empty();
    for (const std::string& line : lines) all_crlf = all_crlf && !line.empty() && line.back() == '\r';
    if (all_crlf) {
        for (std::string& line : lines) line.pop_back();
    }
    return lines;
}

namespace {

std::string read_whole(const ModelReader& reader, const std::string& filename) {
    auto stream = reader.open(filename);
    if (!stream) throw InferenceError("Cannot open vocabulary file " + reader.file_label(filename) + ".");
    return {std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> parse_json_tokens(const std::string& text, const std::string& label) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw InferenceError("Invalid vocabulary file " + label + ": " + error.what());
    }
    if (!document.is_array())
        throw InferenceError("Invalid vocabulary file " + label + ": expected a JSON array.");
    std::vector<std::string> tokens;
    tokens.reserve(document.size());
    for (const auto& entry : document) {
        if (!entry.is_string()) {
            throw InferenceError("Invalid vocabulary file " + label + ": entry " +
                                 std::to_string(tokens.size()) + " is not a string.");
        }
        tokens.push_back(entry.get<std::string>());
    }
    return tokens;
}

}  // namespace

std::optional<Vocabulary> Vocabulary::load(const ModelReader& reader, const std::string& base,
                                           const std::string& unk_token) {
    const std::string json_name = base + ".json";
    if (reader.exists(json_name)) {
        return Vocabulary(parse_json_tokens(read_whole(reader, json_name), reader.file_label(json_name)),
                          unk_token);
    }
    const std::string text_name = base + ".txt";
    if (reader.exists(text_name))
        return Vocabulary(split_vocabulary_lines(read_whole(reader, text_name)), unk_token);
    return std::nullopt;
}

}  // namespace tolvane::inference
