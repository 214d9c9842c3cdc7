/*
 * Translates a PDF into a plain text file in two passes over its pages. The first pass reads each
 * page's layout text and trims its line ends, reporting progress from 0 to 0.35. The second pass
 * translates page by page, reporting from 0.35 to 0.95, after announcing the page's translatable
 * lines to the engine. With preserve_header_footer set, a non-blank line that occurs at least
 * twice in the document and is shorter than the limit is copied unchanged. A cancellation check
 * runs before each page of both passes and before each line.
 */
#include "tolvane/file_handlers/pdf_text_export.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "platform/pdf/text_document.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::detail {
namespace {

// A running header or footer is shorter than this and stands at least twice in the document.
constexpr std::size_t REPEATED_LINE_LIMIT = 120;

// Leading whitespace, the layout's indentation, is kept and trailing whitespace dropped: "  abc  "
// becomes "  abc", and a line of only whitespace becomes empty. The offset arithmetic needs
// stripped to be a view into line.
std::string end_trimmed(std::string_view line) {
    std::string_view stripped = strip_whitespace(line);
    if (stripped.empty()) return {};
    return std::string(
        line.substr(0, static_cast<std::size_t>(stripped.data() - line.data()) + stripped.size()));
}

std::string page_detail(int index, int total) {
    return "Page " + std::to_string(index) + "/" + std::to_string(total);
}

std::map<std::string, int> line_counts(const std::vector<std::vector<std::string>>& pages) {
    std::map<std::string, int> counts;
    for (const auto& lines : pages) {
        for (const std::string& line : lines) {
            if (!is_blank(line)) ++counts[line];
        }
    }
    return counts;
}

}  // namespace

std::string translate_pdf_to_text(const std::string& source_path, const std::string& destination_path,
                                  translation::TranslationEngine& engine, const BatchSettings& settings) {
    const platform::pdf::TextDocument document = platform::pdf::TextDocument::open(source_path);
    const int page_count = document.page_count();
    // At least 1, so progress never divides by zero; a document without pages writes an empty
    // file.
    const int total = std::max(1, page_count);

    std::vector<std::vector<std::string>> pages;
    for (int i = 0; i < page_count; ++i) {
        ensure_not_cancelled(settings);
        std::vector<std::string> lines;
        for (const std::string& line : split_lines(document.page_layout_text(i)))
            lines.push_back(end_trimmed(line));
        pages.push_back(std::move(lines));
        report_progress(settings, "Extracting PDF text", 0.35 * (i + 1) / total, i + 1, total,
                        page_detail(i + 1, total));
    }

    std::map<std::string, int> counts;
    // Without the setting counts stays empty, so is_repeated never matches and every non-blank
    // line is translated.
    if (settings.preserve_header_footer) counts = line_counts(pages);
    const auto is_repeated = [&counts](const std::string& line) {
        const auto found = counts.find(line);
        // The limit is counted in characters, not bytes.
        return found != counts.end() && found->second >= 2 && character_count(line) < REPEATED_LINE_LIMIT;
    };

    std::string text;
    for (int i = 0; i < page_count; ++i) {
        ensure_not_cancelled(settings);
        // Pages are parted by a blank line and lines by a newline; blank lines keep their place as
        // empty lines.
        if (i > 0) text += "\n\n";
        const auto& lines = pages[static_cast<std::size_t>(i)];
        std::vector<std::string> to_translate;
        for (const std::string& line : lines) {
            if (!is_blank(line) && !is_repeated(line)) to_translate.push_back(line);
        }
        // The engine is told of exactly the lines it is about to translate, without blank and
        // repeated ones.
        engine.announce_structured_texts(to_translate);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            ensure_not_cancelled(settings);
            if (k > 0) text += '\n';
            const std::string& line = lines[k];
            if (is_blank(line)) continue;
            text += is_repeated(line) ? line : engine.translate_structured_text(line);
        }
        report_progress(settings, "Translating PDF text", 0.35 + 0.6 * (i + 1) / total, i + 1, total,
                        page_detail(i + 1, total));
    }

    // Only the extension changes: "out/report.pdf" gives "out/report.txt".
    const std::string output_path = fs::path(destination_path).replace_extension(".txt").string();
    write_text_file(output_path, text);
    return output_path;
}

}  // namespace tolvane::file_handlers::detail
