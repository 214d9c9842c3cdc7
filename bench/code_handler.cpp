// Line rules of the code and configuration handler on ordinary lines and on the shapes that make
// naive backtracking blow up (long backslash and white-space runs), with a fake model so that only
// the handler's own work is measured.

#include <benchmark/benchmark.h>

#include <string>

#include "support/fake_backend.h"
#include "tolvane/file_handlers/code_handler.h"
#include "tolvane/translation/engine.h"

namespace {

using tolvane::file_handlers::detail::translate_line;

// The identity fake returns every text unchanged, and the engine is built outside the loop, so the
// loop times translate_line's own work.
void run_line(benchmark::State& state, const std::string& line) {
    tolvane::testing::FakeBackendFactory fake(tolvane::testing::identity_translator());
    tolvane::translation::TranslationEngine engine(tolvane::testing::fake_request("en", "de"),
                                                   fake.factory());
    for (auto _ : state) benchmark::DoNotOptimize(translate_line(line, engine, "auto"));
    // Bytes per iteration equal the line's length. For Arg(40), the 8-character prefix plus 40
    // backslashes gives 48.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

// Each iteration runs all five lines, so the reported time covers five lines.
void ordinary_lines(benchmark::State& state) {
    const std::string lines[] = {"    title = 'Hello world'", "  name: John Smith # owner", "import os",
                                 "# A comment line", "value = compute(x)"};
    tolvane::testing::FakeBackendFactory fake(tolvane::testing::identity_translator());
    tolvane::translation::TranslationEngine engine(tolvane::testing::fake_request("en", "de"),
                                                   fake.factory());
    for (auto _ : state) {
        for (const auto& line : lines) benchmark::DoNotOptimize(translate_line(line, engine, "auto"));
    }
}
BENCHMARK(ordinary_lines);

void backslashes_after_last_quote(benchmark::State& state) {
    // The run of backslashes comes after the last quote, and its length is range(0).
    run_line(state, "x = '1\\'" + std::string(static_cast<std::size_t>(state.range(0)), '\\'));
}
// The two lengths differ a hundredfold, so time that grows linearly should grow by about the same
// factor.
BENCHMARK(backslashes_after_last_quote)->Arg(40)->Arg(4000);

void leading_white_space_without_key(benchmark::State& state) {
    // The line is only spaces followed by one character, with no key separator.
    run_line(state, std::string(static_cast<std::size_t>(state.range(0)), ' ') + "x");
}
BENCHMARK(leading_white_space_without_key)->Arg(4000)->Arg(16000);

void white_space_inside_value(benchmark::State& state) {
    // The run of spaces sits between the two value characters.
    run_line(state, "key = v" + std::string(static_cast<std::size_t>(state.range(0)), ' ') + "w");
}
BENCHMARK(white_space_inside_value)->Arg(4000)->Arg(16000);

}  // namespace
