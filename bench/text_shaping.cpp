// Shaping one line, as every fitting step of the PDF and image routes does to measure a text: a
// Latin line, a Hebrew one, and a Hebrew one with numbers and Latin names in it.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/font_coverage.h"
#include "platform/text/text_shaping.h"

namespace {

namespace text = tolvane::platform::text;

const std::string LATIN = "The last general meeting was more than a year ago, on 12 October 2022.";
const std::string HEBREW =
    "\u05d4\u05d0\u05e1\u05d9\u05e4\u05d4 \u05d4\u05db\u05dc\u05dc\u05d9\u05ea "
    "\u05d4\u05d0\u05d7\u05e8\u05d5\u05e0\u05d4 \u05d4\u05d9\u05d9\u05ea\u05d4 "
    "\u05dc\u05e4\u05e0\u05d9 \u05d9\u05d5\u05ea\u05e8 \u05de\u05e9\u05e0\u05d4";
const std::string MIXED =
    "\u05d2\u05e8\u05e1\u05d4 2.5 \u05e9\u05dc Qt \u05d5-CMake 3.25 "
    "\u05e0\u05d1\u05d3\u05e7\u05d5 \u05d1-12 \u05d1\u05d0\u05d5\u05e7\u05d8\u05d5\u05d1\u05e8 2022";

void shape_line(benchmark::State& state, const std::string& line) {
    const std::string font = text::find_font_file_covering(LATIN + HEBREW).value_or(std::string());
    if (font.empty()) {
        state.SkipWithError("no system font draws Latin and Hebrew");
        return;
    }
    const text::ShapingFace face(font);
    for (auto _ : state) benchmark::DoNotOptimize(face.shape(line).width());
}

void BM_ShapeLatinLine(benchmark::State& state) {
    shape_line(state, LATIN);
}
BENCHMARK(BM_ShapeLatinLine)->Unit(benchmark::kMicrosecond);

void BM_ShapeHebrewLine(benchmark::State& state) {
    shape_line(state, HEBREW);
}
BENCHMARK(BM_ShapeHebrewLine)->Unit(benchmark::kMicrosecond);

void BM_ShapeMixedLine(benchmark::State& state) {
    shape_line(state, MIXED);
}
BENCHMARK(BM_ShapeMixedLine)->Unit(benchmark::kMicrosecond);

}  // namespace
