// Reading a 1000x600 screenshot-like image with the OCR engine: one read by a reader with 1, 2
// and 4 threads (real and CPU time show what the engine's parallel teams cost and bring on a busy
// machine), and one whole extraction (the file and its prepared copy, each with two readers).

#include <benchmark/benchmark.h>

#include <filesystem>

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
    tolvane::platform::ocr::TesseractReader reader("/usr/share/tesseract-ocr/5/tessdata", {"eng"},
                                                   static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(reader.read_file(screenshot().string()));
}
BENCHMARK(BM_ReadScreenshot)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractScreenshotLines(benchmark::State& state) {
    const ScopedDataDir data;
    tolvane::BatchSettings settings;
    settings.threads = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tolvane::file_handlers::extract_ocr_lines_from_image(screenshot().string(), "en", &settings));
    }
}
BENCHMARK(BM_ExtractScreenshotLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
