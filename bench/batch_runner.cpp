// A batch of a few hundred small text, Markdown, JSON, PO and HTML files run through the batch
// runner with the hand-built word-mapping models, directly (en -> de) and through the English pivot
// (de -> fr). Reports files per second and where a job's time goes: loading its models (every job
// loads them again), translating, and the rest (model manager, handler, files).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/test_library.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/translation/backend.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds spent inside the wrapped factory (loading) and inside the back ends it made.
struct Timings {
    // One mutex guards both totals, so calls that arrive from more than one thread at once do not
    // lose time when they add to the same slot.
    std::mutex mutex;
    // Sums the wall time of every inner factory call, over all iterations of a benchmark, because
    // nothing resets it.
    double load_seconds = 0;
    // Sums the wall time of every inner translate_text call made by back ends that the timed
    // factory built.
    double translate_seconds = 0;
    // Elapsed time is measured before the lock is taken, so time spent waiting for the lock is not
    // counted. For example, a call that started 2.5 ms earlier adds 0.0025 to the slot.
    void add(double& slot, Clock::time_point started) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        const std::lock_guard lock(mutex);
        slot += elapsed;
    }
};

// Wraps a back end so that each translate_text call is forwarded unchanged and its duration is
// added to translate_seconds.
class TimedBackend final : public tolvane::translation::TranslationBackend {
public:
    TimedBackend(std::unique_ptr<TranslationBackend> inner, std::shared_ptr<Timings> timings)
        : inner_(std::move(inner)), timings_(std::move(timings)) {}
    std::string translate_text(const std::string& text, const std::string& source_language,
                               const std::string& target_language) override {
        // Only the inner call lies between the two clock readings, so the time spent adding to the
        // total is not counted.
        const Clock::time_point started = Clock::now();
        std::string out = inner_->translate_text(text, source_language, target_language);
        timings_->add(timings_->translate_seconds, started);
        return out;
    }

private:
    std::unique_ptr<TranslationBackend> inner_;
    std::shared_ptr<Timings> timings_;
};

// Every back end the returned factory makes shares one Timings object with the factory through the
// shared_ptr, so all jobs of a run add to the same totals.
tolvane::translation::BackendFactory timed(tolvane::translation::BackendFactory inner,
                                           std::shared_ptr<Timings> timings) {
    return [inner = std::move(inner),
            timings = std::move(timings)](const tolvane::translation::BackendSpec& spec)
               -> std::unique_ptr<tolvane::translation::TranslationBackend> {
        const Clock::time_point started = Clock::now();
        // The whole inner factory call counts as loading, whatever that factory does inside it.
        auto backend = inner(spec);
        timings->add(timings->load_seconds, started);
        // The returned wrapper owns the loaded back end, so the back end is freed together with
        // the wrapper.
        return std::make_unique<TimedBackend>(std::move(backend), timings);
    };
}

// A few hundred small files of the five kinds, with words the models know.
std::vector<std::string> write_batch(const fs::path& folder, const std::string& language, int count) {
    // Documents are reused in a cycle. With N documents, file i gets document i % N; with five
    // documents, file_7 gets the one at index 2.
    const tolvane::testing::TestDocuments documents = tolvane::testing::test_documents(language);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const auto& [suffix, bytes] = documents.at(static_cast<std::size_t>(i) % documents.size());
        // The index in each name keeps the names distinct, so no file overwrites another.
        const fs::path path = folder / ("file_" + std::to_string(i) + suffix);
        tolvane::testing::write_file(path, bytes);
        files.push_back(path.string());
    }
    return files;
}

// The data folder, the model library and the input files are written once, before the timed loop.
void run_batch(benchmark::State& state, const std::string& source, const std::string& target) {
    const int file_count = static_cast<int>(state.range(0));
    tolvane::testing::ScopedDataDir data;
    tolvane::testing::TestLibrary library(data.path());
    library.write_standard_library();
    const std::vector<std::string> files = write_batch(data.path() / "in", source, file_count);

    tolvane::BatchSettings settings;
    settings.source_language = source;
    settings.target_languages = {target};
    auto timings = std::make_shared<Timings>();
    double total_seconds = 0;
    int jobs = 0;
    // Each iteration builds a new runner with a newly wrapped default factory, while all of them
    // share the one Timings.
    for (auto _ : state) {
        tolvane::services::BatchRunner runner(
            settings, files, (data.path() / "out").string(),
            {timed(tolvane::translation::default_backend_factory(), timings)});
        // Any validation message means the pair cannot be run, so the whole benchmark is skipped.
        if (!runner.validate().empty()) {
            state.SkipWithError("the test library does not serve the pair");
            return;
        }
        // Only runner.run is timed here; building and validating the runner fall outside
        // total_seconds.
        const Clock::time_point started = Clock::now();
        // The progress callback ignores its arguments.
        const auto results = runner.run([](int, int, const tolvane::FileJobResult&) {});
        total_seconds += std::chrono::duration<double>(Clock::now() - started).count();
        for (const auto& result : results) {
            // The first failed file stops the benchmark and reports that file's message.
            if (!result.success) {
                state.SkipWithError(result.message.c_str());
                return;
            }
        }
        // Jobs are counted across all iterations, matching the totals, which also accumulate
        // across iterations.
        jobs += static_cast<int>(results.size());
    }
    // Converts the summed seconds to milliseconds per job, and max(jobs, 1) prevents division by
    // zero. For example, 1.5 s over 300 jobs gives 1000 / 300 × 1.5 = 5 ms.
    const double per_job = 1000.0 / std::max(jobs, 1);
    // kIsRate divides by the benchmark's measured time, which includes building the runners, so
    // this rate need not equal 1000 / ms_per_job.
    state.counters["files_per_second"] = benchmark::Counter(jobs, benchmark::Counter::kIsRate);
    state.counters["ms_per_job"] = total_seconds * per_job;
    state.counters["load_ms_per_job"] = timings->load_seconds * per_job;
    state.counters["translate_ms_per_job"] = timings->translate_seconds * per_job;
    // The load and translate sums add up the time of every call, so calls that overlap in time can
    // make them exceed total_seconds and push this value below zero.
    state.counters["other_ms_per_job"] =
        (total_seconds - timings->load_seconds - timings->translate_seconds) * per_job;
}

void BM_BatchDirect(benchmark::State& state) {
    run_batch(state, "en", "de");
}
void BM_BatchPivot(benchmark::State& state) {
    run_batch(state, "de", "fr");
}

// The argument is the file count. Real time is used because the time is measured on the wall
// clock.
BENCHMARK(BM_BatchDirect)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchPivot)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
