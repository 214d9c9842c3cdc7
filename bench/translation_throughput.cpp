// A DOCX of 500 paragraphs (10 to 40 words each, every one distinct) through the real DOCX handler,
// translation engine and model back end, on a synthetic model of OPUS-MT size (d_model 512, 6+6
// layers, vocabulary 58,100, int8) with a Marian tokenizer. Three runs:
//   one_at_a_time   the "balanced" profile on one thread, every text its own model call
//   balanced_1      the "balanced" profile on one thread, texts in look-ahead batches
//   fast_8          the "fast" profile (eight workers where the machine has them), batches
// Counters: paragraphs_per_s, and speedup against the one-at-a-time run measured in the same
// process. BM_BackendLoadAgain times what each job pays before its first text: the back end of the
// same folder (translator and tokenizer) loaded again in one process, as a batch's later jobs load it. The
// random model seldom ends a sentence early, so each output runs to the decoder's 64 position rows; the runs
// compare the same work. TOLVANE_BENCH_PARAGRAPHS sets another count. The model folder is generated once into
// the temporary folder and reused by later runs.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "generated_models.h"
#include "support/ct2_model_writer.h"
#include "support/office_documents.h"
#include "support/tokenizer_folders.h"
#include "tolvane/file_handlers/docx_handler.h"
#include "tolvane/translation/ctranslate2_backend.h"
#include "tolvane/translation/engine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tolvane;

constexpr int64_t VOCABULARY = 58100;
constexpr int64_t POSITIONS = 64;

const std::vector<std::string>& words() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        const char* syllables[] = {"ka", "lo", "mi", "ren", "ta", "vo", "sel", "dra", "pu", "ni", "gor", "fe"};
        for (const char* a : syllables) {
            for (const char* b : syllables) out.push_back(std::string(a) + b);
        }
        return out;
    }();
    return list;
}

const fs::path& model_folder() {
    static const fs::path folder =
        tolvane::bench::generated_model_folder("opus-mt-size-marian-int8-v1", [](const fs::path& path) {
            tolvane::testing::TokenizerFileOptions files;
            // Filler entries bring the tokenizer's list to the model's vocabulary, "<pad>" after them.
            const auto pieces = static_cast<int64_t>(words().size()) + 2;
            for (int64_t i = pieces; i < VOCABULARY; ++i) files.extra_tokens.push_back("x" + std::to_string(i));
            const std::vector<std::string> vocab = tolvane::testing::write_marian_tokenizer(path, words(), words(), files);
            tolvane::testing::TestModel model =
                tolvane::testing::random_transformer(tolvane::testing::opus_mt_shape(POSITIONS), 26);
            model.shared_vocabulary = tolvane::testing::marian_model_vocabulary(vocab);
            if (static_cast<int64_t>(model.shared_vocabulary.size()) != VOCABULARY) std::_Exit(3);
            tolvane::testing::ModelFolderOptions options;
            options.weight_dtype = inference::DataType::INT8;
            tolvane::testing::write_model_folder(path, model, options);
        });
    return folder;
}

int paragraph_count() {
    const char* count = std::getenv("TOLVANE_BENCH_PARAGRAPHS");
    return count ? std::max(1, std::atoi(count)) : 500;
}

const fs::path& document() {
    static const fs::path path = [] {
        const fs::path file = fs::temp_directory_path() / "tolvane-bench-models" /
                              ("throughput-" + std::to_string(paragraph_count()) + ".docx");
        std::mt19937 random(500);
        std::uniform_int_distribution<int> length(10, 40);
        std::uniform_int_distribution<std::size_t> word(0, words().size() - 1);
        std::string body;
        for (int p = 0; p < paragraph_count(); ++p) {
            std::string text;
            for (int w = length(random); w > 0; --w) text += (text.empty() ? "" : " ") + words()[word(random)];
            body += tolvane::testing::docx_paragraph({text});
        }
        tolvane::testing::OfficePackage::docx(body).write(file);
        return file;
    }();
    return path;
}

double run_job(const std::string& profile, int threads, bool one_at_a_time) {
    translation::TranslationRequest request;
    request.source_language = "en";
    request.target_language = "de";
    request.model_path = model_folder().string();
    request.model_family = "marian";
    request.threads = threads;
    request.speed_profile = profile;
    translation::TranslationEngine engine(request);
    if (one_at_a_time) engine.set_batch_size(1);
    BatchSettings settings;
    const fs::path output = fs::temp_directory_path() / ("tolvane-throughput-" + std::to_string(getpid()) + ".docx");
    const auto start = Clock::now();
    file_handlers::handle_docx(document().string(), output.string(), engine, settings);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(output);
    return seconds;
}

double& one_at_a_time_seconds() {
    static double seconds = 0.0;
    return seconds;
}

void report(benchmark::State& state, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["paragraphs_per_s"] = paragraph_count() / seconds;
    if (one_at_a_time_seconds() > 0.0) state.counters["speedup"] = one_at_a_time_seconds() / seconds;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_BackendLoadAgain(benchmark::State& state) {
    const std::string folder = model_folder().string();
    { const translation::CTranslate2Backend warm(folder, "marian", 4, "balanced"); }
    const long faults_before = minor_faults();
    for (auto _ : state) {
        const translation::CTranslate2Backend backend(folder, "marian", 4, "balanced");
        benchmark::DoNotOptimize(&backend);
    }
    state.counters["page_faults_per_load"] =
        static_cast<double>(minor_faults() - faults_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BackendLoadAgain)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_DocxOneAtATime(benchmark::State& state) {
    for (auto _ : state) {
        one_at_a_time_seconds() = run_job("balanced", 1, true);
        report(state, one_at_a_time_seconds());
    }
}
BENCHMARK(BM_DocxOneAtATime)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_DocxBalancedOneThread(benchmark::State& state) {
    for (auto _ : state) report(state, run_job("balanced", 1, false));
}
BENCHMARK(BM_DocxBalancedOneThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_DocxFastEightThreads(benchmark::State& state) {
    for (auto _ : state) report(state, run_job("fast", 8, false));
}
BENCHMARK(BM_DocxFastEightThreads)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
