// Masking and restoration on the texts that once made them slow: long dotted runs for the domain
// pattern, a user pattern that backtracks past the search limits, and texts with thousands of
// tokens, exact and bent, for restoration.

#include <benchmark/benchmark.h>

#include <string>

#include "tolvane/text_utils.h"
#include "tolvane/translation/protection.h"

namespace {

using namespace tolvane::translation;

// Repeats "a." until the text holds at least the given bytes, so an odd count overshoots by one: 5
// gives "a.a.a." of 6 bytes.
std::string dotted_run(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "a.";
    return text;
}

void domain_pattern_on_dotted_run(benchmark::State& state) {
    // Entry 3 of the default patterns is compiled alone, so only its cost on the dotted run is
    // timed.
    const tolvane::Regex domain(DEFAULT_PROTECTION_PATTERNS[3]);
    const std::string text = dotted_run(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(domain.find_all(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// 16 << 10 is 16,384 bytes and 400 << 10 is 409,600; comparing the two byte rates shows whether
// time grows faster than the text.
BENCHMARK(domain_pattern_on_dotted_run)->Arg(16 << 10)->Arg(400 << 10);

void default_patterns_on_prose(benchmark::State& state) {
    // An empty user pattern and no keywords leave only the defaults, compiled once before the loop
    // so that only masking is timed.
    const std::vector<tolvane::Regex> patterns = build_patterns("", {});
    std::string text;
    while (text.size() < 64 << 10)
        text += "See www.example.com or mail help@example.org about {count} files. ";
    for (auto _ : state) benchmark::DoNotOptimize(protect_text(text, patterns));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(default_patterns_on_prose);

// Addresses with placeholders inside, which end one address match and begin the next.
void default_patterns_on_addresses(benchmark::State& state) {
    const std::vector<tolvane::Regex> patterns = build_patterns("", {});
    std::string text;
    while (text.size() < 64 << 10)
        text += "See https://docs.example.org/en/%(version)s/library/?q=%s&n=%d or read a%20b. ";
    for (auto _ : state) benchmark::DoNotOptimize(protect_text(text, patterns));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(default_patterns_on_addresses);

void pattern_beyond_the_search_limits(benchmark::State& state) {
    // The nested (\w+\s?)+ can split the 40 words in very many ways before $ fails against the
    // final "!", which is the backtracking this run times.
    const std::vector<tolvane::Regex> patterns = build_patterns(R"((\w+\s?)+$)", {}, false);
    std::string sentence;
    for (int i = 0; i < 40; ++i) sentence += "word ";
    sentence += "!";
    for (auto _ : state) benchmark::DoNotOptimize(protect_text(sentence, patterns));
}
BENCHMARK(pattern_beyond_the_search_limits);

void restore_many_tokens(benchmark::State& state, bool bent) {
    std::string text;
    // Each token differs ({p0} {p1} ...), so every one gets its own replacement.
    for (int i = 0; i < state.range(0); ++i) text += "{p" + std::to_string(i) + "} ";
    const ProtectedText masked = protect_text(text, build_patterns("", {}));
    // Where masked tokens stand side by side, "]] [[" becomes "] ( ", so restore_text meets tokens
    // whose brackets no longer match exactly.
    const std::string output = bent ? tolvane::replace_all(masked.text, "]] [[", "] ( ") : masked.text;
    for (auto _ : state) benchmark::DoNotOptimize(restore_text(output, masked.replacements));
    // Items are tokens, so the 100 and 8000 runs give comparable per-token rates.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}

void restore_exact_tokens(benchmark::State& state) {
    restore_many_tokens(state, false);
}
BENCHMARK(restore_exact_tokens)->Arg(100)->Arg(8000);

void restore_bent_tokens(benchmark::State& state) {
    restore_many_tokens(state, true);
}
BENCHMARK(restore_bent_tokens)->Arg(100)->Arg(8000);

}  // namespace
