#include "tolvane/file_handlers/pdf_reading_order.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tolvane::file_handlers::detail {
namespace {

UChar32 code_point_of(const PDFChar& ch) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(ch.text);
    return text.isEmpty() ? 0 : text.char32At(0);
}

bool is_right_to_left(const PDFChar& ch) {
    const UCharDirection direction = u_charDirection(code_point_of(ch));
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

bool is_left_to_right(const PDFChar& ch) {
    return u_charDirection(code_point_of(ch)) == U_LEFT_TO_RIGHT;
}

bool is_mark(const PDFChar& ch) {
    return (U_GET_GC_MASK(code_point_of(ch)) & U_GC_M_MASK) != 0;
}

double right_edge(const PDFChar& ch) {
    return ch.x1.value_or(ch.x0 + 2.0);
}

// Two glyphs drawn over one another (a mark over its letter, or a letter and a mark split from
// one box): the narrower one's middle lies within the other.
bool drawn_over_one_another(const PDFChar& a, const PDFChar& b) {
    const bool a_narrower = right_edge(a) - a.x0 <= right_edge(b) - b.x0;
    const PDFChar& narrow = a_narrower ? a : b;
    const PDFChar& wide = a_narrower ? b : a;
    const double middle = (narrow.x0 + right_edge(narrow)) / 2;
    return middle > wide.x0 && middle < right_edge(wide);
}

// Left to right, but of glyphs drawn over one another the one written first comes first, so
// that a mark follows its letter.
void order_overlapping_glyphs(std::vector<const PDFChar*>& word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
        for (std::size_t k = i;
             k > 0 && word[k - 1]->order > word[k]->order && drawn_over_one_another(*word[k - 1], *word[k]);
             --k) {
            std::swap(word[k - 1], word[k]);
        }
    }
}

// A word of a left-to-right script with marks in it is read in the order its glyphs are
// written: a vowel sign drawn left of its consonant is written after it.
void order_marked_word(std::vector<const PDFChar*>& word) {
    const bool right_to_left =
        std::any_of(word.begin(), word.end(), [](const PDFChar* ch) { return is_right_to_left(*ch); });
    const bool marked = std::any_of(word.begin(), word.end(), [](const PDFChar* ch) { return is_mark(*ch); });
    if (marked && !right_to_left) {
        std::stable_sort(word.begin(), word.end(),
                         [](const PDFChar* a, const PDFChar* b) { return a->order < b->order; });
    }
}

// The logical order of text given in the order it is seen, left to right: the inverse of the
// bidirectional algorithm, with marks kept after their letters. The line reads right to left
// where most of its strong letters do.
std::string logical_from_visual(const std::string& visual, bool right_to_left_line) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(visual);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), ubidi_close);
    if (!bidi) return visual;
    ubidi_setReorderingMode(bidi.get(), UBIDI_REORDER_INVERSE_NUMBERS_AS_L);
    ubidi_setPara(bidi.get(), text.getBuffer(), text.length(), right_to_left_line ? UBIDI_RTL : UBIDI_LTR,
                  nullptr, &status);
    std::vector<UChar> logical(static_cast<std::size_t>(text.length()) * 2 + 1);
    const int32_t length = ubidi_writeReordered(
        bidi.get(), logical.data(), static_cast<int32_t>(logical.size()), UBIDI_KEEP_BASE_COMBINING, &status);
    if (U_FAILURE(status)) return visual;
    std::string out;
    icu::UnicodeString(logical.data(), length).toUTF8String(out);
    return out;
}

}  // namespace

bool needs_reading_order(const std::vector<const PDFChar*>& chars) {
    return std::any_of(chars.begin(), chars.end(), [](const PDFChar* ch) {
        const bool ascii = ch->text.size() == 1 && static_cast<unsigned char>(ch->text[0]) < 0x80;
        return !ascii && (is_right_to_left(*ch) || is_mark(*ch));
    });
}

std::string text_in_reading_order(std::vector<std::vector<const PDFChar*>> words) {
    std::string visual;
    long right_to_left = 0;
    long left_to_right = 0;
    for (std::vector<const PDFChar*>& word : words) {
        order_overlapping_glyphs(word);
        order_marked_word(word);
        if (!visual.empty()) visual += ' ';
        for (const PDFChar* ch : word) {
            visual += ch->text;
            right_to_left += is_right_to_left(*ch) ? 1 : 0;
            left_to_right += is_left_to_right(*ch) ? 1 : 0;
        }
    }
    if (right_to_left == 0) return visual;
    return logical_from_visual(visual, right_to_left >= left_to_right);
}

}  // namespace tolvane::file_handlers::detail
