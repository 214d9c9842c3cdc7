#pragma once
// Translation of token sequences with a Transformer model folder in the CTranslate2 format.
//
// A Translator owns the loaded model and a pool of inter_threads workers; each worker computes its
// matrix products with intra_threads threads. translate_batch may be called from several threads at
// once: the calls share the workers, and one call spreads its batch items over them. With int8
// weights the results do not depend on the thread counts (integer products are exact); float32
// products may differ in their last bits. The model folder is read once, in the constructor.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "inference/types.h"

namespace tolvane::inference {

struct TranslationOptions {
    std::size_t beam_size = 2;              // 1 means greedy search
    float patience = 1.0f;                  // a sentence stops after round(beam_size * patience) hypotheses
    float length_penalty = 1.0f;            // hypothesis score = log-probability / length^length_penalty
    float repetition_penalty = 1.0f;        // > 1 penalises tokens already produced
    std::size_t no_repeat_ngram_size = 0;   // > 0 forbids repeating any n-gram of that size
    bool disable_unk = false;               // never produce the unknown token
    std::vector<std::string> end_token;     // tokens that end a hypothesis; empty means the model's eos
    bool return_end_token = false;          // keep the end token in the returned hypotheses
    std::size_t max_input_length = 1024;    // longer sources are cut, keeping their end token; 0 keeps all
    std::size_t max_decoding_length = 256;  // decoding steps, target prefix included
    std::size_t min_decoding_length = 1;    // steps before an end token may be produced
    std::size_t num_hypotheses = 1;         // hypotheses returned per example
    bool return_scores = false;             // fill TranslationResult::scores
    std::size_t max_batch_size = 0;         // examples decoded together; 0 means no limit
};

struct TranslationResult {
    std::vector<std::vector<std::string>> hypotheses;  // best first, target prefix included
    std::vector<float> scores;                         // one per hypothesis when return_scores is set

    [[nodiscard]] const std::vector<std::string>& output() const { return hypotheses.at(0); }
    [[nodiscard]] float score() const { return scores.at(0); }
};

class TranslatorWorkers;
class TransformerModel;

class Translator {
public:
    // intra_threads 0 means the number of logical processors, at most 4. Throws InferenceError
    // (naming the folder or file) when the model cannot be loaded or uses features outside scope.
    Translator(const std::string& model_path, Device device = Device::CPU,
               ComputeType compute_type = ComputeType::DEFAULT, std::size_t inter_threads = 1,
               std::size_t intra_threads = 0);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // target_prefix is empty or has one (possibly empty) token list per example.
    [[nodiscard]] std::vector<TranslationResult> translate_batch(
        const std::vector<std::vector<std::string>>& source,
        const std::vector<std::vector<std::string>>& target_prefix = {},
        const TranslationOptions& options = {}) const;

    // The number of workers that translate examples side by side (inter_threads).
    [[nodiscard]] std::size_t num_translators() const noexcept { return inter_threads_; }
    [[nodiscard]] std::size_t intra_threads() const noexcept { return intra_threads_; }
    [[nodiscard]] const TransformerModel& model() const noexcept { return *model_; }

private:
    std::shared_ptr<const TransformerModel> model_;
    std::size_t inter_threads_;
    std::size_t intra_threads_;
    std::unique_ptr<TranslatorWorkers> workers_;
};

}  // namespace tolvane::inference
