#include "inference/vocabulary.h"

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "inference/model_reader.h"
#include "inference/types.h"

namespace tolvane::inference {

Vocabulary::Vocabulary(std::vector<std::string> tokens, const std::string& unk_token)
    : tokens_(std::move(tokens)), file_size_(tokens_.size()) {
    // The list is complete before any view of it is taken.
    if (std::find(tokens_.begin(), tokens_.end(), unk_token) == tokens_.end()) tokens_.push_back(unk_token);
    ids_.reserve(tokens_.size());
    for (std::size_t id = 0; id < tokens_.size(); ++id) ids_.emplace(tokens_[id], static_cast<int32_t>(id));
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
    const auto found = ids_.find(token);
    return found == ids_.end() ? unk_id_ : found->second;
}

bool Vocabulary::contains(std::string_view token) const {
    return ids_.contains(token);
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
    const std::shared_ptr<const FileBytes> file = reader.map(filename);
    if (!file) throw InferenceError("Cannot open vocabulary file " + reader.file_label(filename) + ".");
    return {reinterpret_cast<const char*>(file->data()), file->size()};
}

// Collects the strings of a top-level array as they are parsed, without a document tree in
// between: vocabularies hold tens of thousands of tokens and are read at every model load.
class TokenArrayReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TokenArrayReader(const std::string& label) : label_(label) {}

    std::vector<std::string> tokens;

    bool null() override { return not_a_string(); }
    bool boolean(bool) override { return not_a_string(); }
    bool number_integer(number_integer_t) override { return not_a_string(); }
    bool number_unsigned(number_unsigned_t) override { return not_a_string(); }
    bool number_float(number_float_t, const string_t&) override { return not_a_string(); }
    bool string(string_t& value) override {
        if (depth_ != 1) return not_a_string();
        tokens.push_back(std::move(value));
        return true;
    }
    bool binary(binary_t&) override { return not_a_string(); }
    bool start_object(std::size_t) override { return not_a_string(); }
    bool key(string_t&) override { return not_a_string(); }
    bool end_object() override { return not_a_string(); }
    bool start_array(std::size_t) override {
        if (depth_ != 0) return not_a_string();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override {
        throw InferenceError("Invalid vocabulary file " + label_ + ": " + error.what());
    }

private:
    bool not_a_string() {
        if (depth_ == 0) throw InferenceError("Invalid vocabulary file " + label_ + ": expected a JSON array.");
        throw InferenceError("Invalid vocabulary file " + label_ + ": entry " + std::to_string(tokens.size()) +
                             " is not a string.");
    }

    const std::string& label_;
    int depth_ = 0;
};

std::vector<std::string> parse_json_tokens(const std::string& text, const std::string& label) {
    TokenArrayReader reader(label);
    nlohmann::json::sax_parse(text, &reader);
    return std::move(reader.tokens);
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
