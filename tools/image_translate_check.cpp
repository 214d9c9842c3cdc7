// Runs the image handler over real images with a stand-in engine and checks what must hold on
// any file: the job succeeds and the output has the source's size and its format. It prints how
// much the output differs from the source: with an engine that keeps every text (identity, or
// upper-casing, which changes letter case only and so leaves each line in place) that is the
// resampling alone (a level or two), unless OCR's repairs changed a line's text ("Name :" read,
// "Name:" translated), which is then redrawn; such files are marked "redrawn". With
// --swap the engine turns every word around ("Save file" gives "evaS elif"), so every line is
// erased and redrawn; the outputs are written into the folder for a look. --hebrew puts a Hebrew
// word before every line and keeps the rest, so every line is redrawn right to left with its
// Latin words and digits in it, to be read from the outputs.
//
//   image_translate_check [--upper|--swap|--hebrew] [--grow] [--threads N] output-folder image...

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/codecs.h"
#include "tolvane/cancel_event.h"
#include "tolvane/file_handlers/image_handler.h"
#include "stand_in_engine.h"

namespace fs = std::filesystem;
namespace imaging = tolvane::platform::imaging;

namespace {

using Engine = tolvane::tools::StandIn;

// The mean absolute difference per channel value between two images of one size, on white.
double mean_difference(const imaging::Image& a, const imaging::Image& b) {
    // The colour of invisible pixels does not count.
    const imaging::Image x = imaging::on_white(a).convert(imaging::Mode::RGB);
    const imaging::Image y = imaging::on_white(b).convert(imaging::Mode::RGB);
    double total = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const imaging::Colour p = x.pixel(column, row), q = y.pixel(column, row);
            for (int c = 0; c < 3; ++c) total += std::abs(p[c] - q[c]);
        }
    }
    return total / (3.0 * x.width() * x.height());
}

bool check_file(const std::string& source, const fs::path& out_folder, Engine kind, bool grow, int threads) {
    auto engine = tolvane::tools::stand_in_engine(kind);
    tolvane::BatchSettings settings;
    settings.cancel_event = std::make_shared<tolvane::CancelEvent>();
    if (grow) settings.paged_overflow_mode = "grow";
    if (threads > 0) settings.threads = threads;
    int regions = 0;
    settings.progress_callback = [&regions](const std::string&, double, std::optional<int>, std::optional<int>,
                                            const std::string&) { ++regions; };
    const fs::path destination = out_folder / fs::path(source).filename();
    const auto start = std::chrono::steady_clock::now();
    std::string output;
    try {
        output = tolvane::file_handlers::handle_image(source, destination.string(), engine, settings);
    } catch (const std::exception& error) {
        std::printf("FAIL  %s: %s\n", source.c_str(), error.what());
        return false;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const imaging::Image before = imaging::open_image(source), after = imaging::open_image(output);
    // A PNG beside every output that is not one, for a look with an image viewer.
    if (fs::path(output).extension() != ".png") imaging::save_image(after, output + ".png");
    const bool same_size = before.width() == after.width() && before.height() == after.height();
    const double difference = same_size ? mean_difference(before, after) : -1;
    const bool ok = same_size && output == destination.string();
    // Resampling alone moves a value by a level or two on average; a redrawn line by far more.
    const bool redrawn = (kind == Engine::Identity || kind == Engine::Upper) && difference >= 2.0;
    std::printf("%s  %s: %dx%d, %d regions, mean difference %.2f, %.1f s\n",
                ok ? (redrawn ? "redrawn" : "ok     ") : "FAIL   ", source.c_str(),
                after.width(), after.height(), regions, difference, seconds);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Engine kind = Engine::Identity;
    bool grow = false;
    int threads = 0;
    int first = 1;
    for (; first < argc && std::string(argv[first]).starts_with("--"); ++first) {
        const std::string option = argv[first];
        if (option == "--upper") kind = Engine::Upper;
        if (option == "--swap") kind = Engine::Swap;
        if (option == "--hebrew") kind = Engine::Hebrew;
        if (option == "--grow") grow = true;
        if (option == "--threads" && first + 1 < argc) threads = std::stoi(argv[++first]);
    }
    if (argc - first < 2) {
        std::fprintf(stderr,
                     "usage: image_translate_check [--upper|--swap|--hebrew] [--grow] [--threads N] "
                     "output-folder image...\n");
        return 2;
    }
    const fs::path out_folder = argv[first];
    fs::create_directories(out_folder);
    int failures = 0;
    for (int i = first + 1; i < argc; ++i) failures += check_file(argv[i], out_folder, kind, grow, threads) ? 0 : 1;
    std::printf("%d of %d files failed\n", failures, argc - first - 1);
    return failures == 0 ? 0 : 1;
}
