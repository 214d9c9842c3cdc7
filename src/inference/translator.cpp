/*
 * Runs batches of translations by validating the options, turning each example's tokens into ids
 * and answering examples with empty sources directly. The rest are split into chunks that a fixed
 * pool of worker threads encodes and searches side by side. Each chunk writes only its own slot of
 * the chunk results, and translate_batch waits for every chunk before mapping the hypotheses back
 * to the examples' original positions as token strings.
 */
#include "inference/translator.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "inference/beam_search.h"
#include "inference/ops.h"
#include "inference/transformer.h"
#include "inference/translation_inputs.h"

namespace tolvane::inference {

// The worker threads of one Translator. Each sets its own OpenMP team size once, so the products
// of one translation use intra_threads threads whatever thread called translate_batch.
class TranslatorWorkers {
public:
    TranslatorWorkers(std::size_t count, std::size_t intra_threads) {
        for (std::size_t i = 0; i < count; ++i) {
            threads_.emplace_back([this, intra_threads] { run(static_cast<int>(intra_threads)); });
        }
    }

    // stopping_ is set under the lock so that no thread misses it between its check and its wait;
    // threads finish every queued job before returning, so join also waits for work already
    // posted.
    ~TranslatorWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    TranslatorWorkers(const TranslatorWorkers&) = delete;
    TranslatorWorkers& operator=(const TranslatorWorkers&) = delete;

    // The packaged_task keeps an exception thrown by the job in the returned future, so it comes
    // out of get() on the caller's thread instead of ending the worker.
    std::future<void> post(std::function<void()> job) {
        std::packaged_task<void()> task(std::move(job));
        std::future<void> done = task.get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
        return done;
    }

private:
    void run(int intra_threads) {
        ops::set_product_threads(intra_threads);
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // The queue is tested, not stopping_, so a stopping pool still drains its queued
                // jobs; a thread returns only when asked to stop with nothing left.
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            // The job runs outside the lock so that other threads can take jobs and callers can
            // post meanwhile.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

namespace {

// Upper bound on examples per chunk when max_batch_size is 0.
constexpr std::size_t MAX_CHUNK_EXAMPLES = 32;

std::size_t default_intra_threads() {
    const unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0; the clamp turns that into 1 and caps the default at 4.
    return std::clamp<std::size_t>(processors, 1, 4);
}

void validate(const TranslationOptions& options) {
    auto refuse = [](const std::string& message) { throw InferenceError(message); };
    if (options.beam_size == 0) refuse("The beam size must be greater than 0.");
    // Negated so that a NaN, for which every comparison is false, is refused too.
    if (!(options.patience > 0.0f)) refuse("The patience factor must be greater than 0.");
    if (options.num_hypotheses == 0) refuse("The number of hypotheses must be greater than 0.");
    // Example: beam 4 and patience 1.5 give 6, so at most 6 hypotheses may be asked for.
    const auto most = std::lround(static_cast<double>(options.beam_size) * options.patience);
    if (static_cast<long>(options.num_hypotheses) > most) {
        refuse("The number of hypotheses (" + std::to_string(options.num_hypotheses) +
               ") cannot be greater than the beam size times the patience (" + std::to_string(most) + ").");
    }
    if (options.max_decoding_length == 0) refuse("The maximum decoding length must be greater than 0.");
    if (options.min_decoding_length > options.max_decoding_length) {
        refuse("The minimum decoding length (" + std::to_string(options.min_decoding_length) +
               ") is greater than the maximum decoding length (" +
               std::to_string(options.max_decoding_length) + ").");
    }
    if (!(options.repetition_penalty > 0.0f)) refuse("The repetition penalty must be greater than 0.");
}

SearchOptions search_options(const TranslationOptions& options, const std::vector<int32_t>& end_ids,
                             int32_t unk_id) {
    SearchOptions search;
    search.beam_size = options.beam_size;
    search.patience = options.patience;
    search.length_penalty = options.length_penalty;
    search.repetition_penalty = options.repetition_penalty;
    search.no_repeat_ngram_size = options.no_repeat_ngram_size;
    if (options.disable_unk) search.disabled_unk_id = unk_id;
    search.end_ids = end_ids;
    search.max_length = options.max_decoding_length;
    search.min_length = options.min_decoding_length;
    search.num_hypotheses = options.num_hypotheses;
    search.return_scores = options.return_scores;
    return search;
}

TranslationResult to_result(const std::vector<Hypothesis>& hypotheses, const Vocabulary& vocabulary,
                            const std::vector<int32_t>& end_ids, const TranslationOptions& options) {
    TranslationResult result;
    for (const Hypothesis& hypothesis : hypotheses) {
        std::vector<int32_t> ids = hypothesis.ids;
        // Every trailing end id is stripped, not only one, so [x eos eos] becomes [x].
        if (!options.return_end_token) {
            while (!ids.empty() && std::find(end_ids.begin(), end_ids.end(), ids.back()) != end_ids.end()) {
                ids.pop_back();
            }
        }
        std::vector<std::string> tokens;
        tokens.reserve(ids.size());
        for (const int32_t id : ids) tokens.emplace_back(vocabulary.to_token(id));
        result.hypotheses.push_back(std::move(tokens));
        if (options.return_scores) result.scores.push_back(hypothesis.score);
    }
    return result;
}

}  // namespace

Translator::Translator(const std::string& model_path, Device, ComputeType compute_type,
                       std::size_t inter_threads, std::size_t intra_threads)
    : model_(std::make_shared<TransformerModel>(Model::load(model_path, compute_type))),
      inter_threads_(std::max<std::size_t>(inter_threads, 1)),
      intra_threads_(intra_threads == 0 ? default_intra_threads() : intra_threads),
      workers_(std::make_unique<TranslatorWorkers>(inter_threads_, intra_threads_)) {}

// Defined here, where TranslatorWorkers is a complete type as std::unique_ptr's deleter needs;
// destroying the pool joins its threads after their queued jobs have run.
Translator::~Translator() = default;

std::vector<TranslationResult> Translator::translate_batch(
    const std::vector<std::vector<std::string>>& source,
    const std::vector<std::vector<std::string>>& target_prefix, const TranslationOptions& options) const {
    validate(options);
    if (!target_prefix.empty() && target_prefix.size() != source.size()) {
        throw InferenceError("The batch has " + std::to_string(source.size()) + " examples but " +
                             std::to_string(target_prefix.size()) + " target prefixes.");
    }
    const Model& model = model_->model();
    const Vocabulary& target_vocabulary = model.target_vocabulary();
    const std::vector<int32_t> end_ids = detail::end_ids(options.end_token, model);
    const SearchOptions search = search_options(options, end_ids, target_vocabulary.unk_id());

    std::vector<TranslationResult> results(source.size());
    std::vector<std::size_t> decoded;  // examples that go through the model
    std::vector<std::vector<int32_t>> source_ids;
    std::vector<SearchStart> starts;
    for (std::size_t i = 0; i < source.size(); ++i) {
        // One empty prefix serves every example when no prefixes are given.
        static const std::vector<std::string> no_prefix;
        const std::vector<std::string>& prefix = target_prefix.empty() ? no_prefix : target_prefix[i];
        std::vector<int32_t> ids = detail::make_source_ids(source[i], model, options.max_input_length);
        // The start is made before the empty test, so an empty source still throws when the model
        // needs a prefix and none is given.
        SearchStart start = detail::make_search_start(prefix, model);
        if (detail::is_empty_source(ids, model)) {
            // An empty source is not decoded: it gets num_hypotheses copies of its forced prefix,
            // without the start id, each scored 0.
            const std::vector<Hypothesis> copies(options.num_hypotheses, Hypothesis{start.prefix, 0.0f});
            results[i] = to_result(copies, target_vocabulary, end_ids, options);
            continue;
        }
        decoded.push_back(i);
        source_ids.push_back(std::move(ids));
        starts.push_back(std::move(start));
    }
    if (decoded.empty()) return results;

    // Examples are split into chunks that the workers decode side by side. Every example decodes
    // on its own, so the split changes no result; the cap keeps the logits of one chunk (rows times
    // vocabulary) to a few tens of megabytes however large the batch.
    std::size_t chunk = options.max_batch_size;
    // Example: 100 examples on 4 threads give chunks of 25, four in all; 300 give 75, capped to
    // 32, so ten chunks.
    if (chunk == 0)
        chunk = std::min((decoded.size() + inter_threads_ - 1) / inter_threads_, MAX_CHUNK_EXAMPLES);
    std::vector<std::vector<std::vector<Hypothesis>>> chunk_results((decoded.size() + chunk - 1) / chunk);
    std::vector<std::future<void>> pending;
    for (std::size_t c = 0; c < chunk_results.size(); ++c) {
        const std::size_t first = c * chunk;
        const std::size_t last = std::min(decoded.size(), first + chunk);
        // The job takes this call's locals by reference, which holds because every future is
        // awaited below; it copies its slice of ids and starts, encodes them and searches them in
        // a DecoderState of its own.
        pending.push_back(workers_->post([&, c, first, last] {
            const std::vector<std::vector<int32_t>> ids(
                source_ids.begin() + static_cast<std::ptrdiff_t>(first),
                source_ids.begin() + static_cast<std::ptrdiff_t>(last));
            const std::vector<SearchStart> chunk_starts(starts.begin() + static_cast<std::ptrdiff_t>(first),
                                                        starts.begin() + static_cast<std::ptrdiff_t>(last));
            DecoderState state = model_->decoder().start(model_->encoder().encode(ids));
            chunk_results[c] = inference::search(model_->decoder(), state, chunk_starts, search);
        }));
    }
    std::exception_ptr failure;
    // Every future is awaited even after one fails, since other jobs still read this call's
    // locals; the first failure is rethrown once all are done.
    for (std::future<void>& done : pending) {
        try {
            done.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);

    for (std::size_t k = 0; k < decoded.size(); ++k) {
        // Chunk c holds decoded examples from c * chunk on, so with chunks of 25 decoded example
        // 60 is entry 10 of chunk 2.
        const std::vector<Hypothesis>& hypotheses = chunk_results[k / chunk][k % chunk];
        results[decoded[k]] = to_result(hypotheses, target_vocabulary, end_ids, options);
    }
    return results;
}

}  // namespace tolvane::inference
