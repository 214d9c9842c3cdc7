// Times PDF translation on a generated 50-page text document (a heading, two columns of 10 pt
// body text and a footer per page) with a stand-in engine that upper-cases, so that only the
// pipeline is measured: the whole job in pages per second, then its stages one by one: splitting
// into single-page files, translating a page (extraction, lines, segments, engine calls, blocks),
// rendering the page files (overlay drawing, text stripping, write) and joining the page files
// (the overlays drawn over them). Set TOLVANE_BENCH_OUTPUT_DIR to keep the files there.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "support/pdf_documents.h"
#include "tolvane/file_handlers/pdf_handler.h"
#include "tolvane/translation/engine.h"

namespace fs = std::filesystem;
using namespace tolvane::file_handlers;

namespace {

constexpr int PAGES = 50;

struct Fixture {
    tolvane::testing::ScopedDataDir data;  // the managed fonts and the session's scratch folders
    fs::path folder;
    fs::path pdf;
    std::vector<std::string> single_pages;
    std::vector<PDFPagePayload> payloads;
    tolvane::testing::FakeBackendFactory fake;
    tolvane::translation::TranslationEngine engine{tolvane::testing::fake_request("en", "de"),
                                                   fake.factory()};
    tolvane::BatchSettings settings;

    Fixture() {
        const char* out = std::getenv("TOLVANE_BENCH_OUTPUT_DIR");
        folder = out ? fs::path(out) : data.path() / "bench";
        fs::create_directories(folder);
        pdf = folder / "text_50_pages.pdf";
        tolvane::testing::write_text_pdf(pdf, tolvane::testing::two_column_document(PAGES));
        single_pages = detail::split_pdf_to_single_pages(pdf.string(), (folder / "single").string());
        for (const std::string& page : single_pages) {
            payloads.push_back(detail::translate_pdf_page(page, engine, settings));
        }
    }

    // Renders every page into the folder; the overlays are finished.
    std::vector<detail::PdfPageFile> render(PageOverlays& overlays, const fs::path& into) const {
        std::vector<detail::PdfPageFile> pages;
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            pages.push_back(detail::render_pdf_page_file(
                single_pages[i], payloads[i], "native",
                (into / ("page" + std::to_string(i) + ".pdf")).string(), overlays));
        }
        overlays.finish();
        return pages;
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void pages_per_second(benchmark::State& state, int pages_per_iteration) {
    state.counters["pages_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * pages_per_iteration), benchmark::Counter::kIsRate);
}

void BM_TranslateWholeDocument(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            handle_pdf(f.pdf.string(), (f.folder / "translated.pdf").string(), f.engine, f.settings));
    }
    pages_per_second(state, PAGES);
}

void BM_SplitIntoSinglePages(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            detail::split_pdf_to_single_pages(f.pdf.string(), (f.folder / "split").string()));
    }
    pages_per_second(state, PAGES);
}

void BM_TranslatePage(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (const std::string& page : f.single_pages) {
            benchmark::DoNotOptimize(detail::translate_pdf_page(page, f.engine, f.settings));
        }
    }
    pages_per_second(state, PAGES);
}

void BM_RenderPageFiles(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path into = f.folder / "rendered";
    fs::create_directories(into);
    for (auto _ : state) {
        PageOverlays overlays(into.string(), "Roboto-Medium", "fit");
        benchmark::DoNotOptimize(f.render(overlays, into));
    }
    pages_per_second(state, PAGES);
}

void BM_JoinPageFiles(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path into = f.folder / "to_join";
    fs::create_directories(into);
    PageOverlays overlays(into.string(), "Roboto-Medium", "fit");
    const std::vector<detail::PdfPageFile> pages = f.render(overlays, into);
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::stitch_pdf_page_files(pages, (f.folder / "joined.pdf").string(),
                                                               &overlays, f.pdf.string()));
    }
    pages_per_second(state, PAGES);
}

BENCHMARK(BM_TranslateWholeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitIntoSinglePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslatePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPageFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinPageFiles)->Unit(benchmark::kMillisecond);

}  // namespace
