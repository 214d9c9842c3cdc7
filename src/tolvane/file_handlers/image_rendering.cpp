/*
 * Turns translated OCR blocks into render lines. Block mode deals the block's translation over its
 * lines by measured width. The alignment is detected from source margins and refined against the
 * image width, and the drawing box can be widened in "grow" mode. Each line carries its block's
 * box and line count in optional fields, which later steps read, falling back to the line's own
 * box when a field is absent.
 */
#include "tolvane/file_handlers/image_rendering.h"

#include <algorithm>
#include <cmath>

#include "tolvane/file_handlers/image_fonts.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers::detail {
namespace {

struct Span {
    double x0, x1, top, bottom;
};

// Each edge falls back separately to the line's own edge when the block value is absent.
Span block_span_of(const OCRLine& line) {
    return {line.block_x0.value_or(line.x0), line.block_x1.value_or(line.x1), line.block_top.value_or(line.top),
            line.block_bottom.value_or(line.bottom)};
}

// Copying the block's box and line count onto every line lets refine_render_alignment and
// expand_image_render_box work from the line alone.
void give_block_box(OCRLine& line, const OCRBlock& block, std::size_t line_count) {
    line.block_x0 = block.x0;
    line.block_x1 = block.x1;
    line.block_top = block.top;
    line.block_bottom = block.bottom;
    line.block_line_count = static_cast<int>(line_count);
}

// Takes at most `count` words starting at `from` and stops at the end of the list, so a count past
// the end or a count of zero is harmless.
std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < from + count && i < words.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += words[i];
    }
    return text;
}

// Matches within half a pixel on all four edges. It lets expand_image_render_box skip the line's
// own block.
bool is_own_block(const OCRBlock& block, const Span& span) {
    constexpr double SAME = 0.5;
    return std::abs(block.x0 - span.x0) <= SAME && std::abs(block.x1 - span.x1) <= SAME &&
           std::abs(block.top - span.top) <= SAME && std::abs(block.bottom - span.bottom) <= SAME;
}

// Centred when narrow enough and its distances to the two image edges about equal.
bool sits_centred(double x0, double x1, double image_width, double max_share, double tolerance) {
    // Margins to the image edges are clamped at zero. For example, with image width 1000,
    // tolerance 60 and a line at 300..700, the width is 400 ≤ 720 and the margins are 300 and 300,
    // so the line is centred.
    const double width = x1 - x0;
    const double left = std::max(0.0, x0);
    const double right = std::max(0.0, image_width - x1);
    return width <= max_share * image_width && std::abs(left - right) <= tolerance;
}

}  // namespace

std::vector<OCRLine> prepare_block_render_lines(const std::string& font_name, const OCRBlock& block) {
    std::vector<OCRLine> lines;
    for (const OCRLine& line : block.lines) {
        // A line stays if either its translation or its source is non-blank.
        if (!is_blank(line.text) || !is_blank(line.source_text.value_or(""))) lines.push_back(line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
        return a.top != b.top ? a.top < b.top : a.x0 < b.x0;
    });
    if (lines.empty()) return lines;

    if (block.translation_mode == "line") {
        for (OCRLine& line : lines) {
            give_block_box(line, block, lines.size());
            line.translation_mode = "line";
            line.render_align = "left";
        }
        return lines;
    }

    std::vector<std::string> words;
    for (const std::string_view word : split_whitespace(block.translated_text)) words.emplace_back(word);
    // One font is chosen for the whole translation, so every line is measured in the same face.
    const FontAtSize font = font_for_text(font_name, block.translated_text);
    std::size_t next = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        OCRLine& line = lines[i];
        if (next >= words.size()) {
            line.text.clear();
        } else if (i + 1 == lines.size()) {
            line.text = joined(words, next, words.size() - next);
            next = words.size();
        } else {
            // Width and size are floored at 4 pixels so that a degenerate box still gets a
            // measurable font.
            const double box_width = std::max(4.0, line.x1 - line.x0);
            const int size = static_cast<int>(std::max(4.0, line.font_size));
            const std::vector<std::string> remaining(words.begin() + static_cast<std::ptrdiff_t>(next), words.end());
            // Because the count is at least 1, each line takes a word while words remain. For
            // example, with 5 words where the first line fits 2 and the second fits 2, the third
            // and last line gets the remaining 1.
            const auto count = static_cast<std::size_t>(max_word_count_for_line(font(size), remaining, box_width));
            line.text = joined(words, next, count);
            next += count;
        }
        give_block_box(line, block, lines.size());
        line.translation_mode = block.translation_mode.empty() ? std::string("block") : block.translation_mode;
        line.render_align = detect_source_alignment(line, block);
    }
    return lines;
}

// The first word is always accepted even if it is too wide. The loop stops at the first word that
// overflows and does not try shorter words after it. An empty list still returns 1, which joined
// clamps to nothing.
int max_word_count_for_line(const platform::imaging::Font& font, const std::vector<std::string>& words,
                            double box_width) {
    int count = 0;
    std::string candidate;
    for (const std::string& word : words) {
        const std::string longer = candidate.empty() ? word : candidate + " " + word;
        if (count > 0 && measure_text(longer, font).width > box_width) break;
        candidate = longer;
        ++count;
    }
    return std::max(1, count);
}

std::string detect_source_alignment(const OCRLine& line, const OCRBlock& block) {
    const double block_width = std::max(1.0, block.x1 - block.x0);
    const double line_width = std::max(1.0, line.x1 - line.x0);
    const double left_margin = std::max(0.0, line.x0 - block.x0);
    const double right_margin = std::max(0.0, block.x1 - line.x1);
    const double tolerance = std::max(4.0, 0.08 * block_width);
    if (block_width - line_width >= std::max(10.0, 0.12 * block_width) &&
        std::abs(left_margin - right_margin) <= tolerance) {
        return "center";
    }
    if (right_margin < 0.6 * left_margin) return "right";
    return "left";
}

std::string refine_render_alignment(const OCRLine& line, double image_width) {
    const std::string mode = line.translation_mode.value_or("block");
    // A stored line count of zero is treated as one.
    const int line_count = line.block_line_count.value_or(1) == 0 ? 1 : line.block_line_count.value_or(1);
    if (mode == "line" && line_count > 1) return "left";
    const std::string prepared = line.render_align.value_or("left");
    // A centre or right alignment detected from the layout is kept as it is. Only a left one is
    // reconsidered against the image.
    if (prepared != "left") return prepared;
    const std::string_view text = strip_whitespace(line.text);
    if (text.empty() || is_bullet_like_line(text)) return "left";
    // Example: at width 1000 the tolerance is 60; at width 200 the floor of 18 applies.
    const double tolerance = std::max(18.0, 0.06 * image_width);
    const Span block = block_span_of(line);
    if (sits_centred(line.x0, line.x1, image_width, 0.72, tolerance) ||
        sits_centred(block.x0, block.x1, image_width, 0.8, tolerance)) {
        return "center";
    }
    return "left";
}

RenderBox expand_image_render_box(const OCRLine& line, const std::vector<OCRBlock>& blocks, double image_width,
                                  double /*image_height*/, const std::string& overflow_mode) {
    const RenderBox own{line.x0, line.x1, line.top, line.bottom};
    if (ascii_lower(strip_whitespace(overflow_mode)) != "grow") return own;
    const Span span = block_span_of(line);
    // The growth is 22% of the block width, kept within 6..18 pixels; a block 50 wide grows by 11.
    const double grow = std::min(18.0, std::max(6.0, 0.22 * (span.x1 - span.x0)));
    double limit = std::min(image_width, span.x1 + grow);
    for (const OCRBlock& block : blocks) {
        if (is_own_block(block, span)) continue;
        // Another block counts as beside the line only when their vertical spans overlap by more
        // than one pixel.
        const bool beside = std::max(line.top, block.top) < std::min(line.bottom, block.bottom) - 1.0;
        if (beside && block.x0 >= span.x1) limit = std::min(limit, block.x0 - 4.0);
    }
    // The right edge never moves left of the line's own edge, even when a neighbour's limit lies
    // inside it.
    return {line.x0, std::max(limit, line.x1), line.top, line.bottom};
}

}  // namespace tolvane::file_handlers::detail
