#pragma once
// One loaded translation model in the CTranslate2 format: an OPUS-MT (Marian) model, which has one
// fixed direction, or an M2M100 model, which is told both languages for every text. It pairs the
// inference runtime's translator with the model folder's tokenizer, turns the speed profile into a
// thread count and a beam size, and cuts texts too long for the model into slices of tokens.
//
// Ownership and threads: a back end owns its translator and tokenizer for the life of its job and
// is used by the one thread that runs that job. The translator runs the profile's thread count of
// workers, each decoding its share of a batch with one thread: measured on OPUS-MT-size models,
// splitting batches over workers scales far better than threads inside each product.
// The back end takes no locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inference/translator.h"
#include "platform/tokenizer/tokenizer.h"
#include "tolvane/translation/backend.h"

namespace tolvane::inference {
class Model;
}

namespace tolvane::translation {

// A failure of the back end itself (a tokenizer that cannot be loaded, a language code the model
// does not take, an unknown family). Errors of the runtime and the tokenizer layer pass unchanged.
class CTranslate2BackendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view MARIAN_TOKENIZER_LOAD_ERROR =
    "Failed to load Marian tokenizer from the local model folder. This model should contain source.spm, "
    "target.spm, and vocab.json.";

// The program's language codes and the M2M100 code of each, in the order of LANGUAGE_LABELS.
const std::vector<std::pair<std::string, std::string>>& M2M100_LANGUAGE_CODES();

// What a speed profile asks of the translator.
struct SpeedSettings {
    int thread_count = 1;
    int beam_size = 2;

    bool operator==(const SpeedSettings&) const = default;
};

class CTranslate2Backend : public TranslationBackend {
public:
    // Loads the translator of the folder (int8 on the processor), then its tokenizer from local
    // files. An empty family means "m2m100". Fails when either cannot be loaded.
    CTranslate2Backend(const std::string& model_path, const std::string& model_family, int threads = 4,
                       const std::string& speed_profile = "balanced");
    ~CTranslate2Backend() override;

    // The text translated from source to target, trimmed; Marian models ignore both codes.
    std::string translate_text(const std::string& text, const std::string& source_language,
                               const std::string& target_language) override;
    // The texts' slices decoded together in one translator call; each result equals the one of
    // translate_text, since the runtime decodes every example of a batch on its own.
    std::vector<std::string> translate_batch(const std::vector<std::string>& texts,
                                             const std::string& source_language,
                                             const std::string& target_language) override;
    // A batch for each of the translator's workers, which decode their shares side by side.
    [[nodiscard]] std::size_t batch_size() const override;

    [[nodiscard]] const std::string& model_family() const noexcept { return model_family_; }
    [[nodiscard]] const SpeedSettings& speed_settings() const noexcept { return speed_; }
    [[nodiscard]] const inference::TranslationOptions& translation_options() const noexcept {
        return options_;
    }
    // The largest number of tokens sent to the model in one call, by family and model length.
    [[nodiscard]] std::size_t input_token_limit() const noexcept { return input_token_limit_; }
    // The longest slice actually sent: the limit, shortened where the model's position table or
    // the runtime's input length (less the tokens the runtime adds itself) holds fewer tokens.
    [[nodiscard]] std::size_t slice_length() const noexcept { return slice_length_; }
    // The end token that the runtime appends to every source itself, for models converted so.
    [[nodiscard]] const std::optional<std::string>& runtime_source_eos() const noexcept {
        return runtime_source_eos_;
    }
    [[nodiscard]] const platform::tokenizer::Tokenizer& tokenizer() const noexcept { return *tokenizer_; }
    [[nodiscard]] const inference::Translator& translator() const noexcept { return *translator_; }

protected:
    // One slice of tokens through the translator, the prefix forced in front of the output and
    // dropped again; the decoded text, trimmed. Virtual so that tests can watch the slices.
    virtual std::string translate_chunk(const std::vector<std::string>& tokens,
                                        const std::vector<std::string>& target_prefix);
    // Several slices through one translator call, each decoded as translate_chunk decodes it.
    virtual std::vector<std::string> translate_chunks(const std::vector<std::vector<std::string>>& chunks,
                                                      const std::vector<std::string>& target_prefix);

private:
    [[nodiscard]] std::string decode_hypothesis(const inference::TranslationResult& result,
                                                const std::vector<std::string>& target_prefix) const;
    void fit_to_model(const inference::Model& model);
    [[nodiscard]] std::vector<std::string> encode(const std::string& text,
                                                  const std::string& source_language);
    [[nodiscard]] std::vector<std::string> target_prefix(const std::string& target_language) const;

    std::string model_family_;
    SpeedSettings speed_;
    inference::TranslationOptions options_;
    std::unique_ptr<inference::Translator> translator_;
    std::unique_ptr<platform::tokenizer::Tokenizer> tokenizer_;
    std::size_t input_token_limit_ = 448;
    std::size_t slice_length_ = 448;
    // The end token that the runtime appends to every source by itself, when it does.
    std::optional<std::string> runtime_source_eos_;
};

namespace detail {

// The number of logical processors, at least 1.
int processor_count();
// The thread count and beam size of a profile name (trimmed, lower-cased, empty is "balanced") for
// the requested thread count (0 or less counts as 1) on a machine with that many processors.
SpeedSettings speed_settings(std::string_view speed_profile, int requested_threads, int processors);
// 448 for "marian"; otherwise L - 64 (at least 64) for a model maximum length L in [64, 100000),
// and 448 for any other or a missing L.
std::size_t input_token_limit(std::string_view model_family, std::optional<std::int64_t> model_max_length);
// The input token limit, no longer than the encoder's position rows or the runtime's maximum input
// length (0: none) once the runtime has added its own tokens; at least 1.
std::size_t slice_length(std::size_t input_token_limit, std::optional<std::int64_t> encoder_positions,
                         std::size_t max_input_length, std::size_t runtime_added_tokens);
// Room for an output twice as long as a full slice (at least the usual 256 steps), but never more
// steps than the decoder's position rows.
std::size_t decoding_length(std::size_t slice_length, std::optional<std::int64_t> decoder_positions);
// Consecutive slices of exactly limit tokens, the last one shorter.
std::vector<std::vector<std::string>> slice_tokens(const std::vector<std::string>& tokens, std::size_t limit);
// The slice results without the empty ones, joined with one space and trimmed.
std::string join_slice_results(const std::vector<std::string>& results);
// The hypothesis without the prefix when it begins with exactly the prefix tokens.
std::vector<std::string> without_prefix(std::vector<std::string> hypothesis,
                                        const std::vector<std::string>& prefix);
// The M2M100 code of a program language code, or nullopt when the table lacks it.
std::optional<std::string> m2m100_code(std::string_view language_code);

}  // namespace detail

}  // namespace tolvane::translation
