/*
 * Translates OCR blocks. Each block's trimmed lines go either line by line through one segmented
 * engine call or together as a single paragraph. Before translating, OCR text is repaired: a split
 * "www", a detached domain, a space before punctuation and runs of white space. Text that reads as
 * a web or mail address is never translated and is returned in its repaired form. translate_blocks
 * first announces every text it will send, then translates block by block.
 */
#include "tolvane/file_handlers/image_text.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "tolvane/regex.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {
namespace {

// The top-level domains that OCR most often finds detached from the name before them.
constexpr const char* DETACHED_DOMAINS = "(de|com|org|net|eu|info)";

const Regex& spaced_www_pattern() {
    static const Regex pattern(R"((?i)\bwww\s+)");
    return pattern;
}

// The lookbehind needs a word character before the gap, so "example de" becomes "example.de",
// while a domain word alone after a space or at the start stays as it is.
const Regex& spaced_domain_pattern() {
    static const Regex pattern(std::string(R"((?i)(?<=\w)\s+)") + DETACHED_DOMAINS + R"(\b)");
    return pattern;
}

// Example: "Hello , world" becomes "Hello, world".
const Regex& spaced_punctuation_pattern() {
    static const Regex pattern(R"(\s+([.,;:!?]))");
    return pattern;
}

const Regex& white_space_run_pattern() {
    static const Regex pattern(R"(\s{2,})");
    return pattern;
}

// Each pattern must match the whole repaired text, so a sentence that merely contains an address
// is still translated.
const std::vector<Regex>& address_patterns() {
    static const std::vector<Regex> patterns = {
        Regex(R"(https?://[^\s<>()]+)", RegexOption::ignore_case),
        Regex(R"(www\.[^\s<>()]+)", RegexOption::ignore_case),
        Regex(R"((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:de|com|org|net|eu|info|io|co|ai|app|dev))",
              RegexOption::ignore_case),
        Regex(R"([\w.+-]+@[\w.-]+\.[a-z]{2,})", RegexOption::ignore_case),
    };
    return patterns;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return casefold(a) == casefold(b);
}

std::string join_lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += '\n';
        joined += text;
    }
    return joined;
}

// The segmented call's answer for each line, or nothing when the call failed or came back short.
std::optional<std::vector<std::string>> translate_segments(translation::TranslationEngine& engine,
                                                           const std::vector<std::string>& segments) {
    try {
        std::vector<std::string> translated = engine.translate_segmented_line(segments);
        if (translated.size() != segments.size()) return std::nullopt;
        return translated;
    } catch (const std::exception&) {
        // Any failure of the one combined call is retried line by line below.
        return std::nullopt;
    }
}

// The colon retry: "Name:" left as it was may translate as "Name", with the colon put back.
std::optional<std::string> translate_without_colon(translation::TranslationEngine& engine,
                                                   std::string_view repaired) {
    // Drops the trailing colon and retries only for labels of at most four words. For example,
    // "Opening hours:" is retried as "Opening hours". An answer equal to the label, ignoring case,
    // counts as no translation.
    const std::string_view label = strip_whitespace(repaired.substr(0, repaired.size() - 1));
    if (label.empty() || split_whitespace(label).size() > 4) return std::nullopt;
    const std::string retried(strip_whitespace(detail::translate_image_text(engine, label)));
    if (retried.empty() || same_ignoring_case(retried, label)) return std::nullopt;
    return retried + ":";
}

// The lines must not be empty. Callers skip blocks without text before reaching this. The box is
// the union of the line boxes.
OCRBlock translated_block(const OCRBlock& source, std::vector<OCRLine> lines) {
    OCRBlock block;
    block.x0 = lines.front().x0;
    block.x1 = lines.front().x1;
    block.top = lines.front().top;
    block.bottom = lines.front().bottom;
    for (const OCRLine& line : lines) {
        block.x0 = std::min(block.x0, line.x0);
        block.x1 = std::max(block.x1, line.x1);
        block.top = std::min(block.top, line.top);
        block.bottom = std::max(block.bottom, line.bottom);
    }
    block.align = source.align.empty() ? "left" : source.align;
    block.lines = std::move(lines);
    block.polygons = source.polygons;
    return block;
}

// The lines of a block that carry text, with that text trimmed.
std::vector<OCRLine> lines_with_text(const OCRBlock& block) {
    std::vector<OCRLine> lines;
    for (const OCRLine& line : block.lines) {
        const std::string_view text = strip_whitespace(line.text);
        if (text.empty()) continue;
        lines.push_back(line);
        // Only the source text is trimmed; the line's text is replaced later by its translation.
        lines.back().source_text = std::string(text);
    }
    return lines;
}

std::vector<std::string> source_texts(const std::vector<OCRLine>& lines) {
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const OCRLine& line : lines) texts.push_back(line.source_text.value_or(std::string()));
    return texts;
}

std::vector<std::string> repaired_texts(const std::vector<std::string>& texts) {
    std::vector<std::string> repaired;
    repaired.reserve(texts.size());
    for (const std::string& text : texts)
        repaired.push_back(detail::normalize_ocr_text_for_translation(text));
    return repaired;
}

// The repaired line texts of a block translated as one paragraph, joined.
std::string block_text(const std::vector<std::string>& texts) {
    return join_lines(repaired_texts(texts));
}

// The segments that translate_line_list sends in its one segmented call: the repaired texts, an
// address left out (empty).
std::vector<std::string> line_list_segments(const std::vector<std::string>& repaired) {
    std::vector<std::string> segments;
    segments.reserve(repaired.size());
    for (const std::string& text : repaired)
        segments.push_back(detail::is_url_like_text(text) ? std::string() : text);
    return segments;
}

// The texts that translate_blocks is about to send for each block, announced to the engine.
void announce_blocks(const std::vector<OCRBlock>& blocks, translation::TranslationEngine& engine) {
    std::vector<std::vector<std::string>> segment_lists;
    std::vector<std::string> paragraphs;
    for (const OCRBlock& block : blocks) {
        const std::vector<OCRLine> lines = lines_with_text(block);
        if (lines.empty()) continue;
        const std::vector<std::string> texts = source_texts(lines);
        // The same per-block decision that translate_blocks makes, so the announced texts match
        // the way each block is sent.
        if (should_translate_block_by_line(lines)) {
            segment_lists.push_back(line_list_segments(repaired_texts(texts)));
        } else {
            paragraphs.push_back(
                detail::normalize_ocr_text_for_translation(strip_whitespace(block_text(texts))));
        }
    }
    engine.announce_segmented_lines(segment_lists);
    engine.announce_structured_texts(paragraphs);
}

}  // namespace

std::vector<OCRBlock> translate_blocks(const std::vector<OCRBlock>& blocks,
                                       translation::TranslationEngine& engine) {
    announce_blocks(blocks, engine);
    std::vector<OCRBlock> translated;
    for (const OCRBlock& block : blocks) {
        std::vector<OCRLine> lines = lines_with_text(block);
        // Blocks without text are dropped, so the result may have fewer blocks than the input.
        if (lines.empty()) continue;
        const std::vector<std::string> texts = source_texts(lines);

        const bool by_line = should_translate_block_by_line(lines);
        std::string translated_text;
        if (by_line) {
            const std::vector<std::string> translations = detail::translate_line_list(engine, texts);
            std::vector<std::string> kept;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // translate_line_list returns one entry per text on both of its paths, so indexing
                // by line is in range.
                lines[i].text = std::string(strip_whitespace(translations[i]));
                if (!lines[i].text.empty()) kept.push_back(lines[i].text);
            }
            translated_text = join_lines(kept);
        } else {
            translated_text = detail::best_effort_translate_text(engine, block_text(texts));
            // In block mode the lines are cleared, and prepare_block_render_lines later deals the
            // paragraph's words over them.
            for (OCRLine& line : lines) line.text.clear();
        }
        OCRBlock out = translated_block(block, std::move(lines));
        out.translated_text = std::move(translated_text);
        out.translation_mode = by_line ? "line" : "block";
        translated.push_back(std::move(out));
    }
    return translated;
}

namespace detail {

std::vector<std::string> translate_line_list(translation::TranslationEngine& engine,
                                             const std::vector<std::string>& texts) {
    const std::vector<std::string> repaired = repaired_texts(texts);
    const std::vector<std::string> segments = line_list_segments(repaired);

    const std::optional<std::vector<std::string>> answers = translate_segments(engine, segments);
    std::vector<std::string> translations;
    // If the combined call fails, each original line goes through the single-text path, which
    // repairs it and applies the colon retry.
    if (!answers) {
        for (const std::string& text : texts)
            translations.push_back(best_effort_translate_text(engine, text));
        return translations;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view answer = strip_whitespace((*answers)[i]);
        if (is_url_like_text(repaired[i])) {
            translations.push_back(repaired[i]);
        } else if (!answer.empty()) {
            translations.emplace_back(answer);
        } else {
            // An empty answer keeps the repaired source text, or the original when repairing left
            // nothing.
            translations.push_back(repaired[i].empty() ? texts[i] : repaired[i]);
        }
    }
    return translations;
}

std::string best_effort_translate_text(translation::TranslationEngine& engine, std::string_view text) {
    const std::string_view stripped = strip_whitespace(text);
    if (stripped.empty()) return std::string(stripped);
    const std::string repaired = normalize_ocr_text_for_translation(stripped);
    std::string result(strip_whitespace(translate_image_text(engine, repaired)));
    // The colon retry runs only when the engine returned the text unchanged apart from case.
    if (!result.empty() && repaired.ends_with(':') && same_ignoring_case(result, repaired)) {
        if (std::optional<std::string> retried = translate_without_colon(engine, repaired)) {
            result = std::move(*retried);
        }
    }
    // An empty translation falls back to the repaired source, so a line never ends up blank.
    return result.empty() ? repaired : result;
}

std::string translate_image_text(translation::TranslationEngine& engine, std::string_view text) {
    return engine.translate_structured_text(text);
}

std::string normalize_ocr_text_for_translation(std::string_view text) {
    const std::string_view stripped = strip_whitespace(text);
    if (stripped.empty()) return std::string(stripped);
    std::string repaired = spaced_www_pattern().replace_literal(stripped, "www.");
    repaired = spaced_domain_pattern().replace(
        repaired, [](const RegexMatch& match) { return "." + std::string(match[1]); });
    repaired = spaced_punctuation_pattern().replace(
        repaired, [](const RegexMatch& match) { return std::string(match[1]); });
    repaired = white_space_run_pattern().replace_literal(repaired, " ");
    return std::string(strip_whitespace(repaired));
}

bool is_url_like_text(std::string_view text) {
    // Repairing first lets a split address such as "www example de" count as an address.
    const std::string repaired = normalize_ocr_text_for_translation(text);
    if (repaired.empty()) return false;
    return std::any_of(address_patterns().begin(), address_patterns().end(),
                       [&](const Regex& pattern) { return pattern.matches_whole(repaired); });
}

}  // namespace detail
}  // namespace tolvane::file_handlers
