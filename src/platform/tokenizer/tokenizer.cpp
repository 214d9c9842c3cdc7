#include "platform/tokenizer/tokenizer.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

namespace tolvane::platform::tokenizer {
namespace {

nlohmann::json read_json_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw TokenizerError("Cannot read " + path.string());
    try {
        return nlohmann::json::parse(stream);
    } catch (const nlohmann::json::exception& error) {
        throw TokenizerError("Invalid JSON in " + path.string() + ": " + error.what());
    }
}

std::optional<std::string> text_value(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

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
    return std::filesystem::is_regular_file(path, error);
}

TokenVocabulary TokenVocabulary::from_json_file(const std::filesystem::path& path,
                                                std::initializer_list<const char*> required_tokens) {
    if (!is_local_file(path)) throw TokenizerError("Vocabulary not found: " + path.string());
    const nlohmann::json json = read_json_file(path);
    if (!json.is_object()) throw TokenizerError("The vocabulary " + path.string() + " is not a JSON object");
    TokenVocabulary vocabulary;
    for (const auto& [token, id] : json.items()) {
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
            id.get<std::int64_t>() > std::numeric_limits<int>::max()) {
            throw TokenizerError("The vocabulary " + path.string() + " gives the token " + token +
                                 " an id that is not a non-negative whole number");
        }
        vocabulary.add(token, id.get<int>());
    }
    for (const char* token : required_tokens) {
        if (!vocabulary.contains(token)) {
            throw TokenizerError("The vocabulary " + path.string() + " has no " + token + " token");
        }
    }
    return vocabulary;
}

void TokenVocabulary::add(std::string token, int id) {
    tokens_[id] = token;
    ids_[std::move(token)] = id;
}

std::optional<int> TokenVocabulary::find(std::string_view token) const {
    const auto found = ids_.find(std::string(token));
    if (found == ids_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> TokenVocabulary::token_of(int id) const {
    const auto found = tokens_.find(id);
    if (found == tokens_.end()) return std::nullopt;
    return found->second;
}

TokenizerConfig TokenizerConfig::from_folder(const std::filesystem::path& folder) {
    TokenizerConfig config;
    const std::filesystem::path path = folder / "tokenizer_config.json";
    if (!is_local_file(path)) return config;
    const nlohmann::json json = read_json_file(path);
    if (!json.is_object()) throw TokenizerError(path.string() + " is not a JSON object");
    // Python writes "no limit" as a huge float; only a whole number counts as a length.
    if (const auto length = json.find("model_max_length"); length != json.end()) {
        config.model_max_length = whole_number(*length);
    }
    config.tokenizer_class = text_value(json, "tokenizer_class");
    config.source_language = text_value(json, "src_lang");
    return config;
}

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
