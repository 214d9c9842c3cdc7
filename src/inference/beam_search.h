#pragma once
// Greedy and beam search over a TransformerDecoder: forced target prefixes, per-step logit rules
// (minimum length, unknown token, repetition penalty, repeated n-grams), length penalty and
// patience. A search runs on the calling thread with its own DecoderState.

#include <cstdint>
#include <optional>
#include <vector>

#include "inference/transformer.h"

namespace tolvane::inference {

struct SearchOptions {
    std::size_t beam_size = 2;               // 1 means greedy search
    float patience = 1.0f;                   // a sentence stops after round(beam_size * patience) hypotheses
    float length_penalty = 1.0f;             // final score = score / length^length_penalty
    float repetition_penalty = 1.0f;         // > 1 discourages tokens already in the hypothesis
    std::size_t no_repeat_ngram_size = 0;    // 0 allows repeated n-grams
    std::optional<int32_t> disabled_unk_id;  // a token never produced
    std::vector<int32_t> end_ids;            // tokens that finish a hypothesis
    std::size_t max_length = 256;            // decoding steps, prefix included
    std::size_t min_length = 1;              // no end token before this step
    std::size_t num_hypotheses = 1;
    bool return_scores = false;  // greedy search skips the normalisation otherwise
};

// What the decoder starts from for one batch item.
struct SearchStart {
    int32_t start_id = 0;
    std::vector<int32_t> prefix;  // forced tokens after the start token
};

struct Hypothesis {
    std::vector<int32_t> ids;  // prefix and generated tokens, end token included when produced
    float score = 0.0f;
};

// The best hypotheses of each item, best first.
std::vector<std::vector<Hypothesis>> search(const TransformerDecoder& decoder, DecoderState& state,
                                            const std::vector<SearchStart>& starts,
                                            const SearchOptions& options);

namespace detail {

// One change that a per-step rule makes to a row's logits: the repetition penalty, or a value set.
struct LogitEdit {
    int32_t id = 0;
    bool penalise = false;  // divide a positive logit by `value`, multiply a negative one
    float value = 0.0f;
};

// The changes of the per-step rules to one row, sorted by token (one token's in the order made).
std::vector<LogitEdit> logit_edits(const std::vector<int32_t>& sequence, std::size_t step, bool ban_end_ids,
                                   const SearchOptions& options, int64_t vocabulary_size);
// Applies to values[0, count), the logits of tokens first .. first + count, the edits that fall
// there; false when none does.
bool apply_logit_edits(float* values, int64_t first, int64_t count, const std::vector<LogitEdit>& edits);

// The per-step rules applied to one row of logits before the softmax.
void process_logits(float* logits, int64_t vocabulary_size, const std::vector<int32_t>& sequence,
                    std::size_t step, bool ban_end_ids, const SearchOptions& options);

}  // namespace detail

}  // namespace tolvane::inference
