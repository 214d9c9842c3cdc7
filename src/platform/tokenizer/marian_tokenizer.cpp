/*
 * Turns text into Marian model ids and back. encode splits off a leading language tag, cuts the
 * rest into pieces with the source SentencePiece model, maps each piece to an id and appends the
 * end token. decode maps ids to tokens through the same vocabulary and joins them with the target
 * model. Every text lookup goes through id_of, so a token the vocabulary lacks becomes the unknown
 * token's id. Nothing changes after construction, which keeps every method const.
 */
#include "platform/tokenizer/marian_tokenizer.h"

namespace tolvane::platform::tokenizer {
namespace {

// Any of the six ASCII white-space characters counts, and a candidate tag that holds one is not
// taken as a tag.
bool has_white_space(std::string_view text) {
    return text.find_first_of(" \t\n\r\f\v") != std::string_view::npos;
}

}  // namespace

namespace detail {

std::pair<std::string_view, std::string_view> split_language_tag(std::string_view text) {
    if (!text.starts_with(">>")) return {{}, text};
    // Searching from index 3 leaves room for at least one character between ">>" and "<<". For
    // ">>fr<< Bonjour", close is 4, the tag is ">>fr<<" and the rest is " Bonjour".
    const std::size_t close = text.find("<<", 3);
    if (close == std::string_view::npos) return {{}, text};
    const std::string_view tag = text.substr(0, close + 2);
    if (has_white_space(tag)) return {{}, text};
    // The rest starts right after "<<", white space included, and goes to the source model as it
    // is.
    return {tag, text.substr(tag.size())};
}

}  // namespace detail

MarianTokenizer::MarianTokenizer(const std::filesystem::path& folder)
    : config_(TokenizerConfig::from_folder(folder)),
      source_model_(folder / "source.spm"),
      target_model_(folder / "target.spm"),
      vocabulary_(TokenVocabulary::from_json_file(folder / "vocab.json", {EOS_TOKEN, UNK_TOKEN})) {}

bool MarianTokenizer::has_files(const std::filesystem::path& folder) {
    return is_local_file(folder / "source.spm") && is_local_file(folder / "target.spm") &&
           is_local_file(folder / "vocab.json");
}

std::vector<int> MarianTokenizer::encode(std::string_view text) const {
    const auto [tag, rest] = detail::split_language_tag(text);
    std::vector<int> ids;
    // The tag becomes a single id rather than pieces; a tag missing from the vocabulary gets the
    // unknown token's id.
    if (!tag.empty()) ids.push_back(id_of(tag));
    for (const std::string& piece : source_model_.encode_pieces(rest)) {
        ids.push_back(id_of(piece));
    }
    // Every encoding ends with "</s>", so even an empty text yields at least this one id.
    ids.push_back(id_of(EOS_TOKEN));
    return ids;
}

std::string MarianTokenizer::decode(const std::vector<int>& ids, bool skip_special_tokens) const {
    std::vector<std::string> tokens = convert_ids_to_tokens(ids);
    if (skip_special_tokens)
        std::erase_if(tokens, [this](const std::string& token) { return is_special(token); });
    return join_pieces_and_specials(target_model_, tokens,
                                    [this](const std::string& token) { return is_special(token); });
}

std::vector<std::string> MarianTokenizer::convert_ids_to_tokens(const std::vector<int>& ids) const {
    std::vector<std::string> tokens;
    tokens.reserve(ids.size());
    // An id that no token has becomes "<unk>" rather than an error.
    for (const int id : ids) tokens.push_back(vocabulary_.token_of(id).value_or(UNK_TOKEN));
    return tokens;
}

std::vector<int> MarianTokenizer::convert_tokens_to_ids(const std::vector<std::string>& tokens) const {
    std::vector<int> ids;
    ids.reserve(tokens.size());
    for (const std::string& token : tokens) ids.push_back(id_of(token));
    return ids;
}

std::optional<std::int64_t> MarianTokenizer::model_max_length() const {
    // A missing or non-whole model_max_length becomes 512, so this never returns nullopt.
    return config_.model_max_length.value_or(DEFAULT_MODEL_MAX_LENGTH);
}

bool MarianTokenizer::is_special(const std::string& token) const {
    // Only these three count as special, so a language tag is decoded like an ordinary piece.
    return token == EOS_TOKEN || token == UNK_TOKEN || token == PAD_TOKEN;
}

int MarianTokenizer::id_of(std::string_view token) const {
    if (const auto id = vocabulary_.find(token)) return *id;
    // The constructor requires vocab.json to hold "<unk>", which is what makes this dereference
    // hold.
    return *vocabulary_.find(UNK_TOKEN);
}

}  // namespace tolvane::platform::tokenizer
