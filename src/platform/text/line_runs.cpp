#include "platform/text/line_runs.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace tolvane::platform::text::detail {
namespace {

// The line as ICU takes it, with the byte offset in the UTF-8 line of each UTF-16 unit and of
// the end, so that runs found in the one can be given in the other.
struct Utf16Line {
    std::vector<UChar> units;
    std::vector<std::size_t> byte_at;
};

Utf16Line utf16_of(std::string_view text) {
    Utf16Line line;
    line.units.reserve(text.size());
    line.byte_at.reserve(text.size() + 1);
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) c = 0xFFFD;  // a broken sequence stands as one replacement character
        UChar units[2];
        int32_t count = 0;
        U16_APPEND_UNSAFE(units, count, c);  // c is a valid code point here
        for (int32_t k = 0; k < count; ++k) {
            line.units.push_back(units[k]);
            line.byte_at.push_back(static_cast<std::size_t>(start));
        }
    }
    line.byte_at.push_back(text.size());
    return line;
}

bool has_own_script(hb_script_t script) {
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN;
}

// The script of each unit. Digits, spaces, punctuation and combining marks belong to no script of
// their own and take the one of the letter before them (at the start of the line, of its first
// letter), so that they are shaped with the words they stand among.
std::vector<hb_script_t> unit_scripts(const Utf16Line& line) {
    const auto length = static_cast<int32_t>(line.units.size());
    std::vector<hb_script_t> scripts(line.units.size(), HB_SCRIPT_INVALID);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_script_t current = HB_SCRIPT_INVALID;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U16_NEXT(line.units.data(), i, length, c);
        const hb_script_t script = hb_unicode_script(unicode, static_cast<hb_codepoint_t>(c));
        if (has_own_script(script)) {
            if (current == HB_SCRIPT_INVALID) std::fill(scripts.begin(), scripts.begin() + start, script);
            current = script;
        }
        std::fill(scripts.begin() + start, scripts.begin() + i, current);
    }
    return scripts;
}

}  // namespace

LineRuns line_runs(std::string_view text) {
    LineRuns result;
    if (text.empty()) return result;
    // A line has no more UTF-16 units than bytes.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::runtime_error("The text is too long to be laid out");
    }
    const Utf16Line line = utf16_of(text);
    const auto length = static_cast<int32_t>(line.units.size());

    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(length, 0, &status),
                                                              ubidi_close);
    // The paragraph level from the first strong character, left to right without one.
    if (bidi) ubidi_setPara(bidi.get(), line.units.data(), length, UBIDI_DEFAULT_LTR, nullptr, &status);
    const int32_t count = bidi ? ubidi_countRuns(bidi.get(), &status) : 0;
    if (!bidi || U_FAILURE(status)) {
        throw std::runtime_error("The text cannot be put in the order it is seen in");
    }
    result.right_to_left = (ubidi_getParaLevel(bidi.get()) & 1) != 0;

    const std::vector<hb_script_t> scripts = unit_scripts(line);
    for (int32_t r = 0; r < count; ++r) {
        int32_t start = 0;
        int32_t run_length = 0;
        const bool right_to_left = ubidi_getVisualRun(bidi.get(), r, &start, &run_length) == UBIDI_RTL;
        // The level run's pieces of one script, in reading order; a right-to-left run shows its
        // first piece rightmost.
        const std::size_t first = result.runs.size();
        for (int32_t i = start; i < start + run_length; ++i) {
            if (i == start || scripts[i] != scripts[i - 1]) {
                result.runs.push_back(
                    {line.byte_at[i], 0, right_to_left, static_cast<std::uint32_t>(scripts[i])});
            }
            result.runs.back().end = line.byte_at[i + 1];
        }
        if (right_to_left) {
            std::reverse(result.runs.begin() + static_cast<std::ptrdiff_t>(first), result.runs.end());
        }
    }
    return result;
}

}  // namespace tolvane::platform::text::detail
