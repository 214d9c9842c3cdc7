// Load time, peak memory and decoding speed of the inference runtime on a synthetic model of
// OPUS-MT size (d_model 512, 6+6 layers, 8 heads, FFN 2048, vocabulary 58,100, int8 weights), with
// the time of the same steps' matrix products alone, measured in the same run.
//
// Each translation decodes exactly 25 steps of a 25-token source, so tokens/s is comparable across
// search modes. Counters:
//   tokens_per_s        generated tokens per second of the translate call as the back end makes it
//   encoder_ms          one encoder pass;    encoder_products_ms  its matrix products alone
//   decode_ms           the decoding (cross-attention keys/values and 25 search steps)
//   decode_products_ms  the products of those steps alone
//   ratio_encoder, ratio_decode, ratio_total   the time over the products-only time
// Times are the fastest of the iterations and ratios the median of each iteration's own ratio,
// since the machine may be shared.
//   peak_rss_mb         the peak resident memory of the process (the model is built in a child)
//   BM_LoadAgain        a load in a process that loaded the folder before (a batch's later jobs)
//   BM_LoadFloat16      a load of a float16 export, quantised to int8 while it loads
//   BM_TranslateBatch   sentences per second at a batch size, beam and thread split
// The model folder is generated once into the temporary folder and reused by later runs.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "inference/beam_search.h"
#include "inference/ops.h"
#include "inference/transformer.h"
#include "inference/translator.h"
#include "generated_models.h"
#include "support/ct2_model_writer.h"

namespace {

namespace fs = std::filesystem;
namespace inference = tolvane::inference;
using Clock = std::chrono::steady_clock;

constexpr int SOURCE_TOKENS = 25;  // the end token included
constexpr int DECODED_TOKENS = 25;
constexpr int ROUNDS = 15;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// "VmHWM" or "VmRSS" of this process in MiB.
double status_mib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
    return 0.0;
}

// A random OPUS-MT-size model saved as `weights` (the other float arrays alike for float16).
fs::path opus_mt_size_folder(const std::string& name, inference::DataType weights) {
    return tolvane::bench::generated_model_folder(name, [weights](const fs::path& path) {
        tolvane::testing::ModelFolderOptions options;
        options.weight_dtype = weights;
        if (weights == inference::DataType::FLOAT16) options.other_dtype = weights;
        tolvane::testing::write_model_folder(
            path, tolvane::testing::random_transformer(tolvane::testing::opus_mt_shape(), 2024), options);
    });
}

const fs::path& model_folder() {
    static const fs::path folder = opus_mt_size_folder("opus-mt-size-int8-v1", inference::DataType::INT8);
    return folder;
}

double model_file_mib() {
    return static_cast<double>(fs::file_size(model_folder() / "model.bin")) / (1 << 20);
}

std::vector<std::string> source_sentence(const inference::Translator& translator) {
    const auto& tokens = translator.model().model().source_vocabulary().tokens();
    std::vector<std::string> sentence;
    for (int i = 0; i < SOURCE_TOKENS - 1; ++i)
        sentence.push_back(tokens[static_cast<std::size_t>(100 + 997 * i)]);
    sentence.push_back("</s>");
    return sentence;
}

// One translator at a time, so that the peak memory stays that of one model.
const inference::Translator& translator_for(std::size_t threads, std::size_t inter_threads = 1) {
    static std::unique_ptr<inference::Translator> translator;
    if (!translator || translator->intra_threads() != threads || translator->num_translators() != inter_threads) {
        translator.reset();
        translator = std::make_unique<inference::Translator>(model_folder().string(), inference::Device::CPU,
                                                             inference::ComputeType::INT8, inter_threads, threads);
    }
    return *translator;
}

// `count` different sources of SOURCE_TOKENS tokens.
std::vector<std::vector<std::string>> source_batch(const inference::Translator& translator, std::size_t count) {
    const auto& tokens = translator.model().model().source_vocabulary().tokens();
    std::vector<std::vector<std::string>> batch;
    for (std::size_t s = 0; s < count; ++s) {
        std::vector<std::string> sentence;
        for (int i = 0; i < SOURCE_TOKENS - 1; ++i)
            sentence.push_back(tokens[(100 + 997 * static_cast<std::size_t>(i) + 31 * s) % (tokens.size() - 10)]);
        sentence.push_back("</s>");
        batch.push_back(std::move(sentence));
    }
    return batch;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename Action>
double time_ms(Action&& action) {
    const auto start = Clock::now();
    action();
    return milliseconds(Clock::now() - start);
}

// The products of one encoder pass over `rows` source tokens.
void encoder_products(const inference::TransformerEncoder& encoder, int64_t rows) {
    for (const auto& layer : encoder.layers()) {
        for (const auto& linear : layer.self_attention.linears()) linear.product_only(rows);
        layer.ffn.inner().product_only(rows);
        layer.ffn.outer().product_only(rows);
    }
}

// The products of the decoding: cross-attention keys/values once, then each step's layers and projection.
void decoder_products(const inference::TransformerDecoder& decoder, int64_t source_rows, std::size_t beam,
                      int64_t batch = 1) {
    for (const auto& layer : decoder.layers()) layer.attention.linears()[1].product_only(source_rows);
    for (int step = 0; step < DECODED_TOKENS; ++step) {
        const int64_t rows = batch * (step == 0 ? 1 : static_cast<int64_t>(beam));
        for (const auto& layer : decoder.layers()) {
            for (const auto& linear : layer.self_attention.linears()) linear.product_only(rows);
            layer.attention.linears()[0].product_only(rows);
            layer.attention.linears()[2].product_only(rows);
            layer.ffn.inner().product_only(rows);
            layer.ffn.outer().product_only(rows);
        }
        decoder.projection().product_only(rows);
    }
}

void BM_Load(benchmark::State& state) {
    const fs::path& folder = model_folder();
    double peak_after_load = 0.0;
    for (auto _ : state) {
        // A fresh process per load, so the peak is the load's own.
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) state.SkipWithError("pipe failed");
        const pid_t child = fork();
        if (child == 0) {
            const auto start = Clock::now();
            const inference::Translator translator(folder.string(), inference::Device::CPU,
                                                   inference::ComputeType::INT8, 1, 1);
            const double figures[2] = {milliseconds(Clock::now() - start), status_mib("VmHWM")};
            if (write(pipe_ends[1], figures, sizeof(figures)) != sizeof(figures)) std::_Exit(1);
            std::_Exit(0);
        }
        double figures[2] = {0, 0};
        if (read(pipe_ends[0], figures, sizeof(figures)) != sizeof(figures))
            state.SkipWithError("no load figures");
        waitpid(child, nullptr, 0);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        state.SetIterationTime(figures[0] / 1000.0);
        peak_after_load = figures[1];
    }
    state.counters["peak_rss_mb"] = peak_after_load;
    state.counters["model_file_mb"] = model_file_mib();
}
BENCHMARK(BM_Load)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same model folder loaded again and again in one process, as the jobs of a batch load it:
// the file's pages are in memory already, mapped by every load.
void BM_LoadAgain(benchmark::State& state) {
    const fs::path& folder = model_folder();
    { const inference::Translator warm(folder.string(), inference::Device::CPU, inference::ComputeType::INT8, 1, 1); }
    for (auto _ : state) {
        const inference::Translator translator(folder.string(), inference::Device::CPU,
                                               inference::ComputeType::INT8, 1, 1);
        benchmark::DoNotOptimize(&translator);
    }
}
BENCHMARK(BM_LoadAgain)->Iterations(10)->Unit(benchmark::kMillisecond);

// A float16 export of the same shape, quantised to int8 at every load (in one process, warm).
void BM_LoadFloat16(benchmark::State& state) {
    static const fs::path folder = opus_mt_size_folder("opus-mt-size-float16-v1", inference::DataType::FLOAT16);
    { const inference::Translator warm(folder.string(), inference::Device::CPU, inference::ComputeType::INT8, 1, 1); }
    for (auto _ : state) {
        const inference::Translator translator(folder.string(), inference::Device::CPU,
                                               inference::ComputeType::INT8, 1, 1);
        benchmark::DoNotOptimize(&translator);
    }
    state.counters["model_file_mb"] = static_cast<double>(fs::file_size(folder / "model.bin")) / (1 << 20);
}
BENCHMARK(BM_LoadFloat16)->Iterations(5)->Unit(benchmark::kMillisecond);

// Arguments: beam size, threads of the products.
void BM_Translate(benchmark::State& state) {
    const auto beam = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    const inference::Translator& translator = translator_for(threads);
    const std::vector<std::vector<std::string>> batch = {source_sentence(translator)};
    inference::TranslationOptions options;
    options.beam_size = beam;
    options.max_decoding_length = DECODED_TOKENS;
    options.min_decoding_length = DECODED_TOKENS;
    (void)translator.translate_batch(batch, {}, options);

    // The iterations time the translate call. Then, on this thread with a team of the same size,
    // each round times the encoder pass, the decoding, and the products of each alone, back to back
    // so that a ratio compares runs made under the same load.
    inference::ops::set_product_threads(static_cast<int>(threads));
    const inference::TransformerModel& model = translator.model();
    std::vector<int32_t> ids;
    for (const std::string& token : batch[0]) ids.push_back(model.model().source_vocabulary().to_id(token));
    inference::SearchOptions search;
    search.beam_size = beam;
    search.max_length = DECODED_TOKENS;
    search.min_length = DECODED_TOKENS;
    search.end_ids = {model.model().target_vocabulary().to_id("</s>")};
    const std::vector<inference::SearchStart> starts = {
        {model.model().target_vocabulary().to_id(*model.model().config().decoder_start_token), {}}};

    double translate_ms = 1e30;
    for (auto _ : state) {
        const double elapsed =
            time_ms([&] { benchmark::DoNotOptimize(translator.translate_batch(batch, {}, options)); });
        state.SetIterationTime(elapsed / 1000.0);
        translate_ms = std::min(translate_ms, elapsed);
    }
    // The translator's own team spins for a while after its last product; let it settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    double encoder_ms = 1e30, decode_ms = 1e30, encoder_products_ms = 1e30, decode_products_ms = 1e30;
    std::vector<double> encoder_ratios, decode_ratios, total_ratios;
    for (int round = 0; round < ROUNDS; ++round) {
        inference::EncoderOutput output;
        const double encode = time_ms([&] { output = model.encoder().encode({ids}); });
        const double decode = time_ms([&] {
            inference::DecoderState decoder_state = model.decoder().start(std::move(output));
            benchmark::DoNotOptimize(inference::search(model.decoder(), decoder_state, starts, search));
        });
        const double encode_products = time_ms([&] { encoder_products(model.encoder(), SOURCE_TOKENS); });
        const double decode_products =
            time_ms([&] { decoder_products(model.decoder(), SOURCE_TOKENS, beam); });
        encoder_ms = std::min(encoder_ms, encode);
        decode_ms = std::min(decode_ms, decode);
        encoder_products_ms = std::min(encoder_products_ms, encode_products);
        decode_products_ms = std::min(decode_products_ms, decode_products);
        encoder_ratios.push_back(encode / encode_products);
        decode_ratios.push_back(decode / decode_products);
        total_ratios.push_back((encode + decode) / (encode_products + decode_products));
    }

    state.counters["tokens_per_s"] = DECODED_TOKENS * 1000.0 / translate_ms;
    state.counters["encoder_ms"] = encoder_ms;
    state.counters["encoder_products_ms"] = encoder_products_ms;
    state.counters["decode_ms"] = decode_ms;
    state.counters["decode_products_ms"] = decode_products_ms;
    state.counters["ratio_encoder"] = median(encoder_ratios);
    state.counters["ratio_decode"] = median(decode_ratios);
    state.counters["ratio_total"] = median(total_ratios);
    state.counters["peak_rss_mb"] = status_mib("VmHWM");
}
BENCHMARK(BM_Translate)
    ->ArgNames({"beam", "threads"})
    ->ArgsProduct({{1, 2, 4}, {1, 4}})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Arguments: sentences per call, beam size, translator workers (inter), product threads (intra).
// Counter sentences_per_s is what a job's batches reach; ratio_decode (batch calls on one worker
// only) compares the whole decoding with its matrix products alone at the batch's row count.
void BM_TranslateBatch(benchmark::State& state) {
    const auto batch_size = static_cast<std::size_t>(state.range(0));
    const auto beam = static_cast<std::size_t>(state.range(1));
    const auto inter = static_cast<std::size_t>(state.range(2));
    const auto intra = static_cast<std::size_t>(state.range(3));
    const inference::Translator& translator = translator_for(intra, inter);
    const std::vector<std::vector<std::string>> batch = source_batch(translator, batch_size);
    inference::TranslationOptions options;
    options.beam_size = beam;
    options.max_decoding_length = DECODED_TOKENS;
    options.min_decoding_length = DECODED_TOKENS;
    (void)translator.translate_batch(batch, {}, options);

    double translate_ms = 1e30;
    for (auto _ : state) {
        const double elapsed =
            time_ms([&] { benchmark::DoNotOptimize(translator.translate_batch(batch, {}, options)); });
        state.SetIterationTime(elapsed / 1000.0);
        translate_ms = std::min(translate_ms, elapsed);
    }
    state.counters["sentences_per_s"] = static_cast<double>(batch_size) * 1000.0 / translate_ms;
    state.counters["ms_per_sentence"] = translate_ms / static_cast<double>(batch_size);

    if (inter != 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    inference::ops::set_product_threads(static_cast<int>(intra));
    const inference::TransformerModel& model = translator.model();
    std::vector<std::vector<int32_t>> ids;
    for (const auto& sentence : batch) {
        ids.emplace_back();
        for (const std::string& token : sentence) ids.back().push_back(model.model().source_vocabulary().to_id(token));
    }
    inference::SearchOptions search;
    search.beam_size = beam;
    search.max_length = DECODED_TOKENS;
    search.min_length = DECODED_TOKENS;
    search.end_ids = {model.model().target_vocabulary().to_id("</s>")};
    const std::vector<inference::SearchStart> starts(
        batch_size, {model.model().target_vocabulary().to_id(*model.model().config().decoder_start_token), {}});
    const auto rows = static_cast<int64_t>(batch_size);
    std::vector<double> decode_ratios, total_ratios;
    for (int round = 0; round < ROUNDS; ++round) {
        inference::EncoderOutput output;
        const double encode = time_ms([&] { output = model.encoder().encode(ids); });
        const double decode = time_ms([&] {
            inference::DecoderState decoder_state = model.decoder().start(std::move(output));
            benchmark::DoNotOptimize(inference::search(model.decoder(), decoder_state, starts, search));
        });
        const double encode_products = time_ms([&] { encoder_products(model.encoder(), rows * SOURCE_TOKENS); });
        const double decode_products =
            time_ms([&] { decoder_products(model.decoder(), rows * SOURCE_TOKENS, beam, rows); });
        decode_ratios.push_back(decode / decode_products);
        total_ratios.push_back((encode + decode) / (encode_products + decode_products));
    }
    state.counters["ratio_decode"] = median(decode_ratios);
    state.counters["ratio_total"] = median(total_ratios);
}
BENCHMARK(BM_TranslateBatch)
    ->ArgNames({"batch", "beam", "inter", "intra"})
    ->Args({1, 2, 1, 1})
    ->Args({4, 2, 1, 1})
    ->Args({8, 2, 1, 1})
    ->Args({16, 2, 1, 1})
    ->Args({32, 2, 1, 1})
    ->Args({16, 1, 1, 1})
    ->Args({16, 2, 1, 4})
    ->Args({16, 2, 4, 1})
    ->Args({64, 2, 4, 1})
    ->Args({16, 1, 1, 8})
    ->Args({16, 1, 8, 1})
    ->Args({64, 1, 8, 1})
    ->Args({128, 1, 8, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
