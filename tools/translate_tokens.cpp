// Translates pre-tokenised sentences with a model folder, one sentence per line on standard input
// (tokens separated by spaces), and prints the best hypothesis of each line. Ends with one line on
// standard error: "translate_ms=<time of the translate calls> load_ms=<model load time>", which is
// how the runtime is timed, profiled and compared with other runtimes.
//
//   translate_tokens MODEL_DIR [--beam N] [--max-length N] [--threads N] [--batch N]
//                    [--compute int8|float32] [--prefix TOKEN]...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "inference/translator.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace inference = tolvane::inference;

// Holds the parsed command line; a field keeps its default here (beam 2, max length 256, one
// thread, batches of one, int8) unless its option is given.
struct Arguments {
    std::string model;
    std::size_t beam = 2;
    std::size_t max_length = 256;
    std::size_t threads = 1;
    std::size_t batch = 1;
    std::string compute = "int8";
    // Tokens given by repeated --prefix options, in order; empty means the translator gets no
    // prefixes at all.
    std::vector<std::string> prefix;
};

// Never returns: it exits with status 2, so a caller can treat a call as the end of the run.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "translate_tokens: " << problem << "\n"
              << "usage: translate_tokens MODEL_DIR [--beam N] [--max-length N] [--threads N] [--batch N] "
                 "[--compute int8|float32] [--prefix TOKEN]...\n";
    std::exit(2);
}

// Rejects text that std::stoul cannot read (it throws) or reads only in part: for "3x", used is 1,
// not 2. It also rejects zero.
std::size_t positive_number(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used);
        if (used == text.size() && value > 0) return value;
    } catch (const std::exception&) {
    }
    // Reached for a thrown exception and for a rejected value alike; since usage does not return,
    // no value is needed after it.
    usage(option + " needs a whole number above 0, not '" + text + "'");
}

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Consumes the next argument as this option's value and moves i past it, so the loop does
        // not read it again as an argument; an option in last place stops the run.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(argument + " needs a value");
            return argv[++i];
        };
        if (argument == "--beam") {
            arguments.beam = positive_number(argument, value());
        } else if (argument == "--max-length") {
            arguments.max_length = positive_number(argument, value());
        } else if (argument == "--threads") {
            arguments.threads = positive_number(argument, value());
        } else if (argument == "--batch") {
            arguments.batch = positive_number(argument, value());
        } else if (argument == "--compute") {
            arguments.compute = value();
            if (arguments.compute != "int8" && arguments.compute != "float32") {
                usage("--compute is int8 or float32, not '" + arguments.compute + "'");
            }
        } else if (argument == "--prefix") {
            arguments.prefix.push_back(value());
        } else if (argument.starts_with("--") || !arguments.model.empty()) {
            usage("unexpected argument '" + argument + "'");
        } else {
            arguments.model = argument;
        }
    }
    if (arguments.model.empty()) usage("the model folder is missing");
    return arguments;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The hypothesis without the prefix tokens it starts with, tokens joined by spaces.
void print_best(const std::vector<std::string>& best, const std::vector<std::string>& prefix) {
    // The prefix is skipped only when the hypothesis starts with every prefix token; with prefix
    // "<de>", the hypothesis "<de> Hallo Welt" prints "Hallo Welt", while "Hallo Welt" prints
    // whole. An empty prefix always matches and skips nothing.
    const bool has_prefix =
        best.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), best.begin());
    std::string output;
    for (std::size_t i = has_prefix ? prefix.size() : 0; i < best.size(); ++i) {
        if (!output.empty()) output += ' ';
        output += best[i];
    }
    std::cout << output << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    try {
        // The load time covers only the construction of the translator below.
        const auto load_start = Clock::now();
        const inference::Translator translator(arguments.model, inference::Device::CPU,
                                               inference::compute_type_from_string(arguments.compute), 1,
                                               arguments.threads);
        const double load_ms = milliseconds_since(load_start);

        inference::TranslationOptions options;
        options.beam_size = arguments.beam;
        options.max_decoding_length = arguments.max_length;
        double translate_ms = 0.0;
        std::vector<std::vector<std::string>> group;
        // Translates and prints the sentences gathered so far, then empties the group. It does
        // nothing on an empty group, so the last call after the loop is harmless. Only the
        // translate_batch call is timed, not the printing.
        auto translate_group = [&] {
            if (group.empty()) return;
            // One copy of the prefix for each sentence in the group.
            const std::vector<std::vector<std::string>> prefixes =
                arguments.prefix.empty() ? std::vector<std::vector<std::string>>{}
                                         : std::vector<std::vector<std::string>>(group.size(), arguments.prefix);
            const auto start = Clock::now();
            const auto results = translator.translate_batch(group, prefixes, options);
            translate_ms += milliseconds_since(start);
            for (const inference::TranslationResult& result : results) print_best(result.output(), arguments.prefix);
            group.clear();
        };
        std::string line;
        // A blank line still adds an empty token list to the group.
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::vector<std::string> tokens;
            for (std::string token; words >> token;) tokens.push_back(token);
            group.push_back(std::move(tokens));
            // A full group is sent at once; a last group smaller than --batch is sent after the
            // loop.
            if (group.size() == arguments.batch) translate_group();
        }
        translate_group();
        // All hypotheses are flushed before the timing line goes to standard error.
        std::cout.flush();
        std::fprintf(stderr, "translate_ms=%.1f load_ms=%.1f\n", translate_ms, load_ms);
    } catch (const std::exception& error) {
        std::cerr << "translate_tokens: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
