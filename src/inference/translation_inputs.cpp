/*
 * Builds the ids that a translation request feeds the model from token strings: source ids framed
 * and truncated, the decoder start and forced prefix, and the end ids. It also tests whether a
 * source holds no content, reading only the model's configuration and vocabularies.
 */
#include "inference/translation_inputs.h"

namespace tolvane::inference::detail {

void truncate_source(std::vector<int32_t>& ids, std::size_t max_input_length, int32_t eos_id) {
    if (max_input_length == 0 || ids.size() <= max_input_length) return;
    // The last two ids are read before resize drops them. With a limit of 4, [a b c d e eos]
    // becomes [a b c eos] and [a b c d eos x] becomes [a b eos x].
    const int32_t last = ids.back();
    const bool ends_with_eos = last == eos_id;
    const bool eos_before_last = ids.size() >= 2 && ids[ids.size() - 2] == eos_id;
    ids.resize(max_input_length);
    if (ends_with_eos) {
        ids.back() = eos_id;
    } else if (eos_before_last && max_input_length >= 2) {
        ids[max_input_length - 2] = eos_id;
        ids[max_input_length - 1] = last;
    } else if (eos_before_last) {
        ids.back() = eos_id;
    }
}

std::vector<int32_t> make_source_ids(const std::vector<std::string>& tokens, const Model& model,
                                     std::size_t max_input_length) {
    const Vocabulary& vocabulary = model.source_vocabulary();
    const ModelConfig& config = model.config();
    const int32_t eos_id = vocabulary.to_id(config.eos_token);
    std::vector<int32_t> ids;
    ids.reserve(tokens.size() + 2);
    if (config.add_source_bos) ids.push_back(vocabulary.to_id(config.bos_token));
    for (const std::string& token : tokens) ids.push_back(vocabulary.to_id(token));
    if (config.add_source_eos) ids.push_back(eos_id);
    truncate_source(ids, max_input_length, eos_id);
    return ids;
}

SearchStart make_search_start(const std::vector<std::string>& prefix, const Model& model) {
    const Vocabulary& vocabulary = model.target_vocabulary();
    SearchStart start;
    std::size_t first_forced = 0;
    // A configured start token leaves the whole prefix forced; otherwise the prefix's first token
    // is the start and only the rest is forced, so such a model refuses an empty prefix.
    if (model.config().decoder_start_token) {
        start.start_id = vocabulary.to_id(*model.config().decoder_start_token);
    } else {
        if (prefix.empty()) {
            throw InferenceError(
                "One input has no decoder start token: this model needs a target prefix whose first token "
                "starts the decoder.");
        }
        start.start_id = vocabulary.to_id(prefix.front());
        first_forced = 1;
    }
    for (std::size_t i = first_forced; i < prefix.size(); ++i)
        start.prefix.push_back(vocabulary.to_id(prefix[i]));
    return start;
}

bool is_empty_source(const std::vector<int32_t>& ids, const Model& model) {
    const Vocabulary& vocabulary = model.source_vocabulary();
    const int32_t bos_id = vocabulary.to_id(model.config().bos_token);
    const int32_t eos_id = vocabulary.to_id(model.config().eos_token);
    std::size_t length = ids.size();
    // Example: [bos eos x] counts 3, then 2 once bos is dropped, then 0 because eos stands before
    // the last token, so it is empty; length > 1 keeps the unsigned count from wrapping.
    if (length > 0 && ids.front() == bos_id) --length;
    if (length > 0 && ids.back() == eos_id) {
        --length;
    } else if (length > 1 && ids[ids.size() - 2] == eos_id) {
        length -= 2;
    }
    return length == 0;
}

std::vector<int32_t> end_ids(const std::vector<std::string>& end_tokens, const Model& model) {
    const Vocabulary& vocabulary = model.target_vocabulary();
    if (end_tokens.empty()) return {vocabulary.to_id(model.config().eos_token)};
    std::vector<int32_t> ids;
    for (const std::string& token : end_tokens) {
        // Each token is checked with contains first, so one absent from the target vocabulary is
        // refused rather than turned into an id by to_id.
        if (!vocabulary.contains(token)) {
            throw InferenceError("The end token '" + token + "' is not in the target vocabulary.");
        }
        ids.push_back(vocabulary.to_id(token));
    }
    return ids;
}

}  // namespace tolvane::inference::detail
