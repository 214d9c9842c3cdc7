// Reading a 1000x600 screenshot-like image with the OCR engine: one read (each read runs on one
// thread), four reads at once from four threads with one reader (as an image's four runs go on
// four threads), and one whole extraction (the picture and its prepared copy, each with two
// readers) on 1 and 4 threads.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/ocr/reader.h"
#include "support/data_dir.h"
#include "support/text_images.h"
#include "tolvane/file_handlers/ocr.h"

namespace fs = std::filesystem;
using namespace tolvane::testing;

namespace {

const fs::path& screenshot() {
    static const fs::path path = [] {
        const fs::path folder = make_temp_folder("tolvane-bench-ocr-");
        TextScene scene;
        scene.width = 1000;
        scene.height = 600;
        scene.font = "Roboto-Medium.ttf";
        scene.panels = {{0, 0, 1000, 32, {0.17, 0.17, 0.17}}, {0, 32, 220, 568, {0.93, 0.93, 0.95}}};
        scene.texts = {{"File", 12, 22, 15, WHITE},
                       {"Edit", 62, 22, 15, WHITE},
                       {"General", 20, 80, 16},
                       {"Network", 20, 115, 16},
                       {"Settings", 260, 80, 22},
                       {"Status: connected", 640, 80, 16},
                       {"Check for updates automatically", 260, 140, 16},
                       {"Warning: low disk space", 640, 140, 16},
                       {"Download folder", 260, 200, 16},
                       {"/home/user/Downloads", 460, 200, 14}};
        render_text_scene(scene, folder / "screenshot.png");
        return folder / "screenshot.png";
    }();
    return path;
}

void BM_ReadScreenshot(benchmark::State& state) {
    tolvane::platform::ocr::TesseractReader reader("/usr/share/tesseract-ocr/5/tessdata", {"eng"}, 1);
    for (auto _ : state) benchmark::DoNotOptimize(reader.read_file(screenshot().string()));
}
BENCHMARK(BM_ReadScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FourReadsAtOnce(benchmark::State& state) {
    tolvane::platform::ocr::TesseractReader reader("/usr/share/tesseract-ocr/5/tessdata", {"eng"}, 4);
    reader.prepare_reads(4);
    const auto picture = tolvane::platform::imaging::open_image(screenshot().string());
    for (auto _ : state) {
        std::vector<std::thread> reads;
        for (int i = 0; i < 4; ++i)
            reads.emplace_back([&] { benchmark::DoNotOptimize(reader.read_image(picture)); });
        for (std::thread& read : reads) read.join();
    }
}
BENCHMARK(BM_FourReadsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractScreenshotLines(benchmark::State& state) {
    const ScopedDataDir data;
    tolvane::BatchSettings settings;
    settings.threads = static_cast<int>(state.range(0));
    // The readers are built once per process and thread count; a batch pays that once, not per image.
    tolvane::file_handlers::extract_ocr_lines_from_image(screenshot().string(), "en", &settings);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tolvane::file_handlers::extract_ocr_lines_from_image(screenshot().string(), "en", &settings));
    }
}
BENCHMARK(BM_ExtractScreenshotLines)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
