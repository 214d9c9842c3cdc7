/*
 * Builds a Vocabulary from a token list or from a model's vocabulary file and maps ids to tokens
 * and back. The .json name is preferred over the one-token-per-line .txt; line files and JSON that
 * the quick scan accepts keep their tokens as spans into the mapped file, while other JSON goes
 * through a SAX reader that collects the strings. Each path ends in the private constructor, which
 * records how many tokens the file listed before the unknown token may be added.
 */
#include "inference/vocabulary.h"

#include <nlohmann/json.hpp>

#include "inference/json_tokens.h"
#include "inference/model_reader.h"
#include "inference/types.h"

namespace tolvane::inference {

Vocabulary::Vocabulary(const std::vector<std::string>& tokens, const std::string& unk_token)
    : Vocabulary(TokenTable(tokens), unk_token) {}

Vocabulary::Vocabulary(TokenTable table, const std::string& unk_token)
    : table_(std::move(table)), file_size_(table_.size()) {
    const auto unk = table_.find(unk_token);
    unk_id_ = static_cast<int32_t>(unk ? *unk : table_.append(unk_token));
}

std::string_view Vocabulary::to_token(int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= table_.size()) {
        throw InferenceError("Token id " + std::to_string(id) + " is outside the vocabulary of " +
                             std::to_string(table_.size()) + " tokens.");
    }
    return table_.at(static_cast<std::size_t>(id));
}

int32_t Vocabulary::to_id(std::string_view token) const {
    const auto id = table_.find(token);
    // Any token not in the table maps to the unknown id, so this never fails.
    return id ? static_cast<int32_t>(*id) : unk_id_;
}

std::vector<std::string> Vocabulary::tokens() const {
    std::vector<std::string> tokens;
    tokens.reserve(table_.size());
    for (std::size_t id = 0; id < table_.size(); ++id) tokens.emplace_back(table_.at(id));
    return tokens;
}

std::vector<TokenSpan> split_vocabulary_lines(std::string_view text) {
    std::vector<TokenSpan> lines;
    std::size_t start = 0;
    // Splits on "\n" only; a final newline adds no empty token because the loop stops at the end,
    // while an empty line inside gives a zero-length span.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
        start = end + 1;
    }
    // E.g. "a\r\nb\r\n" gives "a" and "b", but "a\r\nb" keeps "a\r"; an empty line or empty text
    // leaves every line as it is.
    bool all_crlf = !lines.empty();
    for (const TokenSpan& line : lines)
        all_crlf = all_crlf && line.length > 0 && text[line.offset + line.length - 1] == '\r';
    if (all_crlf) {
        for (TokenSpan& line : lines) --line.length;
    }
    return lines;
}

namespace {

// Collects the strings of a top-level array as they are parsed. This is the full parser, for the
// files that the plain scan leaves to it: it accepts what JSON allows and names what is wrong.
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
        // Only strings directly inside the top-level array are tokens; a bare top-level string is
        // refused.
        if (depth_ != 1) return not_a_string();
        tokens.push_back(std::move(value));
        return true;
    }
    bool binary(binary_t&) override { return not_a_string(); }
    bool start_object(std::size_t) override { return not_a_string(); }
    bool key(string_t&) override { return not_a_string(); }
    bool end_object() override { return not_a_string(); }
    // A nested array is refused, so depth_ never passes 1.
    bool start_array(std::size_t) override {
        if (depth_ != 0) return not_a_string();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    // Throwing here with the parser's message means sax_parse never returns false to
    // parse_json_tokens.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override {
        throw InferenceError("Invalid vocabulary file " + label_ + ": " + error.what());
    }

private:
    // Always throws; the entry index is the count of strings already taken, e.g. ["a", 5] reports
    // entry 1.
    bool not_a_string() {
        if (depth_ == 0) throw InferenceError("Invalid vocabulary file " + label_ + ": expected a JSON array.");
        throw InferenceError("Invalid vocabulary file " + label_ + ": entry " + std::to_string(tokens.size()) +
                             " is not a string.");
    }

    // Refers to the caller's label, which must outlive the reader.
    const std::string& label_;
    int depth_ = 0;
};

std::vector<std::string> parse_json_tokens(std::string_view text, const std::string& label) {
    TokenArrayReader reader(label);
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    return std::move(reader.tokens);
}

}  // namespace

std::optional<Vocabulary> Vocabulary::load(const ModelReader& reader, const std::string& base,
                                           const std::string& unk_token) {
    const bool json = reader.exists(base + ".json");
    const std::string filename = base + (json ? ".json" : ".txt");
    if (!json && !reader.exists(filename)) return std::nullopt;
    std::shared_ptr<const FileBytes> file = reader.map(filename);
    if (!file) throw InferenceError("Cannot open vocabulary file " + reader.file_label(filename) + ".");
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    // Checked before splitting or parsing, so the MAX_TOKEN_BYTES limit holds for both forms.
    if (text.size() > MAX_TOKEN_BYTES)
        throw InferenceError("The vocabulary file " + reader.file_label(filename) + " is too large.");
    if (!json) return Vocabulary(TokenTable(std::move(file), split_vocabulary_lines(text), {}), unk_token);
    std::string decoded;
    // When the quick scan gives no spans, the full reader parses the text again and names what is
    // wrong.
    if (auto spans = scan_json_string_array(text, decoded))
        return Vocabulary(TokenTable(std::move(file), std::move(*spans), std::move(decoded)), unk_token);
    return Vocabulary(parse_json_tokens(text, reader.file_label(filename)), unk_token);
}

}  // namespace tolvane::inference
