// What a translated PDF weighs and how long its join takes, one whole job per run:
//   size_ratio   the output's size over the source's, with an engine that returns every text as
//                it came (the fonts drawn anew are added; what the source holds should not grow)
//   join_share   the time of the join (from "Finalizing PDF" to the end) over the time of the
//                steps before it (split, translation, rendering of the page files)
//   peak_rss_mb  the process's peak memory so far (the job's, when run alone with a filter)
// on generated documents: a 60-slide deck whose pages share one list of 15 images with soft
// masks, a 200-page and a 1,000-page two-column text document (the last one with an engine that
// upper-cases, so that every line is drawn anew). TOLVANE_BENCH_PDF_FILES adds real files
// (separated by ':'), each run with the identity engine; TOLVANE_BENCH_OUTPUT_DIR keeps the
// outputs there. For the memory of one job alone:
//   /usr/bin/time -v bench_pdf_output_size --benchmark_filter=Text1000

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "support/pdf_documents.h"
#include "tolvane/file_handlers/pdf_handler.h"
#include "tolvane/translation/engine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

tolvane::testing::ScopedDataDir& data_dir() {  // the managed fonts and the session's scratch folders
    static tolvane::testing::ScopedDataDir instance;
    return instance;
}

fs::path output_folder() {
    const char* out = std::getenv("TOLVANE_BENCH_OUTPUT_DIR");
    const fs::path folder = out ? fs::path(out) : data_dir().path() / "bench";
    fs::create_directories(folder);
    return folder;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct JobFigures {
    double before_join = 0;  // seconds
    double join = 0;
    double size_ratio = 0;
};

JobFigures translate(const fs::path& source, tolvane::testing::FakeTranslator translator) {
    tolvane::testing::FakeBackendFactory fake(std::move(translator));
    tolvane::translation::TranslationEngine engine(tolvane::testing::fake_request("en", "de"),
                                                   fake.factory());
    tolvane::BatchSettings settings;
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> join_start;
    settings.progress_callback = [&join_start](const std::string& stage, double, std::optional<int>,
                                               std::optional<int>, const std::string&) {
        if (stage == "Finalizing PDF" && !join_start) join_start = Clock::now();
    };
    const std::string output = tolvane::file_handlers::handle_pdf(
        source.string(), (output_folder() / ("translated_" + source.filename().string())).string(), engine,
        settings);
    const Clock::time_point end = Clock::now();
    const Clock::time_point joined_from = join_start.value_or(end);
    return {std::chrono::duration<double>(joined_from - start).count(),
            std::chrono::duration<double>(end - joined_from).count(),
            static_cast<double>(fs::file_size(output)) / static_cast<double>(fs::file_size(source))};
}

void run_jobs(benchmark::State& state, const fs::path& source,
              const tolvane::testing::FakeTranslator& translator) {
    JobFigures figures;
    for (auto _ : state) figures = translate(source, translator);
    state.counters["size_ratio"] = figures.size_ratio;
    state.counters["join_share"] = figures.before_join > 0 ? figures.join / figures.before_join : 0;
    state.counters["join_s"] = figures.join;
    state.counters["before_join_s"] = figures.before_join;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

const fs::path& generated(const std::string& name, int pages) {
    static std::map<std::string, fs::path> made;
    if (const auto found = made.find(name); found != made.end()) return found->second;
    const fs::path path = output_folder() / (name + ".pdf");
    if (name == "SlideDeck") {
        tolvane::testing::write_slide_deck_pdf(path, pages, 15, 240);
    } else {
        tolvane::testing::write_text_pdf(path, tolvane::testing::two_column_document(pages));
    }
    return made[name] = path;
}

void BM_SlideDeck60(benchmark::State& state) {
    run_jobs(state, generated("SlideDeck", 60), tolvane::testing::identity_translator());
}

void BM_Text200(benchmark::State& state) {
    run_jobs(state, generated("Text200", 200), tolvane::testing::identity_translator());
}

void BM_Text1000(benchmark::State& state) {
    run_jobs(state, generated("Text1000", 1000), tolvane::testing::upper_case_translator());
}

BENCHMARK(BM_SlideDeck60)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Text200)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Text1000)->Unit(benchmark::kSecond)->Iterations(1);

// The real files named by TOLVANE_BENCH_PDF_FILES, one benchmark each.
const bool REAL_FILES_REGISTERED = [] {
    const char* files = std::getenv("TOLVANE_BENCH_PDF_FILES");
    if (!files) return false;
    std::istringstream list(files);
    for (std::string file; std::getline(list, file, ':');) {
        if (file.empty()) continue;
        benchmark::RegisterBenchmark(("BM_File/" + fs::path(file).filename().string()).c_str(),
                                     [file](benchmark::State& state) {
                                         run_jobs(state, file, tolvane::testing::identity_translator());
                                     })
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
    return true;
}();

}  // namespace
