// Greedy and beam search against a from-scratch search over the double-precision reference, the
// per-step logit rules, and how sources and prefixes become ids.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "inference/beam_search.h"
#include "inference/model_reader.h"
#include "inference/transformer.h"
#include "inference/translation_inputs.h"
#include "reference_transformer.h"
#include "support/ct2_model_writer.h"

namespace tolvane::testing {
namespace {

using inference::Hypothesis;
using inference::SearchOptions;

// The search exactly as the format notes state it, recomputing every step from scratch.
std::vector<Hypothesis> reference_search(const ReferenceTransformer& reference, const Matrix& memory,
                                         int32_t start_id, const std::vector<int32_t>& prefix,
                                         const SearchOptions& options) {
    // One live hypothesis: the ids chosen so far, without the start token, and their summed
    // log-probability.
    struct Beam {
        std::vector<int32_t> ids;
        double score;
    };
    // One way to extend beam `beam` by `token`; `score` already includes that beam's own score.
    struct Candidate {
        double score;
        std::size_t beam;
        int32_t token;
    };
    const std::size_t k_beams = options.beam_size;
    // The number of finished hypotheses that ends the search early: for example, beam 2 with
    // patience 2.0 rounds to 4.
    const auto wanted =
        static_cast<std::size_t>(std::lround(static_cast<double>(k_beams) * options.patience));
    auto is_end = [&](int32_t id) {
        return std::find(options.end_ids.begin(), options.end_ids.end(), id) != options.end_ids.end();
    };
    // Divides the summed log-probability by length^length_penalty, where the length counts every
    // chosen id, including the end token and any prefix ids. A penalty of 0 makes the divisor 1,
    // so the raw score is kept.
    auto finish = [&](std::vector<Hypothesis>& done, std::vector<int32_t> ids, double score) {
        const double length = static_cast<double>(ids.size());
        done.push_back(
            {std::move(ids), static_cast<float>(score / std::pow(length, options.length_penalty))});
    };
    // A single empty beam, so the first step draws candidates from one row only.
    std::vector<Beam> beams = {{{}, 0.0}};
    std::vector<Hypothesis> finished;
    for (std::size_t step = 0; step < options.max_length && !beams.empty(); ++step) {
        // On the last allowed step every surviving candidate is finished instead of continued.
        const bool last = step + 1 == options.max_length;
        std::vector<Candidate> candidates;
        for (std::size_t k = 0; k < beams.size(); ++k) {
            // The whole history is rebuilt with the start token in front, and the reference
            // recomputes it from nothing, so no cached decoder state can hide an error.
            std::vector<int32_t> tokens = {start_id};
            tokens.insert(tokens.end(), beams[k].ids.begin(), beams[k].ids.end());
            const std::vector<double> exact = reference.next_logits(memory, tokens);
            std::vector<float> logits(exact.begin(), exact.end());
            // The rules see only the chosen ids, without the start token. The fifth argument is
            // true only for beams after the first, on the step that directly follows the prefix.
            inference::detail::process_logits(logits.data(), static_cast<int64_t>(logits.size()),
                                              beams[k].ids, step, step == prefix.size() && k > 0, options);
            // A log-softmax with the maximum subtracted so that exp cannot overflow. Logits that
            // the rules set to the lowest float contribute exp(...) = 0 to the sum.
            double max = -std::numeric_limits<double>::infinity();
            for (const float v : logits) max = std::max(max, static_cast<double>(v));
            double sum = 0.0;
            for (const float v : logits) sum += std::exp(v - max);
            // Every token of every beam becomes a candidate. With logits {1, 2}: max is 2, sum =
            // e^-1 + 1 ≈ 1.368, and its log is ≈ 0.313, so token 1 adds about -0.313 to the beam
            // score.
            for (std::size_t t = 0; t < logits.size(); ++t) {
                candidates.push_back(
                    {beams[k].score + logits[t] - max - std::log(sum), k, static_cast<int32_t>(t)});
            }
        }
        // Stable, so tied candidates keep their push order: the lower beam index first, then the
        // lower token id.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
        // Twice the beam size is kept, so that even if up to k of them are end tokens, k beams can
        // still continue.
        candidates.resize(std::min(candidates.size(), 2 * k_beams));
        std::vector<Beam> next;
        bool top_finished = false;
        for (std::size_t rank = 0; rank < candidates.size() && next.size() < k_beams; ++rank) {
            const Candidate& c = candidates[rank];
            std::vector<int32_t> ids = beams[c.beam].ids;
            // Inside the prefix, rank 0 is forced onto the prefix token with score 0. The other
            // top-k ranks keep their own token at -1e10, so they stay as beams but can never
            // outrank the forced path.
            if (step < prefix.size()) {
                if (rank >= k_beams) break;
                ids.push_back(rank == 0 ? prefix[step] : c.token);
                const double score = rank == 0 ? 0.0 : -1e10;
                if (last) {
                    finish(finished, ids, score);
                } else {
                    next.push_back({ids, score});
                }
                continue;
            }
            ids.push_back(c.token);
            // An end token ranked outside the top k is dropped rather than finished.
            if (is_end(c.token) && rank >= k_beams) continue;
            if (last && rank >= k_beams) break;
            // top_finished records whether this step's single best candidate ended a hypothesis.
            if (is_end(c.token) || last) {
                top_finished = top_finished || rank == 0;
                finish(finished, ids, c.score);
            } else {
                next.push_back({ids, c.score});
            }
        }
        // Stopping is only considered once the prefix has been placed. Without a length penalty,
        // scores are unnormalised sums of log-probabilities, which only fall. Once the best
        // candidate has finished, no open beam can overtake it, so the search may stop when it has
        // num_hypotheses results.
        if (step >= prefix.size() &&
            (finished.size() >= wanted ||
             (options.length_penalty == 0 && top_finished && finished.size() >= options.num_hypotheses))) {
            break;
        }
        beams = std::move(next);
    }
    // Best normalised score first, with ties left in the order in which they finished; only
    // num_hypotheses are returned.
    std::stable_sort(finished.begin(), finished.end(),
                     [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
    finished.resize(std::min(finished.size(), options.num_hypotheses));
    return finished;
}

// The last three fields have defaults, so most cases list only the first six.
struct SearchCase {
    const char* name;
    std::size_t beam;
    float length_penalty;
    float patience;
    std::size_t num_hypotheses;
    std::vector<int32_t> prefix;
    float repetition_penalty = 1.0f;
    std::size_t no_repeat_ngram_size = 0;
    std::size_t min_length = 1;
};

// The default vocabulary fits one block of logits; the larger one takes two whole blocks and a
// partial one, so that rules and candidates are found in every block.
class Search : public ::testing::TestWithParam<int64_t> {};

TEST_P(Search, GreedyAndBeamSearchMatchTheReferenceSearch) {
    TransformerShape shape;
    shape.vocabulary_size = GetParam();
    TestModel model = random_transformer(shape, 5);
    // Make the end token likely enough that hypotheses finish at different steps.
    model.weights["decoder/projection/bias"].values[0] += 2.5f;
    // The runtime loads the in-memory files in float32, and the reference runs in double without
    // int8, so only float rounding separates them.
    const inference::ModelMemoryReader reader("random", model_folder_files(model, {}));
    const inference::TransformerModel runtime(
        inference::Model::load(reader, inference::ComputeType::FLOAT32));
    const ReferenceTransformer reference(model, false);
    const std::vector<std::vector<int32_t>> sources = {{3, 5, 7, 9, 0}, {11, 4, 0}, {6, 0}};
    std::vector<Matrix> memories;
    for (const auto& source : sources) memories.push_back(reference.encode(source));

    const SearchCase cases[] = {
        {"greedy", 1, 1.0f, 1.0f, 1, {}},
        {"greedy with prefix and penalties", 1, 1.0f, 1.0f, 1, {8, 8}, 1.5f, 2},
        {"beam 2", 2, 1.0f, 1.0f, 2, {}},
        {"beam 4", 4, 1.0f, 1.0f, 4, {}},
        {"no length penalty stops early", 2, 0.0f, 1.0f, 1, {}},
        {"patience", 2, 1.0f, 2.0f, 3, {}},
        {"prefix", 3, 1.0f, 1.0f, 2, {9, 12}},
        {"penalties and minimum length", 2, 0.5f, 1.0f, 2, {}, 1.5f, 2, 3},
    };
    for (const SearchCase& c : cases) {
        SearchOptions options;
        options.beam_size = c.beam;
        options.length_penalty = c.length_penalty;
        options.patience = c.patience;
        options.num_hypotheses = c.num_hypotheses;
        options.repetition_penalty = c.repetition_penalty;
        options.no_repeat_ngram_size = c.no_repeat_ngram_size;
        options.min_length = c.min_length;
        options.end_ids = {0};
        options.max_length = 7;
        options.return_scores = true;
        std::vector<inference::SearchStart> starts(sources.size(), inference::SearchStart{0, c.prefix});
        // All three sources are encoded and searched as one batch, while the reference searches
        // each item alone against its own memory. Batching must therefore change neither the ids
        // nor the scores.
        inference::DecoderState state = runtime.decoder().start(runtime.encoder().encode(sources));
        const auto results = inference::search(runtime.decoder(), state, starts, options);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const auto expected = reference_search(reference, memories[i], 0, c.prefix, options);
            ASSERT_EQ(results[i].size(), expected.size()) << c.name << " item " << i;
            for (std::size_t h = 0; h < expected.size(); ++h) {
                EXPECT_EQ(results[i][h].ids, expected[h].ids)
                    << c.name << " item " << i << " hypothesis " << h;
                // Scores only need to agree to 1e-4, because the runtime sums float
                // log-probabilities and the reference sums doubles.
                EXPECT_NEAR(results[i][h].score, expected[h].score, 1e-4) << c.name << " item " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vocabularies, Search,
                         ::testing::Values(int64_t{24}, 2 * inference::LOGIT_BLOCK + 808),
                         [](const auto& info) { return "vocabulary_" + std::to_string(info.param); });

TEST(LogitRules, EachRuleChangesOnlyWhatItShould) {
    constexpr float LOWEST = std::numeric_limits<float>::lowest();
    struct Case {
        const char* name;
        std::vector<int32_t> sequence;
        std::size_t step;
        SearchOptions options;
        std::vector<float> expected;
    };
    // Fixes the end id at 0 and switches the minimum length off, so each case changes only the
    // rule it names.
    auto options = [](auto change) {
        SearchOptions o;
        o.end_ids = {0};
        o.min_length = 0;
        change(o);
        return o;
    };
    const std::vector<float> logits = {1.0f, 2.0f, -2.0f, 4.0f, 0.5f};
    // In the minimum-length case, step 1 is below min_length 2, so only end id 0 becomes the
    // lowest float.
    const Case cases[] = {
        {"nothing", {1, 2}, 3, options([](SearchOptions&) {}), logits},
        {"minimum length bans the end ids",
         {},
         1,
         options([](SearchOptions& o) { o.min_length = 2; }),
         {LOWEST, 2.0f, -2.0f, 4.0f, 0.5f}},
        {"unknown token",
         {},
         0,
         options([](SearchOptions& o) { o.disabled_unk_id = 4; }),
         {1.0f, 2.0f, -2.0f, 4.0f, LOWEST}},
        // Divided when positive, multiplied when negative, once per distinct id.
        {"repetition penalty",
         {2, 3, 3},
         0,
         options([](SearchOptions& o) { o.repetition_penalty = 2.0f; }),
         {1.0f, 2.0f, -4.0f, 2.0f, 0.5f}},
        // After "1 3 1" the last token 1 was once followed by 3, so 3 may not follow it again.
        {"no repeated bigram",
         {1, 3, 1},
         0,
         options([](SearchOptions& o) { o.no_repeat_ngram_size = 2; }),
         {1.0f, 2.0f, -2.0f, LOWEST, 0.5f}},
        {"no repeated trigram",
         {1, 3, 2, 1, 3},
         0,
         options([](SearchOptions& o) { o.no_repeat_ngram_size = 3; }),
         {1.0f, 2.0f, LOWEST, 4.0f, 0.5f}},
        {"no repeated token",
         {4, 1},
         0,
         options([](SearchOptions& o) { o.no_repeat_ngram_size = 1; }),
         {1.0f, LOWEST, -2.0f, 4.0f, LOWEST}},
    };
    for (const Case& c : cases) {
        std::vector<float> values = logits;
        // Each case starts from a fresh copy of the same five logits, with the fifth argument
        // false.
        inference::detail::process_logits(values.data(), static_cast<int64_t>(values.size()), c.sequence,
                                          c.step, false, c.options);
        EXPECT_EQ(values, c.expected) << c.name;
    }
}

TEST(TranslationInputs, TruncationKeepsTheEndTokenAndATrailingLanguageCode) {
    struct Case {
        std::vector<int32_t> ids;
        std::size_t limit;
        std::vector<int32_t> expected;
    };
    constexpr int32_t EOS = 2;
    // A cut keeps limit-1 leading tokens and re-adds the end token: {5,6,7,8,EOS} with limit 3
    // gives {5,6,EOS}. A language code after the end token is kept as well. Without an end token
    // the list is plainly cut, and a limit of 0 leaves it whole.
    const Case cases[] = {
        {{5, 6, 7, 8, EOS}, 3, {5, 6, EOS}}, {{5, 6, 7, 8, EOS, 40}, 4, {5, 6, EOS, 40}},
        {{5, 6, 7, 8}, 2, {5, 6}},           {{5, 6, EOS}, 3, {5, 6, EOS}},
        {{5, 6, 7, EOS}, 0, {5, 6, 7, EOS}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ids = c.ids;
        inference::detail::truncate_source(ids, c.limit, EOS);
        EXPECT_EQ(ids, c.expected);
    }
}

TEST(TranslationInputs, SourcesWithNothingBetweenTheirSpecialTokensAreEmpty) {
    TransformerShape shape;
    shape.family = ModelFamily::M2M100;  // "<s>" 0, "</s>" 2, "__en__" 21
    TestModel model = random_transformer(shape, 1);
    // Makes make_source_ids put the bos id in front of every source, which the check at the first
    // id relies on.
    model.config["add_source_bos"] = true;
    const auto loaded = inference::Model::load(
        inference::ModelMemoryReader("m", model_folder_files(model, {})), inference::ComputeType::FLOAT32);
    struct Case {
        std::vector<std::string> tokens;
        bool empty;
    };
    // The end token and a language code written after it still leave the source empty, but a
    // language code written before the end token makes it non-empty.
    const Case cases[] = {
        {{}, true},
        {{"</s>"}, true},
        {{"w5", "</s>"}, false},
        {{"</s>", "__en__"}, true},
        {{"__en__", "</s>"}, false},
    };
    for (const Case& c : cases) {
        const auto ids = inference::detail::make_source_ids(c.tokens, *loaded, 0);
        EXPECT_EQ(ids.front(), 0);  // the configured bos
        EXPECT_EQ(inference::detail::is_empty_source(ids, *loaded), c.empty)
            << ::testing::PrintToString(c.tokens);
    }
}

}  // namespace
}  // namespace tolvane::testing
