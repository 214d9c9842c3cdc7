// Runs files through their handlers with a stand-in model, to see whether real files survive a
// translation: with "identity" every text comes back as it went in, so the output should equal
// the source; with "upper" every ASCII letter is upper-cased, so only the texts a reader sees
// should change and code should still parse. Each output is written to OUT_DIR under the source's
// file name, prefixed by the source's index on the command line so that equal names do not clash.
// One line per file on standard output: "ok <source> <output>" or "failed <source> <message>".
//
//   stand_in_translate identity|upper OUT_DIR FILE...

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "tolvane/file_handlers/base.h"
#include "tolvane/models.h"
#include "stand_in_engine.h"

namespace {

namespace fs = std::filesystem;

int usage() {
    std::cerr << "usage: stand_in_translate identity|upper OUT_DIR FILE...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string mode = argv[1];
    if (mode != "identity" && mode != "upper") return usage();
    const bool upper = mode == "upper";
    const fs::path out_dir = argv[2];
    fs::create_directories(out_dir);

    auto engine = tolvane::tools::stand_in_engine(upper);
    const tolvane::BatchSettings settings;

    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string source = argv[i];
        const fs::path destination =
            out_dir / (std::to_string(i - 2) + "_" + fs::path(source).filename().string());
        try {
            const tolvane::file_handlers::FileHandler* handler = tolvane::file_handlers::get_handler(source);
            if (!handler) throw std::runtime_error("no handler for this kind of file");
            (*handler)(source, destination.string(), engine, settings);
            std::cout << "ok " << source << ' ' << destination.string() << '\n';
        } catch (const std::exception& error) {
            ++failures;
            std::cout << "failed " << source << ' ' << error.what() << '\n';
        }
    }
    return failures == 0 ? 0 : 1;
}
