// Whole image jobs through the image handler: OCR, blocks, a stand-in engine that turns every
// word around (so every line is erased and redrawn) and the render back to the source size.
//
//   BM_ScreenshotJob/threads:N  a 1280 x 800 settings window with about thirty text lines
//   BM_PhotoJob/threads:N       a 4000 x 3000 photo-like picture (12 megapixels) with a few signs
//
// Each case reports the job's own peak memory ("peak_MB": the process's high-water mark, reset
// before the job where the kernel allows it). Compare 1 and 8 threads on an idle machine and
// while every core is busy with other work: more threads must never make a job slower.
//
//   bench_image_job --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "support/text_images.h"
#include "tolvane/file_handlers/image_handler.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace fs = std::filesystem;
using namespace tolvane::testing;

namespace {

constexpr Colour DARK{0.13, 0.13, 0.15};
constexpr Colour GREY_TEXT{0.35, 0.35, 0.38};
constexpr Colour BLUE{0.18, 0.40, 0.80};

// A settings window as a user would screenshot it: title bar, side bar, headings, labels,
// paragraphs, buttons, a status line.
TextScene settings_window() {
    TextScene scene;
    scene.width = 1280;
    scene.height = 800;
    scene.font = "NotoSans-Medium.ttf";
    scene.background = {0.98, 0.98, 0.98};
    scene.panels = {{0, 0, 1280, 40, {0.20, 0.20, 0.22}},
                    {0, 40, 260, 730, {0.92, 0.93, 0.95}},
                    {0, 770, 1280, 30, {0.88, 0.88, 0.90}},
                    {900, 700, 150, 44, BLUE},
                    {1070, 700, 170, 44, {0.85, 0.85, 0.87}}};
    scene.texts = {{"Preferences - Document Translator", 24, 27, 16, WHITE}};
    const char* sections[] = {"General",        "Appearance", "Languages", "Models",   "Fonts",
                              "Output folders", "Network",    "Privacy",   "Keyboard", "About"};
    double y = 90;
    for (const char* section : sections) {
        scene.texts.push_back({section, 28, y, 16, DARK});
        y += 44;
    }
    scene.texts.push_back({"Output and file naming", 300, 92, 24, DARK});
    const char* paragraph[] = {
        "Translated copies are written next to the source files unless a custom folder is chosen.",
        "Each copy keeps the name of its source with the target language added before the suffix,",
        "and an existing file of the same name is kept unless overwriting is switched on below.",
    };
    y = 132;
    for (const char* line : paragraph) {
        scene.texts.push_back({line, 300, y, 15, GREY_TEXT});
        y += 24;
    }
    const char* labels[][2] = {{"Output folder", "/home/user/Documents/Translated"},
                               {"File name pattern", "{name}_{language}{suffix}"},
                               {"When a file exists", "Keep the existing file"},
                               {"Source language", "English"},
                               {"Target languages", "German, French, Spanish, Italian"},
                               {"Threads", "Use all processor cores"},
                               {"Image text size", "Match the source text"},
                               {"Overflow", "Shrink text to fit its box"}};
    y = 250;
    for (const auto& label : labels) {
        scene.texts.push_back({label[0], 300, y, 16, DARK});
        scene.texts.push_back({label[1], 560, y, 16, GREY_TEXT});
        y += 46;
    }
    scene.texts.push_back({"Apply changes", 922, 728, 16, WHITE});
    scene.texts.push_back({"Reset to defaults", 1086, 728, 16, DARK});
    scene.texts.push_back({"Ready. 12 files queued, 3 target languages.", 16, 790, 14, DARK});
    return scene;
}

// A street scene's size and noise with a few signs in large type.
TextScene street_photo() {
    TextScene scene;
    scene.width = 4000;
    scene.height = 3000;
    scene.font = "Roboto-Medium.ttf";
    scene.background = {0.55, 0.60, 0.66};
    scene.noise_sigma = 10;
    scene.panels = {{0, 1900, 4000, 1100, {0.35, 0.33, 0.30}},
                    {600, 500, 1500, 420, {0.05, 0.35, 0.20}},
                    {2500, 700, 1100, 360, {0.85, 0.10, 0.10}},
                    {700, 1300, 1100, 260, {0.95, 0.95, 0.92}}};
    scene.texts = {{"Main Street", 700, 690, 150, WHITE},
                   {"City centre 2 km", 700, 860, 110, WHITE},
                   {"NO ENTRY", 2600, 930, 170, WHITE},
                   {"Parking", 780, 1470, 150, DARK},
                   {"Open daily from 8 to 20", 600, 2300, 90, {0.95, 0.95, 0.95}}};
    return scene;
}

const fs::path& fixture_folder() {
    static const fs::path folder = make_temp_folder("tolvane-bench-image-job-");
    return folder;
}

fs::path fixture(const std::string& name, const TextScene& scene) {
    const fs::path path = fixture_folder() / name;
    if (!fs::exists(path)) render_text_scene(scene, path);
    return path;
}

// Every word turned around: "Save file" gives "evaS elif", a text no line keeps.
FakeTranslator reversed_words() {
    return [](const FakeBackendCall& call) {
        std::string out;
        for (const std::string_view word : tolvane::split_whitespace(call.text)) {
            if (!out.empty()) out += ' ';
            out.append(word.rbegin(), word.rend());
        }
        return out;
    };
}

// Resets the process's high-water mark of resident memory, where the kernel allows it.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_memory_mb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

void run_job(benchmark::State& state, const fs::path& source) {
    const ScopedDataDir data;
    const fs::path out = make_temp_folder("tolvane-bench-image-out-");
    FakeBackendFactory fake(reversed_words());
    tolvane::BatchSettings settings;
    settings.threads = static_cast<int>(state.range(0));
    // The readers are built once per process and thread count; a batch pays that once, not per image.
    {
        tolvane::translation::TranslationEngine engine(fake_request("en", "de"), fake.factory());
        tolvane::file_handlers::handle_image(source.string(), (out / source.filename()).string(), engine,
                                             settings);
    }
    double peak = 0;
    for (auto _ : state) {
        tolvane::translation::TranslationEngine engine(fake_request("en", "de"), fake.factory());
        reset_peak_memory();
        benchmark::DoNotOptimize(tolvane::file_handlers::handle_image(
            source.string(), (out / source.filename()).string(), engine, settings));
        peak = std::max(peak, peak_memory_mb());
    }
    state.counters["peak_MB"] = peak;
    fs::remove_all(out);
}

void BM_ScreenshotJob(benchmark::State& state) {
    run_job(state, fixture("settings-window.png", settings_window()));
}
BENCHMARK(BM_ScreenshotJob)->ArgName("threads")->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhotoJob(benchmark::State& state) {
    run_job(state, fixture("street.jpg", street_photo()));
}
BENCHMARK(BM_PhotoJob)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
