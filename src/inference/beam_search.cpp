#include "inference/beam_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "inference/ops.h"
#include "inference/parallel.h"

namespace tolvane::inference {

namespace {

constexpr float LOWEST = std::numeric_limits<float>::lowest();
// The score given to the beams that a forced prefix token leaves without a hypothesis of their own.
constexpr float DEAD_BEAM_SCORE = -1e10f;
// Rows are read in chunks that stay in the first-level cache, and scanned for candidates in blocks
// that one vector maximum can mostly reject.
constexpr int64_t SCAN_CHUNK = 2048;
constexpr int64_t CANDIDATE_BLOCK = 256;

bool is_end(int32_t id, const std::vector<int32_t>& end_ids) {
    return std::find(end_ids.begin(), end_ids.end(), id) != end_ids.end();
}

float normalised_score(float score, std::size_t length, float length_penalty) {
    if (length_penalty == 0.0f) return score;
    return score / std::pow(static_cast<float>(length), length_penalty);
}

struct Candidate {
    float score;
    int32_t beam;
    int32_t token;
};

// The best `count` (beam, token) pairs by cumulative score over the rows of one item, in
// descending order; equal scores keep the lower row and token first.
class CandidateList {
public:
    explicit CandidateList(std::size_t count) : capacity_(count) { list_.reserve(count + 1); }

    [[nodiscard]] float threshold() const { return full() ? list_.back().score : LOWEST; }
    [[nodiscard]] bool full() const { return list_.size() == capacity_; }

    void offer(float score, int32_t beam, int32_t token) {
        if (full() && !(score > list_.back().score)) return;
        auto position = std::upper_bound(list_.begin(), list_.end(), score,
                                         [](float value, const Candidate& c) { return value > c.score; });
        list_.insert(position, Candidate{score, beam, token});
        if (list_.size() > capacity_) list_.pop_back();
    }

    // Offers every logit of one row (raw, without the row's offset) and returns the log of the
    // row's softmax denominator, in a single pass over cache-sized chunks: each chunk's maximum and
    // exponential sum are taken while it is hot and combined as they come.
    float scan_row(const float* logits, int64_t size, int32_t beam) {
        float max = -std::numeric_limits<float>::infinity();
        float sum = 0.0f;
        for (int64_t start = 0; start < size; start += SCAN_CHUNK) {
            const int64_t length = std::min(SCAN_CHUNK, size - start);
            const float* chunk = logits + start;
            const float chunk_max = ops::max_value(chunk, length);
            const float chunk_sum = ops::sum_exp(chunk, length, chunk_max);
            if (chunk_max > max) {
                sum = sum * std::exp(max - chunk_max) + chunk_sum;
                max = chunk_max;
            } else {
                sum += chunk_sum * std::exp(chunk_max - max);
            }
            if (full() && !(chunk_max > threshold())) continue;
            for (int64_t block = 0; block < length; block += CANDIDATE_BLOCK) {
                const int64_t end = std::min(length, block + CANDIDATE_BLOCK);
                if (full() && !(ops::max_value(chunk + block, end - block) > threshold())) continue;
                for (int64_t j = block; j < end; ++j) offer(chunk[j], beam, static_cast<int32_t>(start + j));
            }
        }
        return max + std::log(sum);
    }

    [[nodiscard]] const std::vector<Candidate>& list() const { return list_; }

private:
    std::size_t capacity_;
    std::vector<Candidate> list_;
};

struct Beam {
    std::vector<int32_t> ids;
    float score = 0.0f;
    int32_t parent_row = 0;  // the decoder row this beam continues
};

struct ItemSearch {
    std::vector<int32_t> prefix;
    std::vector<Beam> beams;
    std::vector<Hypothesis> finished;
    bool done = false;
};

void add_finished(ItemSearch& item, std::vector<int32_t> ids, float score, const SearchOptions& options) {
    const std::size_t length = ids.size();
    item.finished.push_back(
        Hypothesis{std::move(ids), normalised_score(score, length, options.length_penalty)});
}

std::vector<Hypothesis> best_hypotheses(std::vector<Hypothesis> finished, std::size_t count) {
    std::stable_sort(finished.begin(), finished.end(),
                     [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
    if (finished.size() > count) finished.resize(count);
    return finished;
}

std::size_t wanted_hypotheses(const SearchOptions& options) {
    return static_cast<std::size_t>(std::lround(static_cast<double>(options.beam_size) * options.patience));
}

// A forced step: the prefix token continues the best candidate with its score reset to 0; the other
// candidates stay only as placeholders that can never win.
std::vector<Beam> forced_beams(ItemSearch& item, const std::vector<Candidate>& candidates, std::size_t step,
                               int64_t first_row, const SearchOptions& options) {
    std::vector<Beam> next;
    const bool last_step = step + 1 == options.max_length;
    for (std::size_t rank = 0; rank < candidates.size() && rank < options.beam_size; ++rank) {
        const Candidate& c = candidates[rank];
        Beam beam{item.beams[static_cast<std::size_t>(c.beam)].ids, rank == 0 ? 0.0f : DEAD_BEAM_SCORE,
                  static_cast<int32_t>(first_row + c.beam)};
        beam.ids.push_back(rank == 0 ? item.prefix[step] : c.token);
        if (last_step) {
            add_finished(item, std::move(beam.ids), beam.score, options);
        } else {
            next.push_back(std::move(beam));
        }
    }
    return next;
}

// A free step: the first beam_size candidates continue, except that an end token finishes its
// hypothesis and its place goes to the next candidate that is not an end token. End tokens below
// the first beam_size ranks are skipped. At the last step every top candidate finishes.
std::vector<Beam> free_beams(ItemSearch& item, const std::vector<Candidate>& candidates, std::size_t step,
                             int64_t first_row, const SearchOptions& options) {
    std::vector<Beam> next;
    const bool last_step = step + 1 == options.max_length;
    bool top_finished = false;
    for (std::size_t rank = 0; rank < candidates.size() && next.size() < options.beam_size; ++rank) {
        const Candidate& c = candidates[rank];
        const bool end = is_end(c.token, options.end_ids);
        if (end && rank >= options.beam_size) continue;
        if (last_step && rank >= options.beam_size) break;
        std::vector<int32_t> ids = item.beams[static_cast<std::size_t>(c.beam)].ids;
        ids.push_back(c.token);
        if (end || last_step) {
            top_finished = top_finished || rank == 0;
            add_finished(item, std::move(ids), c.score, options);
        } else {
            next.push_back(Beam{std::move(ids), c.score, static_cast<int32_t>(first_row + c.beam)});
        }
    }
    // Without a length penalty no later hypothesis can beat a finished best one.
    const bool early_stop =
        options.length_penalty == 0.0f && top_finished && item.finished.size() >= options.num_hypotheses;
    if (item.finished.size() >= wanted_hypotheses(options) || early_stop) item.done = true;
    return next;
}

std::vector<std::vector<Hypothesis>> beam_search(const TransformerDecoder& decoder, DecoderState& state,
                                                 const std::vector<SearchStart>& starts,
                                                 const SearchOptions& options) {
    const int64_t vocabulary = decoder.vocabulary_size();
    std::vector<ItemSearch> items(starts.size());
    std::vector<int32_t> tokens;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        items[i].prefix = starts[i].prefix;
        items[i].beams.push_back(Beam{{}, 0.0f, static_cast<int32_t>(i)});
        tokens.push_back(starts[i].start_id);
    }
    std::vector<float> logits;
    for (std::size_t step = 0; step < options.max_length && !tokens.empty(); ++step) {
        decoder.step(state, static_cast<int64_t>(step), tokens, logits);
        // Which item and beam each row holds; the rows' own work is independent.
        std::vector<std::pair<ItemSearch*, std::size_t>> row_beams;
        for (ItemSearch& item : items) {
            if (item.done) continue;
            for (std::size_t k = 0; k < item.beams.size(); ++k) row_beams.emplace_back(&item, k);
        }
        const auto rows = static_cast<int64_t>(row_beams.size());
        std::vector<CandidateList> row_candidates(row_beams.size(), CandidateList(2 * options.beam_size));
        std::vector<float> row_offsets(row_beams.size());
        parallel_for(rows, true, [&](int64_t row) {
            const auto& [item, k] = row_beams[static_cast<std::size_t>(row)];
            float* values = logits.data() + row * vocabulary;
            // Right after a prefix the other beams are placeholders, and none of them may end.
            detail::process_logits(values, vocabulary, item->beams[k].ids, step,
                                   step == item->prefix.size() && k > 0, options);
            CandidateList& candidates = row_candidates[static_cast<std::size_t>(row)];
            row_offsets[static_cast<std::size_t>(row)] =
                item->beams[k].score - candidates.scan_row(values, vocabulary, static_cast<int32_t>(k));
        });
        std::vector<int32_t> parents;
        tokens.clear();
        int64_t row = 0;
        for (ItemSearch& item : items) {
            if (item.done) continue;
            const int64_t first_row = row;
            CandidateList candidates(2 * options.beam_size);
            for (std::size_t k = 0; k < item.beams.size(); ++k, ++row) {
                const float offset = row_offsets[static_cast<std::size_t>(row)];
                for (const Candidate& c : row_candidates[static_cast<std::size_t>(row)].list()) {
                    candidates.offer(c.score + offset, c.beam, c.token);
                }
            }
            item.beams = step < item.prefix.size()
                             ? forced_beams(item, candidates.list(), step, first_row, options)
                             : free_beams(item, candidates.list(), step, first_row, options);
            if (step + 1 == options.max_length || item.beams.empty()) item.done = true;
            if (item.done) continue;
            for (const Beam& beam : item.beams) {
                parents.push_back(beam.parent_row);
                tokens.push_back(beam.ids.back());
            }
        }
        state.reorder(parents);
    }
    std::vector<std::vector<Hypothesis>> results;
    results.reserve(items.size());
    for (ItemSearch& item : items)
        results.push_back(best_hypotheses(std::move(item.finished), options.num_hypotheses));
    return results;
}

// Beam size 1: the best token at each step, with the log-probabilities summed only when asked for.
std::vector<std::vector<Hypothesis>> greedy_search(const TransformerDecoder& decoder, DecoderState& state,
                                                   const std::vector<SearchStart>& starts,
                                                   const SearchOptions& options) {
    const int64_t vocabulary = decoder.vocabulary_size();
    std::vector<Beam> sequences(starts.size());
    std::vector<std::vector<Hypothesis>> results(starts.size());
    std::vector<std::size_t> active;
    std::vector<int32_t> tokens;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        active.push_back(i);
        tokens.push_back(starts[i].start_id);
    }
    std::vector<float> logits;
    for (std::size_t step = 0; step < options.max_length && !active.empty(); ++step) {
        decoder.step(state, static_cast<int64_t>(step), tokens, logits);
        // The best token of each row (and its log-probability when scores are wanted), row by row
        // over the thread team.
        const auto rows = static_cast<int64_t>(active.size());
        std::vector<int32_t> best(active.size());
        std::vector<float> log_probability(active.size(), 0.0f);
        parallel_for(rows, true, [&](int64_t row) {
            const std::size_t item = active[static_cast<std::size_t>(row)];
            if (step < starts[item].prefix.size()) return;
            float* values = logits.data() + row * vocabulary;
            detail::process_logits(values, vocabulary, sequences[item].ids, step, false, options);
            if (!options.return_scores) {
                best[static_cast<std::size_t>(row)] = static_cast<int32_t>(ops::argmax(values, vocabulary));
                return;
            }
            CandidateList top(1);
            const float log_sum = top.scan_row(values, vocabulary, 0);
            best[static_cast<std::size_t>(row)] = top.list().front().token;
            log_probability[static_cast<std::size_t>(row)] = top.list().front().score - log_sum;
        });
        std::vector<int32_t> parents;
        std::vector<std::size_t> still_active;
        tokens.clear();
        for (std::size_t row = 0; row < active.size(); ++row) {
            const std::size_t item = active[row];
            Beam& sequence = sequences[item];
            const std::vector<int32_t>& prefix = starts[item].prefix;
            int32_t token = best[row];
            if (step < prefix.size()) {
                // A forced step: the prefix token with its score reset.
                token = prefix[step];
                sequence.score = 0.0f;
            } else {
                sequence.score += log_probability[row];
            }
            sequence.ids.push_back(token);
            const bool finished =
                (step >= prefix.size() && is_end(token, options.end_ids)) || step + 1 == options.max_length;
            if (finished) {
                const std::size_t length = sequence.ids.size();
                results[item].push_back(
                    Hypothesis{std::move(sequence.ids),
                               normalised_score(sequence.score, length, options.length_penalty)});
                continue;
            }
            parents.push_back(static_cast<int32_t>(row));
            still_active.push_back(item);
            tokens.push_back(token);
        }
        state.reorder(parents);
        active = std::move(still_active);
    }
    return results;
}

}  // namespace

namespace detail {

void process_logits(float* logits, int64_t vocabulary_size, const std::vector<int32_t>& sequence,
                    std::size_t step, bool ban_end_ids, const SearchOptions& options) {
    auto in_range = [vocabulary_size](int32_t id) { return id >= 0 && id < vocabulary_size; };
    if (options.repetition_penalty != 1.0f && !sequence.empty()) {
        std::vector<int32_t> seen = sequence;
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        for (const int32_t id : seen) {
            if (!in_range(id)) continue;
            float& value = logits[id];
            value = value < 0.0f ? value * options.repetition_penalty : value / options.repetition_penalty;
        }
    }
    const std::size_t n = options.no_repeat_ngram_size;
    if (n > 0 && sequence.size() + 1 >= n) {
        // Every earlier occurrence of the last n - 1 tokens bans the token that followed it.
        const std::size_t context = n - 1;
        const std::size_t tail = sequence.size() - context;
        for (std::size_t start = 0; start + context < sequence.size(); ++start) {
            if (std::equal(sequence.begin() + static_cast<std::ptrdiff_t>(start),
                           sequence.begin() + static_cast<std::ptrdiff_t>(start + context),
                           sequence.begin() + static_cast<std::ptrdiff_t>(tail))) {
                const int32_t banned = sequence[start + context];
                if (in_range(banned)) logits[banned] = LOWEST;
            }
        }
    }
    if (options.disabled_unk_id && in_range(*options.disabled_unk_id))
        logits[*options.disabled_unk_id] = LOWEST;
    if (step < options.min_length || ban_end_ids) {
        for (const int32_t id : options.end_ids) {
            if (in_range(id))
                logits[id] = ban_end_ids && step >= options.min_length ? DEAD_BEAM_SCORE : LOWEST;
        }
    }
}

}  // namespace detail

std::vector<std::vector<Hypothesis>> search(const TransformerDecoder& decoder, DecoderState& state,
                                            const std::vector<SearchStart>& starts,
                                            const SearchOptions& options) {
    if (options.beam_size <= 1) return greedy_search(decoder, state, starts, options);
    return beam_search(decoder, state, starts, options);
}

}  // namespace tolvane::inference
