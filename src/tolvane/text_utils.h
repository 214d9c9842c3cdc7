#pragma once
// Small helpers for UTF-8 texts: trimming white space of every script, cutting at every kind of
// line break, counting characters, plain replacement. They keep no state and are safe on any
// thread. Bytes that are not valid UTF-8 count as one non-space character each.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// White space as Unicode knows it: the ASCII spaces and controls TAB..CR, the separators
// U+001C..U+001F, NEL, NO-BREAK SPACE and the other space separators, LINE and PARAGRAPH SEPARATOR.
bool is_unicode_space(char32_t code_point) noexcept;

// The text without white space at either end.
std::string_view strip_whitespace(std::string_view text) noexcept;
// True when the text is empty or holds white space only.
bool is_blank(std::string_view text) noexcept;
// The replacement trimmed, between the white space that the original has at its start and at its
// end; a blank original gives the replacement unchanged.
std::string with_edges_of(std::string_view original, std::string_view replacement);
// The text without any of the given ASCII characters at either end.
std::string_view strip_ascii(std::string_view text, std::string_view characters) noexcept;

// The text cut at every line boundary: LF, CR LF, CR, VT, FF, U+001C..U+001E, NEL, U+2028, U+2029.
// With keep_ends each line keeps its boundary; the last line has none when the text does not end
// with one, and an empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text, bool keep_ends = false);

// Invalid byte sequences replaced by U+FFFD, one per maximal invalid subpart.
std::string decode_utf8_with_replacement(std::string_view bytes);
// The byte offset of the first invalid sequence, or npos when the text is valid UTF-8.
std::size_t find_invalid_utf8(std::string_view bytes);

// The text with the ASCII letters A..Z in lower case; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// The number of characters (code points) of the text.
std::size_t character_count(std::string_view text) noexcept;
// The number of characters of the text that are not white space.
std::size_t non_space_character_count(std::string_view text) noexcept;

// Every occurrence of the needle, left to right and without overlap, replaced by the value as it is.
// An empty needle leaves the text unchanged.
std::string replace_all(std::string_view text, std::string_view needle, std::string_view value);

// The words of the text: the runs of characters between white space, none of them empty.
std::vector<std::string_view> split_whitespace(std::string_view text);

// The text with Unicode full case folding applied ("Straße" and "STRASSE" both give "strasse"), for
// comparisons that must not depend on letter case. Invalid bytes become U+FFFD.
std::string casefold(std::string_view text);

}  // namespace tolvane
