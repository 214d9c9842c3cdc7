#include "tolvane/file_handlers/image_line_ends.h"

#include <algorithm>
#include <cmath>

#include "platform/parallel/parallel.h"
#include "tolvane/file_handlers/ocr_line_box.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {
namespace {

// What OCR makes of an icon is a character or two ("@", "e", "(i)"); a longer word at a line's
// end is taken as read, whatever its colour.
constexpr std::size_t MAX_SUSPECT_CHARACTERS = 3;
// A word's glyphs cover at least this share of its box, a dot or a thin letter as well; an icon
// of which a few pixels happen to have the ink's colour covers less.
constexpr double MIN_GLYPH_COVER = 0.1;

bool is_short(const OCRWord& word) {
    return character_count(strip_whitespace(word.text)) <= MAX_SUSPECT_CHARACTERS;
}

// Whether a word at either end of the line is one that OCR may have read from what is no text.
bool has_suspect_end(const OCRLine& line) {
    return line.words.size() >= 2 && (is_short(line.words.front()) || is_short(line.words.back()));
}

}  // namespace

namespace detail {

bool word_holds_glyphs(const GlyphMask& glyphs, const OCRWord& word) {
    const cv::Rect region(glyphs.box.left, glyphs.box.upper, glyphs.box.width(), glyphs.box.height());
    const cv::Rect box(static_cast<int>(std::floor(word.x0)), static_cast<int>(std::floor(word.top)),
                       static_cast<int>(std::ceil(word.x1) - std::floor(word.x0)),
                       static_cast<int>(std::ceil(word.bottom) - std::floor(word.top)));
    const cv::Rect within = box & region;
    if (within.empty() || glyphs.whole.empty()) return false;
    return cv::countNonZero(glyphs.whole(within - region.tl())) >= MIN_GLYPH_COVER * within.area();
}

OCRLine without_end_word(const OCRLine& line, std::size_t index) {
    if (line.words.size() < 2 || (index != 0 && index + 1 != line.words.size())) return line;
    const std::string_view text = strip_whitespace(line.text);
    const std::string& word = line.words[index].text;
    const bool first = index == 0;
    if (first ? !text.starts_with(word) : !text.ends_with(word)) return line;
    OCRLine out = line;
    out.text = std::string(strip_whitespace(first ? text.substr(word.size()) : text.substr(0, text.size() - word.size())));
    out.words.erase(out.words.begin() + static_cast<std::ptrdiff_t>(index));
    double x0 = out.words.front().x0, x1 = out.words.front().x1, top = out.words.front().top,
           bottom = out.words.front().bottom;
    for (const OCRWord& kept : out.words) {
        x0 = std::min(x0, kept.x0);
        x1 = std::max(x1, kept.x1);
        top = std::min(top, kept.top);
        bottom = std::max(bottom, kept.bottom);
    }
    out.x0 = x0;
    out.x1 = x1;
    out.top = top;
    out.bottom = bottom;
    if (!out.polygon.empty()) out.polygon = {{x0, top}, {x1, top}, {x1, bottom}, {x0, bottom}};
    widen_to_line_band(out);
    return out;
}

}  // namespace detail

std::vector<OCRLine> drop_inkless_end_words(const cv::Mat& reference, std::vector<OCRLine> lines, double scale,
                                            int threads) {
    std::vector<std::size_t> suspects;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (has_suspect_end(lines[i])) suspects.push_back(i);
    }
    platform::parallel::for_each_index(suspects.size(), threads, [&](std::size_t k) {
        OCRLine& line = lines[suspects[k]];
        const GlyphMask glyphs = find_glyphs(reference, line, scale);
        if (!glyphs.readable) return;
        if (is_short(line.words.back()) && !detail::word_holds_glyphs(glyphs, line.words.back())) {
            line = detail::without_end_word(line, line.words.size() - 1);
        }
        if (line.words.size() >= 2 && is_short(line.words.front()) &&
            !detail::word_holds_glyphs(glyphs, line.words.front())) {
            line = detail::without_end_word(line, 0);
        }
    });
    return lines;
}

}  // namespace tolvane::file_handlers
