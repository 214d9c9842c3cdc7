/*
 * Takes frame bars off a line's ends using the engine's per-character results: the characters tell
 * how many marks each end has, the same characters are then cut from the text's end and then its
 * start, and text, box and characters change only when both cuts agree.
 */
#include "tolvane/file_handlers/ocr_frame_marks.h"

#include <algorithm>
#include <array>

#include "tolvane/text_utils.h"

namespace tolvane::file_handlers::detail {
namespace {

// The vertical bars of the engines' character sets; "l", "I" and "1" are letters and digits
// too often to be taken for a frame.
constexpr std::array<std::string_view, 7> FRAME_MARKS = {
    "|", "\u00A6", "\u01C0", "\u2016", "\u2502", "\u2503", "\u2758"};

// The text without `count` marks at its end (or start), white space around them dropped; false
// when the text does not end (or start) with them.
bool cut_marks(std::string_view& text, const std::vector<platform::ocr::ReadSymbol>& symbols,
               std::size_t from, std::size_t count, bool at_end) {
    // The end is walked from the last character backwards and the start from the first forwards;
    // with count 0 the text is only stripped.
    for (std::size_t i = 0; i < count; ++i) {
        text = strip_whitespace(text);
        const std::string& mark = symbols[at_end ? from - i : from + i].text;
        if (at_end ? !text.ends_with(mark) : !text.starts_with(mark)) return false;
        text = at_end ? text.substr(0, text.size() - mark.size()) : text.substr(mark.size());
    }
    text = strip_whitespace(text);
    return true;
}

}  // namespace

bool is_frame_mark(std::string_view character) {
    // The character is stripped first, so " | " counts as a mark.
    return std::find(FRAME_MARKS.begin(), FRAME_MARKS.end(), strip_whitespace(character)) != FRAME_MARKS.end();
}

void drop_frame_marks(std::string& text, std::vector<OCRPoint>& box,
                      std::vector<platform::ocr::ReadSymbol>& symbols) {
    std::size_t first = 0, last = symbols.size();
    while (first < last && is_frame_mark(symbols[first].text)) ++first;
    while (last > first && is_frame_mark(symbols[last - 1].text)) --last;
    // Also covers the engine giving no characters, since 0 == 0 on both sides.
    if (first == 0 && last == symbols.size()) return;
    std::string_view kept = text;
    // kept is only a view, so a failed cut leaves the text as it was.
    if (!cut_marks(kept, symbols, symbols.size() - 1, symbols.size() - last, true) ||
        !cut_marks(kept, symbols, 0, first, false)) {
        return;
    }
    // When every character is a mark, the first loop reaches the end, so first == last == size and
    // every mark is cut from the front.
    if (first == last || kept.empty()) {
        text.clear();
        symbols.clear();
        return;
    }
    double left = symbols[first].left, top = symbols[first].top, right = symbols[first].right,
           bottom = symbols[first].bottom;
    for (std::size_t i = first; i < last; ++i) {
        left = std::min(left, symbols[i].left);
        top = std::min(top, symbols[i].top);
        right = std::max(right, symbols[i].right);
        bottom = std::max(bottom, symbols[i].bottom);
    }
    text = std::string(kept);
    box = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    // The tail is erased first, because erasing the head first would shift the characters that
    // last counts.
    symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(last), symbols.end());
    symbols.erase(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(first));
    // The first kept character may have followed a mark that began its word; setting the flag
    // makes words_of begin a word there.
    symbols.front().starts_word = true;
}

std::vector<OCRWord> words_of(const std::vector<platform::ocr::ReadSymbol>& symbols) {
    std::vector<OCRWord> words;
    for (const platform::ocr::ReadSymbol& symbol : symbols) {
        // The first character opens a word even without its flag.
        if (symbol.starts_word || words.empty()) {
            words.push_back({symbol.text, symbol.left, symbol.top, symbol.right, symbol.bottom});
            continue;
        }
        OCRWord& word = words.back();
        word.text += symbol.text;
        word.x0 = std::min(word.x0, symbol.left);
        word.top = std::min(word.top, symbol.top);
        word.x1 = std::max(word.x1, symbol.right);
        word.bottom = std::max(word.bottom, symbol.bottom);
    }
    return words;
}

}  // namespace tolvane::file_handlers::detail
