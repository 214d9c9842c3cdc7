/*
 * Turns texts into translations with a CTranslate2-format model. The constructor maps the speed
 * profile to a thread count and beam size, loads the translator and the tokenizer, then sizes
 * slices and the decoding length from the model's position tables and the runtime's input length.
 * Each text is encoded to tokens, with the M2M100 source language set on the tokenizer first, and
 * cut into slices when it is longer than slice_length_. The slices go through the translator with
 * an optional target-language prefix and are decoded back with that prefix removed.
 * translate_batch sends every slice of every text in one translator call and regroups the results
 * per text, while the size arithmetic sits in detail functions that can be checked without a
 * loaded model.
 */
#include "tolvane/translation/ctranslate2_backend.h"

#include <algorithm>
#include <thread>

#include "inference/model.h"
#include "inference/transformer.h"
#include "platform/tokenizer/auto_tokenizer.h"
#include "platform/tokenizer/m2m100_tokenizer.h"
#include "platform/tokenizer/marian_tokenizer.h"
#include "tolvane/constants.h"
#include "tolvane/text_utils.h"

namespace tolvane::translation {
namespace {

namespace tok = platform::tokenizer;

// The token limit for every Marian model, and the fallback for other families whose tokenizer
// reports no usable maximum length.
constexpr std::size_t MARIAN_INPUT_TOKEN_LIMIT = 448;
// Subtracted from a reported maximum length, and also the smallest limit such a length can give.
constexpr std::int64_t LIMIT_MARGIN = 64;
// A reported maximum length at or above this is ignored, and the limit falls back to 448.
constexpr std::int64_t LARGEST_TRUSTED_MODEL_LENGTH = 100000;
// The fewest decoding steps allowed, however short the slice.
constexpr std::size_t DEFAULT_DECODING_LENGTH = 256;

// A Marian load failure becomes one fixed message and is not retried; an M2M100 failure falls
// through to the generic loader; any other family goes straight to the generic loader.
std::unique_ptr<tok::Tokenizer> load_tokenizer(const std::string& model_path, const std::string& family) {
    if (family == "marian") {
        try {
            return std::make_unique<tok::MarianTokenizer>(model_path);
        } catch (const std::exception&) {
            throw CTranslate2BackendError(std::string(MARIAN_TOKENIZER_LOAD_ERROR));
        }
    }
    if (family == "m2m100") {
        try {
            return std::make_unique<tok::M2M100Tokenizer>(model_path);
        } catch (const std::exception&) {
            // The generic loader below gets its own chance and reports its own error.
        }
    }
    return tok::load_auto_tokenizer(model_path);
}

// The row count of the scope's position table, or nullopt when the model has no such table or it
// is not two-dimensional; callers treat nullopt as no cap.
std::optional<std::int64_t> position_rows(const inference::Model& model, const std::string& scope) {
    const inference::Variable* table = model.find(scope + "/position_encodings/encodings");
    if (table == nullptr || table->rank() != 2) return std::nullopt;
    return table->dim(0);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& M2M100_LANGUAGE_CODES() {
    // Built once, on first use. Each program code maps to itself, so m2m100_code succeeds exactly
    // for the codes in LANGUAGE_LABELS.
    static const std::vector<std::pair<std::string, std::string>> table = [] {
        std::vector<std::pair<std::string, std::string>> codes;
        for (const LanguageLabel& label : LANGUAGE_LABELS) codes.emplace_back(label.code, label.code);
        return codes;
    }();
    return table;
}

namespace detail {

int processor_count() {
    // hardware_concurrency may report 0 when the count is unknown, which becomes 1.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

SpeedSettings speed_settings(std::string_view speed_profile, int requested_threads, int processors) {
    std::string profile = ascii_lower(strip_whitespace(speed_profile));
    if (profile.empty()) profile = "balanced";
    const int requested = std::max(1, requested_threads);
    processors = std::max(1, processors);
    // The fast profile ignores the requested thread count: with 16 processors it gives 8 threads
    // and beam 1.
    if (profile == "fast") return {std::min(processors, 8), 1};
    if (profile == "accurate") return {std::min({requested, 2, processors}), 4};
    // Any unknown name counts as balanced: " Balanced " with 6 threads requested on 3 processors
    // gives 3 threads and beam 2.
    return {std::min({requested, 4, processors}), 2};
}

std::size_t input_token_limit(std::string_view model_family, std::optional<std::int64_t> model_max_length) {
    if (model_family == "marian") return MARIAN_INPUT_TOKEN_LIMIT;
    // L = 512 gives 448, and L = 100 gives 64 because the subtraction is floored at the margin; L
    // = 63 or L = 200000 gives 448.
    if (model_max_length && *model_max_length >= LIMIT_MARGIN &&
        *model_max_length < LARGEST_TRUSTED_MODEL_LENGTH) {
        return static_cast<std::size_t>(std::max(*model_max_length - LIMIT_MARGIN, LIMIT_MARGIN));
    }
    return MARIAN_INPUT_TOKEN_LIMIT;
}

std::size_t slice_length(std::size_t input_token_limit, std::optional<std::int64_t> encoder_positions,
                         std::size_t max_input_length, std::size_t runtime_added_tokens) {
    std::size_t length = input_token_limit;
    if (encoder_positions) {
        const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(*encoder_positions, 0));
        // The runtime's added tokens take positions too: 256 rows with 2 added tokens leave 254,
        // and a table no larger than the added count still allows 1.
        length = std::min(length, rows > runtime_added_tokens ? rows - runtime_added_tokens : 1);
    }
    // Zero means the runtime sets no input length, so this cap is skipped.
    if (max_input_length > 0) {
        length = std::min(
            length, max_input_length > runtime_added_tokens ? max_input_length - runtime_added_tokens : 1);
    }
    return std::max<std::size_t>(length, 1);
}

std::size_t decoding_length(std::size_t slice_length, std::optional<std::int64_t> decoder_positions) {
    // A 448-token slice asks for 896 steps, which a 512-row decoder table cuts to 512; a 100-token
    // slice still gets 256.
    std::size_t length = std::max(DEFAULT_DECODING_LENGTH, 2 * slice_length);
    if (decoder_positions && *decoder_positions > 0) {
        length = std::min(length, static_cast<std::size_t>(*decoder_positions));
    }
    return length;
}

std::vector<std::vector<std::string>> slice_tokens(const std::vector<std::string>& tokens,
                                                   std::size_t limit) {
    limit = std::max<std::size_t>(limit, 1);
    std::vector<std::vector<std::string>> slices;
    // 1000 tokens with limit 448 give slices of 448, 448 and 104; no tokens give no slices.
    for (std::size_t start = 0; start < tokens.size(); start += limit) {
        const std::size_t end = std::min(tokens.size(), start + limit);
        slices.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                            tokens.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return slices;
}

std::string join_slice_results(const std::vector<std::string>& results) {
    std::string joined;
    for (const std::string& result : results) {
        // Skipping empty results keeps a blank slice from leaving a double space.
        if (result.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += result;
    }
    return std::string(strip_whitespace(joined));
}

std::vector<std::string> without_prefix(std::vector<std::string> hypothesis,
                                        const std::vector<std::string>& prefix) {
    // Only an exact match of the whole prefix at the start is removed; otherwise the hypothesis is
    // returned as it came.
    if (!prefix.empty() && hypothesis.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), hypothesis.begin())) {
        hypothesis.erase(hypothesis.begin(), hypothesis.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    }
    return hypothesis;
}

std::optional<std::string> m2m100_code(std::string_view language_code) {
    for (const auto& [code, m2m100] : M2M100_LANGUAGE_CODES()) {
        if (code == language_code) return m2m100;
    }
    return std::nullopt;
}

}  // namespace detail

CTranslate2Backend::CTranslate2Backend(const std::string& model_path, const std::string& model_family,
                                       int threads, const std::string& speed_profile)
    : model_family_(model_family.empty() ? "m2m100" : model_family),
      speed_(detail::speed_settings(speed_profile, threads, detail::processor_count())) {
    // The same options_ go to every translator call, so the profile's beam size holds for all of
    // them.
    options_.beam_size = static_cast<std::size_t>(speed_.beam_size);
    options_.max_batch_size = 0;
    options_.return_scores = false;
    translator_ = std::make_unique<inference::Translator>(model_path, inference::Device::CPU,
                                                          inference::ComputeType::INT8,
                                                          static_cast<std::size_t>(speed_.thread_count), 1);
    tokenizer_ = load_tokenizer(model_path, model_family_);
    // fit_to_model reads input_token_limit_, so this step must come first, and it needs the
    // tokenizer's reported length, so it must follow the loading.
    input_token_limit_ = detail::input_token_limit(model_family_, tokenizer_->model_max_length());
    fit_to_model(translator_->model().model());
}

void CTranslate2Backend::fit_to_model(const inference::Model& model) {
    const inference::ModelConfig& config = model.config();
    // A model converted to add the end token itself must not read it twice.
    if (config.add_source_eos) runtime_source_eos_ = config.eos_token;
    // Counts the 0, 1 or 2 tokens the runtime inserts, which slice_length keeps room for.
    const std::size_t added = (config.add_source_bos ? 1 : 0) + (config.add_source_eos ? 1 : 0);
    // The runtime fails on a position past the model's table and cuts sources longer than its
    // input length, so no slice may be longer than either; and the output of a full slice must not
    // be cut short by the decoding length, nor run past the decoder's table.
    slice_length_ = detail::slice_length(input_token_limit_, position_rows(model, "encoder"),
                                         options_.max_input_length, added);
    // Uses the final slice_length_, so a position table that shortened the slices also shortens
    // the decoding room.
    options_.max_decoding_length = detail::decoding_length(slice_length_, position_rows(model, "decoder"));
}

CTranslate2Backend::~CTranslate2Backend() = default;

std::string CTranslate2Backend::translate_text(const std::string& text, const std::string& source_language,
                                               const std::string& target_language) {
    const std::vector<std::string> tokens = encode(text, source_language);
    const std::vector<std::string> prefix = target_prefix(target_language);
    // A text that fits, an empty one included, is one chunk; a longer one becomes slices, each
    // translated with the same prefix, and the results are joined with spaces.
    if (tokens.size() <= slice_length_) return translate_chunk(tokens, prefix);
    std::vector<std::string> results;
    for (const auto& slice : detail::slice_tokens(tokens, slice_length_)) {
        results.push_back(translate_chunk(slice, prefix));
    }
    return detail::join_slice_results(results);
}

std::vector<std::string> CTranslate2Backend::translate_batch(const std::vector<std::string>& texts,
                                                             const std::string& source_language,
                                                             const std::string& target_language) {
    if (texts.empty()) return {};
    // Every slice of every text goes into one call; first_chunk[i] is where text i's slices start.
    std::vector<std::vector<std::string>> chunks;
    std::vector<std::size_t> first_chunk;
    // Holds one entry more than there are texts: the last marks the end, so text i's results span
    // first_chunk[i] to first_chunk[i + 1]. Slice counts of 1, 3 and 1 give 0, 1, 4 and 5.
    first_chunk.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        first_chunk.push_back(chunks.size());
        std::vector<std::string> tokens = encode(text, source_language);
        // Every text adds at least one chunk, even when it encodes to no tokens, so no text's
        // range is empty.
        if (tokens.size() <= slice_length_) {
            chunks.push_back(std::move(tokens));
        } else {
            for (auto& slice : detail::slice_tokens(tokens, slice_length_)) chunks.push_back(std::move(slice));
        }
    }
    first_chunk.push_back(chunks.size());
    // The target prefix is resolved only after all texts are encoded, so an unmapped source code
    // fails before an unmapped target code, and either failure returns nothing.
    const std::vector<std::string> results = translate_chunks(chunks, target_prefix(target_language));

    std::vector<std::string> out;
    out.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto first = results.begin() + static_cast<std::ptrdiff_t>(first_chunk[i]);
        const auto last = results.begin() + static_cast<std::ptrdiff_t>(first_chunk[i + 1]);
        // A single result is already trimmed by decode_hypothesis; several results are joined the
        // way translate_text joins them.
        out.push_back(last - first == 1 ? *first : detail::join_slice_results({first, last}));
    }
    return out;
}

std::size_t CTranslate2Backend::batch_size() const {
    // With 4 threads this asks for 128 texts, 32 per worker.
    return DEFAULT_TRANSLATION_BATCH * static_cast<std::size_t>(speed_.thread_count);
}

std::string CTranslate2Backend::translate_chunk(const std::vector<std::string>& tokens,
                                                const std::vector<std::string>& target_prefix) {
    std::vector<std::vector<std::string>> prefixes;
    // Marian gets no prefixes at all; M2M100 forces its target-language token as the first output
    // token.
    if (!target_prefix.empty()) prefixes.push_back(target_prefix);
    const std::vector<inference::TranslationResult> results =
        translator_->translate_batch({tokens}, prefixes, options_);
    // When the runtime returns no result, the translation is empty rather than an error.
    return results.empty() ? std::string() : decode_hypothesis(results.front(), target_prefix);
}

std::vector<std::string> CTranslate2Backend::translate_chunks(const std::vector<std::vector<std::string>>& chunks,
                                                              const std::vector<std::string>& target_prefix) {
    std::vector<std::vector<std::string>> prefixes;
    // The call gets either one prefix per chunk or none; the runtime pairs prefixes with chunks by
    // index.
    if (!target_prefix.empty()) prefixes.assign(chunks.size(), target_prefix);
    const std::vector<inference::TranslationResult> results =
        translator_->translate_batch(chunks, prefixes, options_);
    std::vector<std::string> out;
    out.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Chunks past the end of the results decode as empty strings, so out always matches chunks
        // in length.
        out.push_back(i < results.size() ? decode_hypothesis(results[i], target_prefix) : std::string());
    }
    return out;
}

std::string CTranslate2Backend::decode_hypothesis(const inference::TranslationResult& result,
                                                  const std::vector<std::string>& target_prefix) const {
    std::vector<std::string> hypothesis;
    // Only the first hypothesis is used; when there is none, an empty token list is decoded.
    if (!result.hypotheses.empty()) hypothesis = result.hypotheses.front();
    hypothesis = detail::without_prefix(std::move(hypothesis), target_prefix);
    const std::string decoded = tokenizer_->decode(tokenizer_->convert_tokens_to_ids(hypothesis), true);
    return std::string(strip_whitespace(decoded));
}

std::vector<std::string> CTranslate2Backend::encode(const std::string& text,
                                                    const std::string& source_language) {
    if (model_family_ == "m2m100") {
        const std::optional<std::string> code = detail::m2m100_code(source_language);
        if (!code) throw CTranslate2BackendError("M2M100 source language not mapped: " + source_language);
        // The tokenizer's source language is state that each call resets, so calls must not
        // interleave on one back end.
        tokenizer_->set_source_language(*code);
    } else if (model_family_ != "marian") {
        // Reached on every call for any family other than the two handled, even though the
        // constructor accepted that family.
        throw CTranslate2BackendError("Unsupported model family: " + model_family_);
    }
    std::vector<std::string> tokens = tokenizer_->convert_ids_to_tokens(tokenizer_->encode(text));
    // Drops one trailing end token, and only when the runtime appends its own, so the source never
    // ends with two.
    if (runtime_source_eos_ && !tokens.empty() && tokens.back() == *runtime_source_eos_) tokens.pop_back();
    return tokens;
}

std::vector<std::string> CTranslate2Backend::target_prefix(const std::string& target_language) const {
    // A Marian model has one fixed direction, so it gets no prefix and the target code is ignored.
    if (model_family_ != "m2m100") return {};
    const std::optional<std::string> code = detail::m2m100_code(target_language);
    if (!code) throw CTranslate2BackendError("M2M100 target language not mapped: " + target_language);
    return {tokenizer_->language_token(*code)};
}

}  // namespace tolvane::translation
