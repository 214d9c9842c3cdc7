// The text, JSON, PO and HTML handlers' own cost on generated documents of a few thousand units,
// with the fake back end standing in for the model (it only upper-cases), so that what is timed is
// reading, cutting, engine bookkeeping, splicing and writing. Every iteration builds a fresh
// engine, as the runner does for each job, so no unit is served from an earlier iteration's cache.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "tolvane/file_handlers/html_handler.h"
#include "tolvane/file_handlers/json_handler.h"
#include "tolvane/file_handlers/po_handler.h"
#include "tolvane/file_handlers/text_handler.h"
#include "tolvane/translation/engine.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// Includes the number, so every unit's text is distinct.
std::string sentence(int i) {
    return "The quick brown fox number " + std::to_string(i) + " jumps over the lazy dog";
}

std::string text_document(int units) {
    std::string out;
    // A blank line comes before every tenth unit. With 5000 units that gives 5000 sentence lines
    // and 500 blank lines, the first blank line leading the file.
    for (int i = 0; i < units; ++i) out += (i % 10 == 0 ? "\n" : "") + sentence(i) + "\n";
    return out;
}

std::string json_document(int units) {
    std::string out = "{\"items\": [";
    for (int i = 0; i < units; ++i) {
        if (i) out += ", ";
        // Each item places the sentence between a numeric id and a numeric ratio.
        out += "{\"id\": " + std::to_string(i) + ", \"label\": \"" + sentence(i) + "\", \"ratio\": 0.25}";
    }
    return out + "]}";
}

std::string po_document(int units) {
    // The document opens with a header entry that has an empty msgid. Each unit then adds a
    // reference comment, a msgid and an empty msgstr.
    std::string out = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    for (int i = 0; i < units; ++i) {
        out += "#: src/file.c:" + std::to_string(i) + "\nmsgid \"" + sentence(i) + "\"\nmsgstr \"\"\n\n";
    }
    return out;
}

std::string html_document(int units) {
    std::string out =
        "<!DOCTYPE html><html><head><title>Bench</title><style>p{margin:0}</style></head><body>\n";
    // Each paragraph carries two units, the second inside b. Every tenth paragraph (i % 20 == 0)
    // adds an image with alt text, so 5000 units give 2500 paragraphs and 250 images.
    for (int i = 0; i < units; i += 2) {
        out += "<p class=\"row\">" + sentence(i) + " <b>" + sentence(i + 1) + "</b></p>\n";
        if (i % 20 == 0) out += "<img src=\"x.png\" alt=\"Picture " + std::to_string(i) + "\">\n";
    }
    return out + "</body></html>\n";
}

using Handler = std::string (*)(const std::string&, const std::string&, translation::TranslationEngine&,
                                const BatchSettings&);

// The document is generated and written once, outside the timed loop, and the same source is
// translated in every iteration.
void run_handler(benchmark::State& state, Handler handler, const char* name, std::string (*make)(int)) {
    const fs::path folder = testing::make_temp_folder("tolvane-bench-");
    const std::string source = (folder / name).string();
    const std::string destination = (folder / ("out-" + std::string(name))).string();
    const std::string document = make(static_cast<int>(state.range(0)));
    testing::write_file(source, document);
    testing::FakeBackendFactory fake;
    BatchSettings settings;
    for (auto _ : state) {
        translation::TranslationEngine engine(testing::fake_request("en", "de"), fake.factory());
        // Keeps the handler's returned string, so the call cannot be optimised away.
        benchmark::DoNotOptimize(handler(source, destination, engine, settings));
        // Resets the fake's call record each iteration, so it does not grow across iterations.
        fake.clear_calls();
    }
    // Items count the generated units and bytes count the source document's size, both per
    // iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.size()));
    // The temporary folder is removed, along with its source and output, only after all
    // iterations.
    fs::remove_all(folder);
}

void BM_TextHandler(benchmark::State& state) {
    run_handler(state, file_handlers::handle_text, "doc.txt", text_document);
}
void BM_JsonHandler(benchmark::State& state) {
    run_handler(state, file_handlers::handle_json, "doc.json", json_document);
}
void BM_PoHandler(benchmark::State& state) {
    run_handler(state, file_handlers::handle_po, "doc.po", po_document);
}
void BM_HtmlHandler(benchmark::State& state) {
    run_handler(state, file_handlers::handle_html, "doc.html", html_document);
}

// The argument is the number of units generated in the document.
BENCHMARK(BM_TextHandler)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonHandler)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoHandler)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlHandler)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
