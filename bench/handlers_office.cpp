// Times the Office handlers on generated documents with the fake back end: a 200-page DOCX, a
// 100-slide presentation and a workbook of 10,000 text cells. Every text is distinct, so the
// engine's cache does not hide the per-unit cost. Set TOLVANE_BENCH_OUTPUT_DIR to keep the
// sources and outputs there (to open them in an office suite); otherwise they go to a temporary
// folder that is removed at the end.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "support/office_documents.h"
#include "tolvane/file_handlers/docx_handler.h"
#include "tolvane/file_handlers/pptx_handler.h"
#include "tolvane/file_handlers/xlsx_handler.h"

namespace fs = std::filesystem;
using namespace tolvane;
using tolvane::testing::OfficePackage;

namespace {

// Together these give 200 × 10 = 2000 body paragraphs plus one heading paragraph per page.
constexpr int DOCX_PAGES = 200;
constexpr int PARAGRAPHS_PER_PAGE = 10;
constexpr int SLIDES = 100;
constexpr int ROWS = 1000;
constexpr int COLUMNS = 10;

// The number makes each sentence distinct, so no cache entry can serve two units.
std::string sentence(int number) {
    return "Section " + std::to_string(number) + " explains how the team reviewed the figures of the quarter";
}

OfficePackage long_document() {
    std::string body;
    int number = 0;
    // Each page opens with a bold heading paragraph that has pageBreakBefore set.
    for (int page = 0; page < DOCX_PAGES; ++page) {
        body +=
            "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr>"
            "<w:t>Chapter " +
            std::to_string(page + 1) + " overview</w:t></w:r></w:p>";
        for (int i = 0; i < PARAGRAPHS_PER_PAGE; ++i) {
            ++number;
            // Each body paragraph is split into three runs: bold, plain and italic.
            // xml:space="preserve" keeps the trailing spaces between runs.
            body += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + sentence(number) +
                    " </w:t></w:r><w:r><w:t xml:space=\"preserve\">and lists what follows next, </w:t></w:r>"
                    "<w:r><w:rPr><w:i/></w:rPr><w:t>step by step.</w:t></w:r></w:p>";
        }
    }
    // The section properties refer to header and footer relationships and carry the page size and
    // margins.
    body +=
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/><w:footerReference "
        "w:type=\"default\" "
        "r:id=\"rId2\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
        "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
    // The header and footer parts are added after the main body, each with one short paragraph of
    // its own.
    OfficePackage package = OfficePackage::docx(body);
    package.set("word/header1.xml",
                tolvane::testing::docx_header(tolvane::testing::docx_paragraph({"Annual report"})));
    package.set("word/footer1.xml", tolvane::testing::docx_header(
                                        tolvane::testing::docx_paragraph({"Confidential draft"}), "ftr"));
    return package;
}

// Each slide holds two text shapes: a title (id 2) and a shape (id 3) with four paragraphs, each
// made of two runs.
OfficePackage long_presentation() {
    std::vector<std::string> slides;
    for (int slide = 1; slide <= SLIDES; ++slide) {
        std::string bullets;
        for (int i = 1; i <= 4; ++i) {
            bullets += tolvane::testing::pptx_paragraph(
                {"Point " + std::to_string(i) + " of slide " + std::to_string(slide) + ": ",
                 "growth in the region"});
        }
        slides.push_back(
            tolvane::testing::pptx_text_shape(
                2, tolvane::testing::pptx_paragraph({"Slide " + std::to_string(slide) + " title"})) +
            tolvane::testing::pptx_text_shape(3, bullets));
    }
    return OfficePackage::pptx(slides);
}

// Returns only single letters, which covers the 10 columns (A to J) used here.
std::string column_name(int column) {
    return std::string(1, static_cast<char>('A' + column));
}

// Gives 1000 × 10 = 10,000 cells: 9 per row in shared strings (9000) and 1 per row inline (1000).
OfficePackage large_workbook() {
    std::string rows;
    std::vector<std::string> shared;
    for (int row = 1; row <= ROWS; ++row) {
        rows += "<row r=\"" + std::to_string(row) + "\">";
        for (int column = 0; column < COLUMNS; ++column) {
            const std::string ref = column_name(column) + std::to_string(row);
            const std::string text = "Item " + ref + " awaiting review";
            if (column == COLUMNS - 1) {  // the last column holds inline strings
                rows += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
            } else {
                // The shared-string index is read before the push, so each cell names its own
                // entry. For example, A1 gets 0 and A2 gets 9.
                rows += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(shared.size()) + "</v></c>";
                shared.push_back("<t>" + text + "</t>");
            }
        }
        rows += "</row>";
    }
    return OfficePackage::xlsx({rows}, shared);
}

class OfficeBench {
public:
    // Writes the three source files once. If the environment variable is set, that folder is
    // created and kept.
    OfficeBench() {
        if (const char* keep = std::getenv("TOLVANE_BENCH_OUTPUT_DIR")) {
            folder_ = keep;
            keep_ = true;
            fs::create_directories(folder_);
        } else {
            folder_ = tolvane::testing::make_temp_folder("tolvane-bench-office-");
        }
        long_document().write(folder_ / "long.docx");
        long_presentation().write(folder_ / "long.pptx");
        large_workbook().write(folder_ / "large.xlsx");
    }
    // Only a temporary folder is removed; a folder named by the environment variable is left in
    // place.
    ~OfficeBench() {
        if (!keep_) fs::remove_all(folder_);
    }
    [[nodiscard]] const fs::path& folder() const { return folder_; }

private:
    // Declared first, so it is constructed before the constructor body writes the files, and it
    // lives as long as the files do.
    tolvane::testing::ScopedDataDir data_dir_;
    fs::path folder_;
    bool keep_ = false;
};

// The function-local static is built on the first call and destroyed at process exit, so the files
// are generated once per process.
OfficeBench& bench_files() {
    static OfficeBench files;
    return files;
}

template <typename Handler>
void run_handler(benchmark::State& state, Handler handler, const std::string& name) {
    // bench_files() is called before the timed loop, so generating the documents is never timed.
    const fs::path source = bench_files().folder() / name;
    const fs::path destination = bench_files().folder() / ("translated_" + name);
    tolvane::testing::FakeBackendFactory fake;
    BatchSettings settings;
    // Every handler gets the same output font setting.
    settings.output_font_name = "NotoSans-Medium";
    std::size_t units = 0;
    for (auto _ : state) {
        // A fresh engine each iteration means no unit is served from an earlier iteration's cache.
        translation::TranslationEngine engine(tolvane::testing::fake_request("en", "de"), fake.factory());
        handler(source.string(), destination.string(), engine, settings);
        // Holds the call count of the latest iteration only, since clear_calls resets it before
        // the next iteration.
        units = fake.call_count();
        fake.clear_calls();
    }
    state.counters["units"] = static_cast<double>(units);
    // The source size is read from the written file, in KiB.
    state.counters["source_kB"] = static_cast<double>(fs::file_size(source)) / 1024.0;
}

void BM_Docx200Pages(benchmark::State& state) {
    run_handler(state, file_handlers::handle_docx, "long.docx");
}
void BM_Pptx100Slides(benchmark::State& state) {
    run_handler(state, file_handlers::handle_pptx, "long.pptx");
}
void BM_Xlsx10000Cells(benchmark::State& state) {
    run_handler(state, file_handlers::handle_xlsx, "large.xlsx");
}

BENCHMARK(BM_Docx200Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pptx100Slides)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xlsx10000Cells)->Unit(benchmark::kMillisecond);

}  // namespace
