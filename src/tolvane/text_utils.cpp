/*
 * Byte-level UTF-8 text helpers. A lenient decoder walks characters forwards and backwards for
 * whitespace stripping, line and word splitting, and counting. A strict validator that follows
 * maximal-subpart rules drives decoding with replacement characters and the search for invalid
 * bytes. In both, malformed bytes become one-byte characters or replaced runs instead of errors.
 * casefold converts through ICU and throws std::runtime_error on any ICU failure. Returned
 * string_views point into the caller's text.
 */
#include "tolvane/text_utils.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <stdexcept>

namespace tolvane {
namespace {

// Outside every code point, so an invalid byte is neither a space nor a line boundary.
constexpr char32_t INVALID = 0xFFFFFFFF;

bool is_continuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// Decodes the character at `pos`; `length` receives its byte count (1 for an invalid byte).
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) noexcept {
    const auto lead = static_cast<unsigned char>(text[pos]);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t expected = 0;
    char32_t value = 0;
    // Checks only the lead and continuation bit patterns; overlong forms and surrogates decode
    // here, unlike in utf8_sequence_at.
    if ((lead & 0xE0) == 0xC0) {
        expected = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 4;
        value = lead & 0x07;
    } else {
        return INVALID;
    }
    // A sequence cut short by the end of the text is invalid, and length stays 1, so the caller
    // steps one byte.
    if (pos + expected > text.size()) return INVALID;
    for (std::size_t i = 1; i < expected; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(byte)) return INVALID;
        value = (value << 6) | (byte & 0x3F);
    }
    length = expected;
    return value;
}

// The start of the character that ends just before `end` (end > 0).
std::size_t previous_start(std::string_view text, std::size_t end) noexcept {
    std::size_t start = end - 1;
    // Backs up at most three bytes, the most continuation bytes a sequence has. For C3 A9 with end
    // 2, start reaches 0, two bytes decode, and 0 + 2 == 2 returns 0. For 'a' then A9, 'a' decodes
    // to one byte, so end - 1 is returned.
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    std::size_t length = 0;
    decode_at(text, start, length);
    // A stray continuation byte is a character of its own.
    return start + length == end ? start : end - 1;
}

bool is_line_boundary(char32_t c) noexcept {
    return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

// Covers ASCII tab through carriage return, the separator controls and space, and the listed
// Unicode spaces and separators.
bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Trims the front by decoding forwards and the back with previous_start. Returns a view into text,
// which is empty when all of it is space.
std::string_view strip_whitespace(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!is_unicode_space(decode_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previous_start(text, end);
        std::size_t length = 0;
        if (!is_unicode_space(decode_at(text, start, length))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) noexcept {
    return strip_whitespace(text).empty();
}

// Moves the whitespace around original onto the stripped replacement: "  Hallo\n" with " Hello "
// gives "  Hello\n". A blank original returns the replacement unchanged.
std::string with_edges_of(std::string_view original, std::string_view replacement) {
    const std::string_view core = strip_whitespace(original);
    if (core.empty()) return std::string(replacement);
    // The pointer difference is valid because core is a subview of original.
    const std::size_t lead = static_cast<std::size_t>(core.data() - original.data());
    const std::size_t tail = original.size() - lead - core.size();
    const std::string_view body = strip_whitespace(replacement);
    std::string out;
    out.reserve(lead + body.size() + tail);
    out.append(original.substr(0, lead));
    out.append(body);
    out.append(original.substr(original.size() - tail));
    return out;
}

// Trims by byte set only; text made entirely of those bytes, or empty text, gives an empty view.
std::string_view strip_ascii(std::string_view text, std::string_view characters) noexcept {
    const std::size_t begin = text.find_first_not_of(characters);
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(characters);
    return text.substr(begin, end - begin + 1);
}

// Splits at each line-boundary character, a CR LF pair counting as one: "a\r\nb" gives "a" and
// "b", or "a\r\n" and "b" with keep_ends. A final terminator adds no empty line, and empty text
// gives no lines.
std::vector<std::string> split_lines(std::string_view text, bool keep_ends) {
    std::vector<std::string> lines;
    std::size_t line_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        const char32_t c = decode_at(text, pos, length);
        if (!is_line_boundary(c)) {
            pos += length;
            continue;
        }
        std::size_t boundary_end = pos + length;
        if (c == U'\r' && boundary_end < text.size() && text[boundary_end] == '\n') ++boundary_end;
        lines.emplace_back(text.substr(line_start, (keep_ends ? boundary_end : pos) - line_start));
        line_start = pos = boundary_end;
    }
    if (line_start < text.size()) lines.emplace_back(text.substr(line_start));
    return lines;
}

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at i (0 when invalid) and, when invalid, how many bytes
// form the maximal invalid subpart that one replacement character stands for.
std::pair<std::size_t, std::size_t> utf8_sequence_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {1, 0};
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // The lead ranges leave out C0, C1 and leads above F4. The narrowed second-byte range after
    // E0, ED, F0 and F4 rejects overlong, surrogate and out-of-range forms.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Running out of text makes the bytes seen so far one invalid subpart: E2 82 at the end
        // gives {0, 2}.
        if (i + k >= s.size()) return {0, k};
        const unsigned char c = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        // The invalid count is the bytes before the first bad one: E0 41 gives {0, 1}, so one
        // replacement covers E0 and 41 is read again.
        if (c < lo || c > hi) return {0, k};
    }
    return {length, 0};
}

}  // namespace

// Valid sequences are copied byte for byte and each maximal invalid subpart becomes one
// replacement character, so the result is always valid UTF-8.
std::string decode_utf8_with_replacement(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto [valid, invalid] = utf8_sequence_at(bytes, i);
        if (valid) {
            out.append(bytes.substr(i, valid));
            i += valid;
        } else {
            out.append(REPLACEMENT_CHARACTER);
            i += invalid;
        }
    }
    return out;
}

// Returns the byte offset of the first invalid subpart, or npos when the whole text is valid;
// empty text is valid.
std::size_t find_invalid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto [valid, invalid] = utf8_sequence_at(bytes, i);
        if (!valid) return i;
        i += valid;
    }
    return std::string_view::npos;
}

// Only A to Z change, so multibyte UTF-8 bytes pass through untouched.
std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// Each invalid byte counts as one character.
std::size_t character_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        std::size_t length = 0;
        decode_at(text, pos, length);
        pos += length;
    }
    return count;
}

std::size_t non_space_character_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 0;
        if (!is_unicode_space(decode_at(text, pos, length))) ++count;
        pos += length;
    }
    return count;
}

// Replaces non-overlapping matches from left to right: "aaa" with needle "aa" gives value followed
// by "a".
std::string replace_all(std::string_view text, std::string_view needle, std::string_view value) {
    if (needle.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t found = text.find(needle); found != std::string_view::npos;
         found = text.find(needle, copied)) {
        out.append(text.substr(copied, found - copied)).append(value);
        copied = found + needle.size();
    }
    out.append(text.substr(copied));
    return out;
}

// Words are views into text, separated by runs of Unicode spaces; leading, trailing and repeated
// spaces make no empty words.
std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 0;
        const bool space = is_unicode_space(decode_at(text, pos, length));
        if (space && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, pos - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos += length;
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

std::string casefold(std::string_view text) {
    if (text.empty()) return {};
    const auto fail = [](UErrorCode status) {
        throw std::runtime_error(std::string("Case folding failed: ") + u_errorName(status));
    };
    // Each step is run twice: once to learn the size, once into a buffer of that size.
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_length = 0;
    // Malformed UTF-8 is substituted instead of failing the conversion.
    u_strFromUTF8WithSub(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    // A size-only call with no buffer reports U_BUFFER_OVERFLOW_ERROR together with the needed
    // length, so only other failures count as errors.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) fail(status);
    std::u16string utf16(static_cast<std::size_t>(utf16_length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), utf16_length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) fail(status);

    status = U_ZERO_ERROR;
    // Case folding can change the length, so the folded size is measured again instead of reusing
    // utf16_length.
    const int32_t folded_length =
        u_strFoldCase(nullptr, 0, utf16.data(), utf16_length, U_FOLD_CASE_DEFAULT, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) fail(status);
    std::u16string folded(static_cast<std::size_t>(folded_length), u'\0');
    status = U_ZERO_ERROR;
    u_strFoldCase(folded.data(), folded_length, utf16.data(), utf16_length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) fail(status);

    status = U_ZERO_ERROR;
    int32_t utf8_length = 0;
    u_strToUTF8(nullptr, 0, &utf8_length, folded.data(), folded_length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) fail(status);
    std::string out(static_cast<std::size_t>(utf8_length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), utf8_length, nullptr, folded.data(), folded_length, &status);
    if (U_FAILURE(status)) fail(status);
    return out;
}

}  // namespace tolvane
