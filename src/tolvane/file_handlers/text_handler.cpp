/*
 * Translates a plain text or Markdown file line by line through the engine and writes the joined
 * result once. handle_text reads and splits the lines, then passes the list from
 * texts_to_translate to announce_texts so the engine sees the texts ahead of time. Both walks over
 * the lines therefore skip the same lines and cut Markdown with split_markdown_line the same way.
 * Each walk uses a fresh MarkdownFences over the same lines.
 */
#include "tolvane/file_handlers/text_handler.h"

#include <filesystem>

#include "tolvane/file_handlers/markdown_text.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/file_handlers/unit_text.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {
namespace {

// Only the extension decides, compared without case: NOTES.MD is Markdown, while notes.markdown is
// not.
bool is_markdown(const std::string& path) {
    return ascii_lower(std::filesystem::path(path).extension().string()) == ".md";
}

// A Markdown line with its prose translated piece by piece around the spans that stay.
std::string translate_markdown_line(translation::TranslationEngine& engine, std::string_view content) {
    const std::vector<MarkdownPiece> pieces = split_markdown_line(content);
    // A line that is a single translatable piece goes to the engine whole, matching the
    // whole-content entry that texts_to_translate gives for it.
    if (pieces.size() == 1 && !pieces.front().kept)
        return translate_keeping_edges(engine, std::string(content));
    std::string out;
    for (const MarkdownPiece& piece : pieces) {
        // Kept spans and whitespace-only pieces are copied as they are, so the spaces between code
        // spans never reach the engine.
        out += piece.kept || is_blank(piece.text) ? std::string(piece.text)
                                                  : translate_keeping_edges(engine, std::string(piece.text));
    }
    return out;
}

// The texts that handle_text will send to the engine, in order, for its look-ahead.
std::vector<std::string> texts_to_translate(const std::vector<std::string>& lines, bool markdown) {
    MarkdownFences fences;
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        const std::string_view content = split_line_ending(line).first;
        // This is the same skip rule as the handle_text loop: empty lines and lines the fences
        // mark as code give no text.
        if (content.empty() || (markdown && fences.is_code(content))) continue;
        const std::vector<MarkdownPiece> pieces =
            markdown ? split_markdown_line(content) : std::vector<MarkdownPiece>{};
        if (!markdown || (pieces.size() == 1 && !pieces.front().kept)) {
            texts.emplace_back(content);
            continue;
        }
        for (const MarkdownPiece& piece : pieces) {
            if (!piece.kept && !is_blank(piece.text)) texts.emplace_back(piece.text);
        }
    }
    return texts;
}

}  // namespace

std::string handle_text(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings) {
    const std::vector<std::string> lines = split_lines(read_text_file(source_path));
    const bool markdown = is_markdown(source_path);
    engine.announce_texts(texts_to_translate(lines, markdown));
    MarkdownFences fences;
    // At least 1, so the unit fraction never divides by zero; an empty file has no lines, and the
    // loop does not run.
    const int total = std::max<int>(1, static_cast<int>(lines.size()));
    std::string output;
    int index = 0;
    for (const std::string& line : lines) {
        ++index;
        // The check runs before every line, and the destination is written only after the loop, so
        // a cancel leaves nothing written.
        ensure_not_cancelled(settings);
        const auto [content, ending] = split_line_ending(line);
        // Skipped lines are copied with their own ending. Translated content gets the original
        // ending appended after it.
        if (content.empty() || (markdown && fences.is_code(content))) {
            output += line;
        } else {
            output += markdown ? translate_markdown_line(engine, content)
                               : translate_keeping_edges(engine, std::string(content));
            output += ending;
        }
        report_unit_progress(settings, "Translating text", "Line", index, total);
    }
    write_text_file(destination_path, output);
    return destination_path;
}

}  // namespace tolvane::file_handlers
