#pragma once
// Reading and writing of the text files that handlers translate: read in the file's own character
// set (by byte-order mark, declaration or detection) and written as UTF-8, every CR LF and lone CR
// read as LF, every LF written as the platform's line separator; a byte-order mark of the source
// comes out as the UTF-8 one, and none is added. Also the line cutting that the text and code
// handlers share.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {

// The platform's line separator.
#ifdef _WIN32
inline constexpr std::string_view PLATFORM_LINE_SEPARATOR = "\r\n";
#else
inline constexpr std::string_view PLATFORM_LINE_SEPARATOR = "\n";
#endif

// The character set that a file's own bytes declare (an HTML meta element, say), or empty; asked
// only when neither a byte-order mark nor valid UTF-8 settles the question.
using DeclaredCharset = std::function<std::string(std::string_view bytes)>;

// The file's bytes as they are.
std::string read_file_bytes(const std::string& path);
// Whole file decoded as decode_text does (text in another character set becomes UTF-8; bytes no
// set explains become U+FFFD), line breaks normalised to LF.
std::string read_text_file(const std::string& path, const DeclaredCharset& declared = {});
// Whole file, line breaks normalised; throws std::runtime_error on invalid UTF-8.
std::string read_text_file_strict(const std::string& path);
// Writes UTF-8 text, each LF as the platform's line separator; the file is replaced once the
// whole text is written, and left as it was when writing fails.
void write_text_file(const std::string& path, std::string_view text);

// Every CR LF pair and every lone CR becomes LF.
std::string normalize_line_breaks(std::string_view text);
using tolvane::decode_utf8_with_replacement;
using tolvane::find_invalid_utf8;

// Cuts after every line boundary (LF, VT, FF, U+001C..U+001E, NEL, U+2028, U+2029), each line
// keeping its boundary; the last line has none when the text does not end with one.
std::vector<std::string> split_lines(std::string_view text);
// A line's content and its ending: the trailing LF, or nothing. Other boundaries stay in the content.
std::pair<std::string_view, std::string_view> split_line_ending(std::string_view line);

}  // namespace tolvane::file_handlers
