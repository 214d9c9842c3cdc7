// The imaging layer's costs on an image the size of a typical screenshot: the Lanczos enlarging
// by the default render scale and the reduction back (on 1 and 8 threads), and fitting one line's
// font size.

#include <benchmark/benchmark.h>

#include "platform/imaging/font.h"
#include "platform/imaging/resample.h"

namespace {

namespace imaging = tolvane::platform::imaging;

imaging::Image screenshot() {
    imaging::Image image(1280, 800, imaging::Mode::RGBA, {240, 240, 240, 255});
    const imaging::Font font = imaging::Font::builtin(14);
    for (int y = 20; y < 800; y += 24) imaging::draw_text(image, 10, y, "Settings  Open file  Save as  Help", font, {20, 20, 20, 255});
    return image;
}

void BM_EnlargeThreeTimes(benchmark::State& state) {
    const imaging::Image image = screenshot();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(imaging::resize(image, 3840, 2400, imaging::Resample::Lanczos, threads));
    }
}
BENCHMARK(BM_EnlargeThreeTimes)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReduceBack(benchmark::State& state) {
    const imaging::Image large = imaging::resize(screenshot(), 3840, 2400, imaging::Resample::Lanczos);
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(imaging::resize(large, 1280, 800, imaging::Resample::Lanczos, threads));
    }
}
BENCHMARK(BM_ReduceBack)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureAtEverySize(benchmark::State& state) {
    // The fitting tries sizes from about 0.8 of the box height down; a 90-pixel box tries ~70.
    for (auto _ : state) {
        for (int size = 70; size >= 1; --size) {
            benchmark::DoNotOptimize(imaging::Font::builtin(size).text_bbox("die kleine Katze schläft im Garten"));
        }
    }
}
BENCHMARK(BM_MeasureAtEverySize)->Unit(benchmark::kMillisecond);

}  // namespace
