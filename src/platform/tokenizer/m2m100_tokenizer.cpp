/*
 * Implements the M2M100 tokenizer on a SentencePiece model, a JSON vocabulary and a fixed list of
 * language codes. The constructor gives each language token vocab.json's id where it is listed,
 * else the next id past the vocabulary in list order, and keeps both directions in maps that id_of
 * and convert_ids_to_tokens consult before the vocabulary. encode puts the source-language token
 * first and "</s>" last; decode maps ids back to tokens and hands them to the shared joiner.
 */
#include "platform/tokenizer/m2m100_tokenizer.h"

#include <algorithm>

namespace tolvane::platform::tokenizer {

const std::vector<std::string>& M2M100Tokenizer::LANGUAGE_CODES() {
    static const std::vector<std::string> codes = {
        "af", "am", "ar", "ast", "az", "ba", "be", "bg", "bn", "br",  "bs", "ca", "ceb", "cs", "cy",
        "da", "de", "el", "en",  "es", "et", "fa", "ff", "fi", "fr",  "fy", "ga", "gd",  "gl", "gu",
        "ha", "he", "hi", "hr",  "ht", "hu", "hy", "id", "ig", "ilo", "is", "it", "ja",  "jv", "ka",
        "kk", "km", "kn", "ko",  "lb", "lg", "ln", "lo", "lt", "lv",  "mg", "mk", "ml",  "mn", "mr",
        "ms", "my", "ne", "nl",  "no", "ns", "oc", "or", "pa", "pl",  "ps", "pt", "ro",  "ru", "sd",
        "si", "sk", "sl", "so",  "sq", "sr", "ss", "su", "sv", "sw",  "ta", "th", "tl",  "tn", "tr",
        "uk", "ur", "uz", "vi",  "wo", "xh", "yi", "yo", "zh", "zu",
    };
    return codes;
}

M2M100Tokenizer::M2M100Tokenizer(const std::filesystem::path& folder)
    : config_(TokenizerConfig::from_folder(folder)),
      model_(folder / "sentencepiece.bpe.model"),
      vocabulary_(TokenVocabulary::from_json_file(folder / "vocab.json", {EOS_TOKEN, UNK_TOKEN})) {
    int next_id = static_cast<int>(vocabulary_.size());
    for (const std::string& code : LANGUAGE_CODES()) {
        const std::string token = language_token_of(code);
        const std::optional<int> listed = vocabulary_.find(token);
        // With 128000 vocabulary entries and no language token listed, "__af__" gets 128000 and
        // "__am__" 128001; a listed token keeps its own id and uses up none.
        const int id = listed ? *listed : next_id++;
        language_ids_[token] = id;
        language_tokens_[id] = token;
    }
    // Callers name the source language for every text, so a configured one the model lacks is no
    // reason to refuse the folder.
    if (config_.source_language && language_ids_.contains(language_token_of(*config_.source_language))) {
        source_language_ = *config_.source_language;
    }
}

bool M2M100Tokenizer::has_files(const std::filesystem::path& folder) {
    return is_local_file(folder / "sentencepiece.bpe.model") && is_local_file(folder / "vocab.json");
}

std::string M2M100Tokenizer::language_token_of(std::string_view code) {
    return "__" + std::string(code) + "__";
}

std::vector<int> M2M100Tokenizer::encode(std::string_view text) const {
    // Pieces the vocabulary lacks become the id of "<unk>" through id_of.
    std::vector<int> ids{id_of(language_token_of(source_language_))};
    for (const std::string& piece : model_.encode_pieces(text)) ids.push_back(id_of(piece));
    ids.push_back(id_of(EOS_TOKEN));
    return ids;
}

std::string M2M100Tokenizer::decode(const std::vector<int>& ids, bool skip_special_tokens) const {
    std::vector<std::string> tokens = convert_ids_to_tokens(ids);
    if (skip_special_tokens)
        std::erase_if(tokens, [this](const std::string& token) { return is_special(token); });
    return join_pieces_and_specials(model_, tokens,
                                    [this](const std::string& token) { return is_special(token); });
}

std::vector<std::string> M2M100Tokenizer::convert_ids_to_tokens(const std::vector<int>& ids) const {
    std::vector<std::string> tokens;
    tokens.reserve(ids.size());
    for (const int id : ids) {
        // The language map comes first so that ids given past the vocabulary decode; an id neither
        // knows becomes "<unk>".
        if (const auto language = language_tokens_.find(id); language != language_tokens_.end()) {
            tokens.push_back(language->second);
        } else {
            tokens.push_back(vocabulary_.token_of(id).value_or(UNK_TOKEN));
        }
    }
    return tokens;
}

std::vector<int> M2M100Tokenizer::convert_tokens_to_ids(const std::vector<std::string>& tokens) const {
    std::vector<int> ids;
    ids.reserve(tokens.size());
    for (const std::string& token : tokens) ids.push_back(id_of(token));
    return ids;
}

std::optional<std::int64_t> M2M100Tokenizer::model_max_length() const {
    return config_.model_max_length;
}

void M2M100Tokenizer::set_source_language(std::string_view code) {
    require_language(code);
    source_language_ = std::string(code);
}

std::string M2M100Tokenizer::language_token(std::string_view code) const {
    require_language(code);
    return language_token_of(code);
}

bool M2M100Tokenizer::is_special(const std::string& token) const {
    // Covers every language token, including those absent from vocab.json.
    return token == BOS_TOKEN || token == EOS_TOKEN || token == UNK_TOKEN || token == PAD_TOKEN ||
           language_ids_.contains(token);
}

int M2M100Tokenizer::id_of(std::string_view token) const {
    if (const auto language = language_ids_.find(std::string(token)); language != language_ids_.end()) {
        return language->second;
    }
    if (const auto id = vocabulary_.find(token)) return *id;
    // The constructor loads the vocabulary requiring "<unk>", so this lookup finds it.
    return *vocabulary_.find(UNK_TOKEN);
}

void M2M100Tokenizer::require_language(std::string_view code) const {
    // Checked through the token map, which holds exactly the tokens of LANGUAGE_CODES.
    if (!language_ids_.contains(language_token_of(code))) {
        throw TokenizerError("The M2M100 tokenizer has no language token for " + std::string(code));
    }
}

}  // namespace tolvane::platform::tokenizer
