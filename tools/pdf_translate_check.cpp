// Runs the PDF handler over real files with a stand-in engine and checks what must hold on any
// file: the job succeeds, the output has the source's page count and page sizes, and the text
// read back from each translated page is the engine's image of the source text, character for
// character, with no source character left beside it. Prints one line per file and the pages
// kept as they were, the time to the join and of the join, and the output's size over the
// source's; writes the outputs into the given folder for a look with pdftoppm.
//
//   pdf_translate_check [--upper|--hebrew] [--grow] output-folder file.pdf...
//
// The identity engine returns every text as it came; --upper upper-cases ASCII letters, so that
// only what a reader sees may change; --hebrew puts a Hebrew word before every text, so that every
// line is drawn right to left with the source's words and digits in it (the word's letters are
// left out of the comparison).

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/text_document.h"
#include "stand_in_engine.h"
#include "tolvane/cancel_event.h"
#include "tolvane/file_handlers/pdf_handler.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;
using tolvane::platform::pdf::TextDocument;

namespace {

// The page's characters without white space, as one text.
std::string page_text(const TextDocument& document, int page) {
    std::string text;
    for (const auto& c : document.page_chars(page)) {
        if (!tolvane::is_blank(c.text)) text += c.text;
    }
    return text;
}

std::string upper_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Characters of each kind; a translated page must hold the same multiset as its source's image.
// The letters of the Hebrew stand-in's word are not counted when it is in use.
std::map<std::string, int> char_counts(const std::string& text, bool without_hebrew_prefix) {
    std::map<std::string, int> counts;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        const std::string character = text.substr(i, end - i);
        if (!without_hebrew_prefix ||
            tolvane::tools::HEBREW_PREFIX.find(character) == std::string_view::npos) {
            ++counts[character];
        }
        i = end;
    }
    return counts;
}

bool check_file(const std::string& source, const fs::path& out_folder, tolvane::tools::StandIn kind,
                bool grow) {
    auto engine = tolvane::tools::stand_in_engine(kind);
    const bool upper = kind == tolvane::tools::StandIn::Upper;
    const bool hebrew = kind == tolvane::tools::StandIn::Hebrew;
    tolvane::BatchSettings settings;
    settings.cancel_event = std::make_shared<tolvane::CancelEvent>();
    settings.paged_overflow_mode = grow ? "grow" : "fit";
    std::vector<std::string> kept;
    std::optional<std::chrono::steady_clock::time_point> join_start;
    settings.progress_callback = [&kept, &join_start](const std::string& stage, double, std::optional<int>,
                                                      std::optional<int>, const std::string& detail) {
        if (detail.find("kept original") != std::string::npos) kept.push_back(detail);
        if (stage == "Finalizing PDF" && !join_start) join_start = std::chrono::steady_clock::now();
    };

    const std::string destination = (out_folder / fs::path(source).filename()).string();
    const auto start = std::chrono::steady_clock::now();
    std::string output;
    try {
        output = tolvane::file_handlers::handle_pdf(source, destination, engine, settings);
    } catch (const std::exception& error) {
        std::printf("FAIL %s: %s\n", source.c_str(), error.what());
        return false;
    }
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double before_join = std::chrono::duration<double>(join_start.value_or(end) - start).count();

    const TextDocument before = TextDocument::open(source);
    const TextDocument after = TextDocument::open(output);
    bool ok = before.page_count() == after.page_count();
    int differing = 0;
    for (int page = 0; ok && page < before.page_count(); ++page) {
        const auto a = before.page_size(page);
        const auto b = after.page_size(page);
        if (std::abs(a.width - b.width) > 0.01 || std::abs(a.height - b.height) > 0.01) ok = false;
        std::string expected = page_text(before, page);
        std::string read_back = page_text(after, page);
        // Protected strings (addresses, placeholders) keep their case.
        if (upper) {
            expected = upper_ascii(expected);
            read_back = upper_ascii(read_back);
        }
        if (char_counts(expected, hebrew) != char_counts(read_back, hebrew)) {
            ++differing;
            if (differing <= 3) {
                std::printf("  page %d: %zu characters expected, %zu read back\n", page + 1, expected.size(),
                            read_back.size());
            }
        }
    }
    std::printf("%s %s: %d pages, %.1f pages/s, %zu kept original, %d pages whose characters differ\n",
                ok && differing == 0 ? "ok  " : "DIFF", source.c_str(), before.page_count(),
                before.page_count() / std::max(seconds, 1e-9), kept.size(), differing);
    std::printf("  %.2f s to the join, %.2f s joining; output %.2f x the source's size\n", before_join,
                seconds - before_join,
                static_cast<double>(fs::file_size(output)) / static_cast<double>(fs::file_size(source)));
    for (std::size_t i = 0; i < kept.size() && i < 5; ++i) std::printf("  %s\n", kept[i].c_str());
    return ok && differing == 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto kind = tolvane::tools::StandIn::Identity;
    bool grow = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        const std::string option = argv[arg];
        if (option == "--upper")
            kind = tolvane::tools::StandIn::Upper;
        else if (option == "--hebrew")
            kind = tolvane::tools::StandIn::Hebrew;
        else if (option == "--grow")
            grow = true;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr,
                     "usage: pdf_translate_check [--upper|--hebrew] [--grow] output-folder file.pdf...\n");
        return 2;
    }
    const fs::path out_folder = argv[arg++];
    fs::create_directories(out_folder);
    bool all_ok = true;
    for (; arg < argc; ++arg) all_ok = check_file(argv[arg], out_folder, kind, grow) && all_ok;
    return all_ok ? 0 : 1;
}
