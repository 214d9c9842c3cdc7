// Times the PDF text path on a generated 50-page text document (a heading, two columns of 10 pt
// body text and a footer per page): the extractor's characters, the lines and segments made from
// them, and the blocks and normalised lines made from those; each reported per second. Set
// TOLVANE_BENCH_OUTPUT_DIR to keep the PDF there; otherwise it goes to a temporary folder that is
// removed at the end.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pdf/text_document.h"
#include "support/data_dir.h"
#include "support/pdf_documents.h"
#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/pdf_layout.h"

namespace fs = std::filesystem;
using namespace tolvane::file_handlers;
using tolvane::platform::pdf::TextDocument;

namespace {

// Page count of the generated document; the pages_per_second counters multiply iterations by this
// rather than asking the document, so both must stay the same.
constexpr int PAGES = 50;

struct Fixture {
    fs::path folder;
    fs::path pdf;
    bool keep = false;

    // Writes the PDF once in the constructor, so every benchmark reads the same file.
    Fixture() {
        // With the variable set, the folder is created if missing and marked to be kept.
        if (const char* out = std::getenv("TOLVANE_BENCH_OUTPUT_DIR")) {
            folder = out;
            fs::create_directories(folder);
            keep = true;
        } else {
            // Without the variable, a fresh temporary folder is used and removed by the
            // destructor.
            folder = tolvane::testing::make_temp_folder("tolvane-bench-pdf-");
        }
        pdf = folder / "text_50_pages.pdf";
        tolvane::testing::write_text_pdf(pdf, tolvane::testing::two_column_document(PAGES));
    }
    ~Fixture() {
        if (!keep) {
            // The error_code overload of remove_all reports failure through ec instead of
            // throwing, so a failed removal at process exit is ignored.
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }
};

const Fixture& fixture() {
    // A function-local static is built on the first call, so the PDF is written only when a
    // benchmark runs and only once per process.
    static const Fixture instance;
    return instance;
}

// Reopens the PDF and turns each page's extractor characters into PDFChar values; callers use it
// before their timing loop, so this cost is not measured.
std::vector<std::vector<PDFChar>> extracted_pages() {
    const TextDocument document = TextDocument::open(fixture().pdf.string());
    std::vector<std::vector<PDFChar>> pages;
    for (int p = 0; p < document.page_count(); ++p) {
        pages.push_back(pdf_chars_from_extractor(document.page_chars(p)));
    }
    return pages;
}

// Drops duplicate native characters, groups the rest into lines and splits each line into
// segments, appended in line order; line_count is added to, never reset, so it keeps a running
// total.
std::vector<PDFSegment> page_segments(const std::vector<PDFChar>& chars, std::size_t& line_count) {
    std::vector<PDFSegment> segments;
    const std::vector<PDFTextLine> lines = detail::group_chars_into_lines(detail::dedupe_native_chars(chars));
    line_count += lines.size();
    for (const PDFTextLine& line : lines) {
        const std::vector<PDFSegment> more = detail::chars_to_segments(line);
        segments.insert(segments.end(), more.begin(), more.end());
    }
    return segments;
}

void BM_ExtractCharacters(benchmark::State& state) {
    std::size_t chars = 0;
    for (auto _ : state) {
        // Opening the document is inside the loop, so each iteration's time includes the open as
        // well as extracting the characters of all pages.
        const TextDocument document = TextDocument::open(fixture().pdf.string());
        for (int p = 0; p < document.page_count(); ++p) {
            chars += document.page_chars(p).size();
        }
    }
    // kIsRate divides the total by elapsed time; chars accumulates over every iteration, so 3
    // iterations of 40,000 chars in 2 s report 60,000 per second.
    state.counters["chars_per_second"] =
        benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsRate);
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * PAGES), benchmark::Counter::kIsRate);
}

void BM_LinesAndSegments(benchmark::State& state) {
    // Characters are extracted once beforehand, so only deduplication, line grouping and
    // segmenting are timed.
    const auto pages = extracted_pages();
    std::size_t chars = 0;
    std::size_t lines = 0;
    std::size_t segments = 0;
    for (auto _ : state) {
        for (const auto& page : pages) {
            chars += page.size();
            segments += page_segments(page, lines).size();
        }
    }
    state.counters["chars_per_second"] =
        benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsRate);
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["segments_per_second"] =
        benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kIsRate);
}

void BM_BlocksAndNormalisation(benchmark::State& state) {
    std::vector<std::vector<PDFSegment>> pages;
    // The line count from page_segments is not needed here and is discarded.
    std::size_t ignored = 0;
    for (const auto& page : extracted_pages()) {
        pages.push_back(page_segments(page, ignored));
    }
    std::size_t blocks = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        for (const auto& segments : pages) {
            // Segments are grouped into blocks, then flattened back into lines before
            // normalisation.
            const std::vector<PDFBlock> page_blocks = detail::group_lines_into_blocks(segments);
            const std::vector<PDFSegment> normalized =
                detail::normalize_page_lines(detail::flatten_blocks(page_blocks));
            blocks += page_blocks.size();
            lines += normalized.size();
            // Passing the data pointer keeps the normalised result from being optimised away.
            benchmark::DoNotOptimize(normalized.data());
        }
    }
    state.counters["blocks_per_second"] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

void BM_LayoutText(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Times the extractor's own layout text per page, again including the open, as a
        // comparison for the steps above.
        const TextDocument document = TextDocument::open(fixture().pdf.string());
        for (int p = 0; p < document.page_count(); ++p) {
            bytes += document.page_layout_text(p).size();
        }
    }
    // The summed text length lets the library report bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * PAGES), benchmark::Counter::kIsRate);
}

}  // namespace

// UseRealTime measures wall-clock time rather than CPU time of the main thread.
BENCHMARK(BM_ExtractCharacters)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinesAndSegments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlocksAndNormalisation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayoutText)->Unit(benchmark::kMillisecond)->UseRealTime();
