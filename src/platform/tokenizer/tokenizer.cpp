/*
 * Loads the tokenizer files that every family shares: vocab.json becomes a TokenVocabulary, and
 * tokenizer_config.json becomes a TokenizerConfig. A vocabulary is read from a mapped file by a
 * fast scan when that succeeds. Otherwise the JSON library parses it and the tokens are copied
 * into a buffer of the vocabulary's own. Either way the constructor builds a token table for
 * lookup by text and an id-sorted index for lookup by id. The base Tokenizer refuses both language
 * operations.
 */
#include "platform/tokenizer/tokenizer.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "inference/file_mapping.h"
#include "inference/json_tokens.h"
#include "inference/types.h"

namespace tolvane::platform::tokenizer {
namespace {

// Opened in binary so the parser sees the bytes unchanged; a parse error is rethrown naming the
// file.
nlohmann::json read_json_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw TokenizerError("Cannot read " + path.string());
    try {
        return nlohmann::json::parse(stream);
    } catch (const nlohmann::json::exception& error) {
        throw TokenizerError("Invalid JSON in " + path.string() + ": " + error.what());
    }
}

// A key that is missing or not a string reads as absent rather than failing.
std::optional<std::string> text_value(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Only JSON integers count. An unsigned value above the int64 maximum, or any float, gives
// nullopt.
std::optional<std::int64_t> whole_number(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

bool is_local_file(const std::filesystem::path& path) noexcept {
    std::error_code error;
    // The error_code overload keeps this noexcept, so an unreadable path simply reads as no file.
    return std::filesystem::is_regular_file(path, error);
}

TokenVocabulary::TokenVocabulary(std::shared_ptr<const inference::FileBytes> file,
                                 std::vector<inference::TokenSpan> tokens, std::string own_bytes,
                                 std::vector<int32_t> ids)
    : ids_(std::move(ids)),
      table_(std::move(file), std::move(tokens), std::move(own_bytes),
             [this](std::size_t index, std::size_t first) {
                 // As in a parsed object, the last id of a repeated token counts.
                 ids_[first] = ids_[index];
                 ids_[index] = -1;
             }) {
    // Only entries with an id of 0 or more enter the index, which leaves repeated tokens out.
    // size_ therefore counts the distinct tokens before ids are merged.
    by_id_.reserve(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] >= 0) by_id_.push_back(static_cast<uint32_t>(i));
    }
    size_ = by_id_.size();
    // Of the tokens that share an id, the greatest comes first and stays. Files list their tokens
    // by id, so the order is mostly there already.
    const auto by_id_then_greatest = [this](uint32_t a, uint32_t b) {
        if (ids_[a] != ids_[b]) return ids_[a] < ids_[b];
        return table_.at(a) > table_.at(b);
    };
    // The check is linear, so a file already in id order skips the sort.
    if (!std::is_sorted(by_id_.begin(), by_id_.end(), by_id_then_greatest))
        std::sort(by_id_.begin(), by_id_.end(), by_id_then_greatest);
    // After sorting, unique keeps the first entry of each id, which is the greatest token. If "a"
    // and "b" both have id 5, "b" stays.
    by_id_.erase(std::unique(by_id_.begin(), by_id_.end(),
                             [this](uint32_t a, uint32_t b) { return ids_[a] == ids_[b]; }),
                 by_id_.end());
}

namespace {

// The JSON library's reading of a vocabulary that the plain scan left to it: its members in key
// order, or the error that names what is wrong.
std::vector<std::pair<std::string, int32_t>> parse_vocabulary_document(std::string_view text,
                                                                       const std::filesystem::path& path) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        throw TokenizerError("Invalid JSON in " + path.string() + ": " + error.what());
    }
    if (!json.is_object()) throw TokenizerError("The vocabulary " + path.string() + " is not a JSON object");
    std::vector<std::pair<std::string, int32_t>> members;
    for (const auto& [token, id] : json.items()) {
        // Negative, non-integer or over-int-maximum ids are refused with the token named. The
        // bound is checked on the 64-bit value before the conversion to int32_t.
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
            id.get<std::int64_t>() > std::numeric_limits<int>::max()) {
            throw TokenizerError("The vocabulary " + path.string() + " gives the token " + token +
                                 " an id that is not a non-negative whole number");
        }
        members.emplace_back(token, id.get<int32_t>());
    }
    return members;
}

}  // namespace

TokenVocabulary TokenVocabulary::from_json_file(const std::filesystem::path& path,
                                                std::initializer_list<const char*> required_tokens) {
    // Checked before mapping, so a missing file is reported as not found rather than as
    // unreadable.
    if (!is_local_file(path)) throw TokenizerError("Vocabulary not found: " + path.string());
    std::shared_ptr<const inference::FileBytes> file;
    try {
        file = inference::map_file(path.string());
    } catch (const inference::InferenceError&) {
        throw TokenizerError("Cannot read " + path.string());
    }
    // The view stays valid because the mapping stays alive: the vocabulary owns it after a
    // successful scan, and file still holds it in the fallback branch.
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    std::optional<TokenVocabulary> vocabulary;
    std::string decoded;
    // A successful scan hands its keys, ids and the decoded string to the vocabulary together with
    // the mapping. Otherwise the library parses the same text, and that parse names any error.
    if (auto members = inference::scan_json_token_ids(text, decoded)) {
        vocabulary = TokenVocabulary(std::move(file), std::move(members->keys), std::move(decoded),
                                     std::move(members->ids));
    } else {
        std::string own_bytes;
        std::vector<inference::TokenSpan> tokens;
        std::vector<int32_t> ids;
        for (const auto& [token, id] : parse_vocabulary_document(text, path)) {
            // Each span is the token's offset and length in own_bytes, taken before the token is
            // appended. With no mapping, every span refers to own_bytes.
            tokens.push_back({static_cast<uint32_t>(own_bytes.size()), static_cast<uint32_t>(token.size())});
            own_bytes += token;
            ids.push_back(id);
        }
        vocabulary = TokenVocabulary(nullptr, std::move(tokens), std::move(own_bytes), std::move(ids));
    }
    // Required tokens are checked after either branch, so both reading paths enforce the same
    // rule.
    for (const char* token : required_tokens) {
        if (!vocabulary->contains(token)) {
            throw TokenizerError("The vocabulary " + path.string() + " has no " + token + " token");
        }
    }
    return std::move(*vocabulary);
}

std::optional<int> TokenVocabulary::find(std::string_view token) const {
    const auto index = table_.find(token);
    if (!index) return std::nullopt;
    return ids_[*index];
}

std::optional<std::string> TokenVocabulary::token_of(int id) const {
    // Binary search over the id-sorted index finds the first entry whose id is not below id, and
    // that entry must equal id. With ids 0, 1 and 3, asking for 2 lands on 3 and gives nullopt.
    const auto found = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                        [this](uint32_t index, int value) { return ids_[index] < value; });
    if (found == by_id_.end() || ids_[*found] != id) return std::nullopt;
    return std::string(table_.at(*found));
}

TokenizerConfig TokenizerConfig::from_folder(const std::filesystem::path& folder) {
    TokenizerConfig config;
    const std::filesystem::path path = folder / "tokenizer_config.json";
    // Without a config file, all settings keep their defaults; a file that exists but is broken
    // throws.
    if (!is_local_file(path)) return config;
    const nlohmann::json json = read_json_file(path);
    if (!json.is_object()) throw TokenizerError(path.string() + " is not a JSON object");
    // Python writes "no limit" as a huge float; only a whole number counts as a length.
    if (const auto length = json.find("model_max_length"); length != json.end()) {
        // A present but non-whole value stores nullopt, the same as an absent one.
        config.model_max_length = whole_number(*length);
    }
    config.tokenizer_class = text_value(json, "tokenizer_class");
    config.source_language = text_value(json, "src_lang");
    return config;
}

// The base only refuses, naming its family and the code; families with language tokens need their
// own version.
void Tokenizer::set_source_language(std::string_view code) {
    throw TokenizerError("The " + std::string(family()) +
                         " tokenizer has no language tokens; cannot set the source language " +
                         std::string(code));
}

std::string Tokenizer::language_token(std::string_view code) const {
    throw TokenizerError("The " + std::string(family()) + " tokenizer has no language token for " +
                         std::string(code));
}

}  // namespace tolvane::platform::tokenizer
