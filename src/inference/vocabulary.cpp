#include "inference/vocabulary.h"

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "inference/model_reader.h"
#include "inference/types.h"

namespace tolvane::inference {

Vocabulary::Vocabulary(std::vector<std::string> tokens, const std::string& unk_token)
    : tokens_(std::move(tokens)), file_size_(tokens_.size()) {
    // At most half full, so that probes stay short.
    std::size_t capacity = 16;
    while (capacity < 2 * (tokens_.size() + 1)) capacity *= 2;
    slots_.assign(capacity, EMPTY_SLOT);
    for (std::size_t id = 0; id < tokens_.size(); ++id) {
        int32_t& slot = slots_[slot_of(tokens_[id])];
        if (slot == EMPTY_SLOT) slot = static_cast<int32_t>(id);  // a duplicate keeps its first id
    }
    int32_t& unk_slot = slots_[slot_of(unk_token)];
    if (unk_slot == EMPTY_SLOT) {
        unk_slot = static_cast<int32_t>(tokens_.size());
        tokens_.push_back(unk_token);
    }
    unk_id_ = unk_slot;
}

std::size_t Vocabulary::slot_of(std::string_view token) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(token) & mask;
    while (slots_[slot] != EMPTY_SLOT && tokens_[static_cast<std::size_t>(slots_[slot])] != token)
        slot = (slot + 1) & mask;
    return slot;
}

const std::string& Vocabulary::to_token(int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= tokens_.size()) {
        throw InferenceError("Token id " + std::to_string(id) + " is outside the vocabulary of " +
                             std::to_string(tokens_.size()) + " tokens.");
    }
    return tokens_[static_cast<std::size_t>(id)];
}

int32_t Vocabulary::to_id(std::string_view token) const {
    const int32_t id = slots_[slot_of(token)];
    return id == EMPTY_SLOT ? unk_id_ : id;
}

bool Vocabulary::contains(std::string_view token) const {
    return slots_[slot_of(token)] != EMPTY_SLOT;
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

// Parses the file's bytes where they lie; tokens average a few bytes, so the list is sized for
// that up front rather than grown by copying.
std::vector<std::string> parse_json_tokens(const FileBytes& file, const std::string& label) {
    TokenArrayReader reader(label);
    reader.tokens.reserve(file.size() / 8);
    const auto* begin = reinterpret_cast<const char*>(file.data());
    nlohmann::json::sax_parse(begin, begin + file.size(), &reader);
    return std::move(reader.tokens);
}

}  // namespace

std::optional<Vocabulary> Vocabulary::load(const ModelReader& reader, const std::string& base,
                                           const std::string& unk_token) {
    const std::string json_name = base + ".json";
    if (reader.exists(json_name)) {
        const std::shared_ptr<const FileBytes> file = reader.map(json_name);
        if (!file) throw InferenceError("Cannot open vocabulary file " + reader.file_label(json_name) + ".");
        return Vocabulary(parse_json_tokens(*file, reader.file_label(json_name)), unk_token);
    }
    const std::string text_name = base + ".txt";
    if (reader.exists(text_name))
        return Vocabulary(split_vocabulary_lines(read_whole(reader, text_name)), unk_token);
    return std::nullopt;
}

}  // namespace tolvane::inference
