/*
 * Reads files as bytes, decodes them to UTF-8 and turns their line breaks into LF, and writes LF
 * text back with the platform's separator. read_text_file and read_text_file_strict both start
 * from read_file_bytes and end in normalize_line_breaks, so split_lines and split_line_ending only
 * ever see LF. write_text_file reverses that normalisation on output.
 */
#include "tolvane/file_handlers/text_io.h"

#include "platform/files/replacing_file.h"
#include "tolvane/file_handlers/text_encoding.h"
#include "tolvane/text_utils.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tolvane::file_handlers {

std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::filesystem::filesystem_error("cannot open the file", std::filesystem::path(path),
                                                std::error_code(errno, std::generic_category()));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream error during reading throws with EIO instead of returning the bytes read so far.
    if (in.bad()) {
        throw std::filesystem::filesystem_error("cannot read the file", std::filesystem::path(path),
                                                std::error_code(EIO, std::generic_category()));
    }
    return bytes;
}

std::string normalize_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // A CR LF pair becomes one LF by skipping the LF. Example: "a\r\r\nb" becomes "a\n\nb".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::string read_text_file(const std::string& path, const DeclaredCharset& declared) {
    const std::string bytes = read_file_bytes(path);
    // A byte-order mark or valid UTF-8 settles the set without the declaration, so the callback is
    // not run on those bytes.
    const bool settled = find_byte_order_mark(bytes) || find_invalid_utf8(bytes) == std::string::npos;
    const std::string charset = settled || !declared ? std::string() : declared(bytes);
    return normalize_line_breaks(decode_text(bytes, charset));
}

std::string read_text_file_strict(const std::string& path) {
    const std::string bytes = read_file_bytes(path);
    const std::size_t bad = find_invalid_utf8(bytes);
    if (bad != std::string::npos) {
        char hex[8];
        // Example: a lone 0xE9 byte at index 5 gives "'utf-8' codec can't decode byte 0xe9 in
        // position 5: invalid UTF-8".
        std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(bytes[bad]));
        throw std::runtime_error("'utf-8' codec can't decode byte " + std::string(hex) + " in position " +
                                 std::to_string(bad) + ": invalid UTF-8");
    }
    // No decoding is done, so valid UTF-8 comes back exactly as read.
    return normalize_line_breaks(bytes);
}

void write_text_file(const std::string& path, std::string_view text) {
    std::string out;
    // Where the separator is LF, the text is written unchanged. Elsewhere each LF expands, and a
    // sixteenth extra is reserved for that growth.
    if (PLATFORM_LINE_SEPARATOR == "\n") {
        out.assign(text);
    } else {
        out.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '\n') out.append(PLATFORM_LINE_SEPARATOR);
            else out.push_back(c);
        }
    }
    platform::files::write_file_replacing(path, out);
}

std::vector<std::string> split_lines(std::string_view text) {
    // Read text holds no CR any more, so the general cut keeping line ends is exactly this one.
    return tolvane::split_lines(text, /*keep_ends=*/true);
}

std::pair<std::string_view, std::string_view> split_line_ending(std::string_view line) {
    // Only a trailing LF counts as the ending: "abc\n" gives "abc" and "\n". A last line "abc"
    // gives an empty ending, so handle_text appends nothing after it.
    if (!line.empty() && line.back() == '\n') return {line.substr(0, line.size() - 1), line.substr(line.size() - 1)};
    return {line, std::string_view()};
}

}  // namespace tolvane::file_handlers
