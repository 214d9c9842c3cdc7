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
// and groups that one vector maximum can mostly reject.
constexpr int64_t SCAN_CHUNK = 2048;
constexpr int64_t CANDIDATE_BLOCK = 256;
constexpr int64_t CANDIDATE_GROUP = 16;

// Room for one row of logits on this thread: made there and used at once, it stays in the cache.
float* row_scratch(int64_t vocabulary) {
    thread_local std::vector<float> scratch;
    if (scratch.size() < static_cast<std::size_t>(vocabulary))
        scratch.resize(static_cast<std::size_t>(vocabulary));
    return scratch.data();
}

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

    // Offers the logits of one chunk whose maximum is known, tokens from `first` on. Once the list
    // is full only values above its threshold can enter, so blocks, and the 16 values within them,
    // whose maximum is not above it are passed over whole.
    void offer_chunk(const float* chunk, int64_t length, float chunk_max, int64_t first, int32_t beam) {
        if (full() && !(chunk_max > threshold())) return;
        for (int64_t block = 0; block < length; block += CANDIDATE_BLOCK) {
            const int64_t end = std::min(length, block + CANDIDATE_BLOCK);
            if (full() && !(ops::max_value(chunk + block, end - block) > threshold())) continue;
            for (int64_t group = block; group < end; group += CANDIDATE_GROUP) {
                const int64_t group_end = std::min(end, group + CANDIDATE_GROUP);
                if (full() && !(ops::max_value(chunk + group, group_end - group) > threshold())) continue;
                for (int64_t j = group; j < group_end; ++j)
                    offer(chunk[j], beam, static_cast<int32_t>(first + j));
            }
        }
    }

    [[nodiscard]] const std::vector<Candidate>& list() const { return list_; }

private:
    std::size_t capacity_;
    std::vector<Candidate> list_;
};

// The log of a row's softmax denominator, from the row's chunks as they come: each chunk's maximum
// and exponential sum are taken while it is hot and combined with the rest.
class RowNormaliser {
public:
    void add_chunk(float chunk_max, float chunk_sum) {
        if (chunk_max > max_) {
            sum_ = sum_ * std::exp(max_ - chunk_max) + chunk_sum;
            max_ = chunk_max;
        } else {
            sum_ += chunk_sum * std::exp(chunk_max - max_);
        }
    }
    [[nodiscard]] float log_sum() const { return max_ + std::log(sum_); }

private:
    float max_ = -std::numeric_limits<float>::infinity();
    float sum_ = 0.0f;
};

// Columns first .. first + count of one row (raw logits, without the row's offset), chunk by
// chunk, into its denominator and, when given, its candidates; `maxima` holds each chunk's maximum. Blocks
// that are whole multiples of the chunk keep the chunks where a scan of the whole row would have them.
void scan_columns(const float* values, const float* maxima, int64_t count, int64_t first, int32_t beam,
                  RowNormaliser& normaliser, CandidateList* candidates) {
    for (int64_t start = 0; start < count; start += SCAN_CHUNK) {
        const int64_t length = std::min(SCAN_CHUNK, count - start);
        const float* chunk = values + start;
        const float chunk_max = maxima[start / SCAN_CHUNK];
        normaliser.add_chunk(chunk_max, ops::sum_exp(chunk, length, chunk_max));
        if (candidates) candidates->offer_chunk(chunk, length, chunk_max, first + start, beam);
    }
}

// The first best logit of a row, from the row's blocks as they come.
struct BestToken {
    float value = 0.0f;
    int32_t token = 0;
    bool seen = false;

    void add(const float* values, int64_t count, int64_t first, const float* maxima) {
        float block_max = maxima[0];
        for (int64_t c = 1; c * SCAN_CHUNK < count; ++c) block_max = std::max(block_max, maxima[c]);
        if (seen && !(block_max > value)) return;
        for (int64_t j = 0; j < count; ++j) {
            if (values[j] == block_max) {
                value = block_max;
                token = static_cast<int32_t>(first + j);
                seen = true;
                return;
            }
        }
    }
};

// Makes the step's logits block by block and hands each row's block, with the rules of the step
// applied, to `use(row, values, count, first, maxima)` (the maximum of each scan chunk), rows spread
// over the thread team.
template <typename UseBlock>
void for_each_logit_block(StepLogits& logits, const std::vector<std::vector<detail::LogitEdit>>& edits,
                          UseBlock&& use) {
    static_assert(LOGIT_BLOCK % SCAN_CHUNK == 0, "a block is whole chunks, so chunks stay where they were");
    const int64_t vocabulary = logits.vocabulary_size();
    for (int64_t first = 0; first < vocabulary; first += LOGIT_BLOCK) {
        const int64_t count = std::min(LOGIT_BLOCK, vocabulary - first);
        logits.make_columns(first, count);
        parallel_for(logits.rows(), true, [&](int64_t row) {
            float maxima[LOGIT_BLOCK / SCAN_CHUNK];
            float* values = logits.row_columns(row, row_scratch(count), SCAN_CHUNK, maxima);
            if (detail::apply_logit_edits(values, first, count, edits[static_cast<std::size_t>(row)])) {
                for (int64_t start = 0; start < count; start += SCAN_CHUNK)
                    maxima[start / SCAN_CHUNK] =
                        ops::max_value(values + start, std::min(SCAN_CHUNK, count - start));
            }
            use(row, values, count, first, maxima);
        });
    }
}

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
    for (std::size_t step = 0; step < options.max_length && !tokens.empty(); ++step) {
        StepLogits logits = decoder.step(state, static_cast<int64_t>(step), tokens);
        // Which item and beam each row holds; the rows' own work is independent.
        std::vector<std::pair<ItemSearch*, std::size_t>> row_beams;
        for (ItemSearch& item : items) {
            if (item.done) continue;
            for (std::size_t k = 0; k < item.beams.size(); ++k) row_beams.emplace_back(&item, k);
        }
        const auto rows = static_cast<int64_t>(row_beams.size());
        std::vector<std::vector<detail::LogitEdit>> edits(row_beams.size());
        for (std::size_t row = 0; row < row_beams.size(); ++row) {
            const auto& [item, k] = row_beams[row];
            // Right after a prefix the other beams are placeholders, and none of them may end.
            edits[row] = detail::logit_edits(item->beams[k].ids, step, step == item->prefix.size() && k > 0,
                                             options, vocabulary);
        }
        std::vector<CandidateList> row_candidates(row_beams.size(), CandidateList(2 * options.beam_size));
        std::vector<RowNormaliser> normalisers(row_beams.size());
        for_each_logit_block(
            logits, edits,
            [&](int64_t row, const float* values, int64_t count, int64_t first, const float* maxima) {
                const auto index = static_cast<std::size_t>(row);
                const auto k = static_cast<int32_t>(row_beams[index].second);
                scan_columns(values, maxima, count, first, k, normalisers[index], &row_candidates[index]);
            });
        std::vector<float> row_offsets(row_beams.size());
        for (int64_t row = 0; row < rows; ++row) {
            const auto& [item, k] = row_beams[static_cast<std::size_t>(row)];
            row_offsets[static_cast<std::size_t>(row)] =
                item->beams[k].score - normalisers[static_cast<std::size_t>(row)].log_sum();
        }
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
    for (std::size_t step = 0; step < options.max_length && !active.empty(); ++step) {
        StepLogits logits = decoder.step(state, static_cast<int64_t>(step), tokens);
        // The best token of each row (and its log-probability when scores are wanted); a forced
        // step needs neither.
        const auto rows = static_cast<int64_t>(active.size());
        bool any_free = false;
        std::vector<std::vector<detail::LogitEdit>> edits(active.size());
        for (std::size_t row = 0; row < active.size(); ++row) {
            const std::size_t item = active[row];
            if (step < starts[item].prefix.size()) continue;
            any_free = true;
            edits[row] = detail::logit_edits(sequences[item].ids, step, false, options, vocabulary);
        }
        std::vector<BestToken> best_tokens(active.size());
        std::vector<CandidateList> tops(options.return_scores ? active.size() : 0, CandidateList(1));
        std::vector<RowNormaliser> normalisers(tops.size());
        if (any_free) {
            for_each_logit_block(
                logits, edits,
                [&](int64_t row, const float* values, int64_t count, int64_t first, const float* maxima) {
                    const auto index = static_cast<std::size_t>(row);
                    if (step < starts[active[index]].prefix.size()) return;
                    if (options.return_scores) {
                        scan_columns(values, maxima, count, first, 0, normalisers[index], &tops[index]);
                    } else {
                        best_tokens[index].add(values, count, first, maxima);
                    }
                });
        }
        std::vector<int32_t> best(active.size());
        std::vector<float> log_probability(active.size(), 0.0f);
        for (int64_t row = 0; row < rows; ++row) {
            const auto index = static_cast<std::size_t>(row);
            if (step < starts[active[index]].prefix.size()) continue;
            if (options.return_scores) {
                best[index] = tops[index].list().front().token;
                log_probability[index] = tops[index].list().front().score - normalisers[index].log_sum();
            } else {
                best[index] = best_tokens[index].token;
            }
        }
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

std::vector<LogitEdit> logit_edits(const std::vector<int32_t>& sequence, std::size_t step, bool ban_end_ids,
                                   const SearchOptions& options, int64_t vocabulary_size) {
    std::vector<LogitEdit> edits;
    auto in_range = [vocabulary_size](int32_t id) { return id >= 0 && id < vocabulary_size; };
    if (options.repetition_penalty != 1.0f && !sequence.empty()) {
        std::vector<int32_t> seen = sequence;
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        for (const int32_t id : seen) {
            if (in_range(id)) edits.push_back({id, true, options.repetition_penalty});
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
                if (in_range(banned)) edits.push_back({banned, false, LOWEST});
            }
        }
    }
    if (options.disabled_unk_id && in_range(*options.disabled_unk_id))
        edits.push_back({*options.disabled_unk_id, false, LOWEST});
    if (step < options.min_length || ban_end_ids) {
        for (const int32_t id : options.end_ids) {
            if (in_range(id))
                edits.push_back(
                    {id, false, ban_end_ids && step >= options.min_length ? DEAD_BEAM_SCORE : LOWEST});
        }
    }
    // By token, the edits of one token in the order they were made.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const LogitEdit& a, const LogitEdit& b) { return a.id < b.id; });
    return edits;
}

bool apply_logit_edits(float* values, int64_t first, int64_t count, const std::vector<LogitEdit>& edits) {
    auto edit = std::lower_bound(edits.begin(), edits.end(), first,
                                 [](const LogitEdit& e, int64_t id) { return e.id < id; });
    const bool any = edit != edits.end() && edit->id < first + count;
    for (; edit != edits.end() && edit->id < first + count; ++edit) {
        float& value = values[edit->id - first];
        if (edit->penalise) {
            value = value < 0.0f ? value * edit->value : value / edit->value;
        } else {
            value = edit->value;
        }
    }
    return any;
}

void process_logits(float* logits, int64_t vocabulary_size, const std::vector<int32_t>& sequence,
                    std::size_t step, bool ban_end_ids, const SearchOptions& options) {
    apply_logit_edits(logits, 0, vocabulary_size,
                      logit_edits(sequence, step, ban_end_ids, options, vocabulary_size));
}

}  // namespace detail

std::vector<std::vector<Hypothesis>> search(const TransformerDecoder& decoder, DecoderState& state,
                                            const std::vector<SearchStart>& starts,
                                            const SearchOptions& options) {
    if (options.beam_size <= 1) return greedy_search(decoder, state, starts, options);
    return beam_search(decoder, state, starts, options);
}

}  // namespace tolvane::inference
