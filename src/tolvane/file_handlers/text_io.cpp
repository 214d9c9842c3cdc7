#include "tolvane/file_handlers/text_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tolvane::file_handlers {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::filesystem::filesystem_error("cannot open the file", std::filesystem::path(path),
                                                std::error_code(errno, std::generic_category()));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::filesystem::filesystem_error("cannot read the file", std::filesystem::path(path),
                                                std::error_code(EIO, std::generic_category()));
    }
    return bytes;
}

// Length of the valid UTF-8 sequence at i (0 when invalid) and, when invalid, how many bytes
// form the maximal invalid subpart that one replacement character stands for.
std::pair<std::size_t, std::size_t> utf8_sequence_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {1, 0};
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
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
        if (i + k >= s.size()) return {0, k};
        const unsigned char c = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) return {0, k};
    }
    return {length, 0};
}

bool starts_with_at(std::string_view text, std::size_t i, std::string_view what) {
    return text.compare(i, what.size(), what) == 0;
}

}  // namespace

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

std::size_t find_invalid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto [valid, invalid] = utf8_sequence_at(bytes, i);
        if (!valid) return i;
        i += valid;
    }
    return std::string_view::npos;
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
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::string read_text_file(const std::string& path) {
    return normalize_line_breaks(decode_utf8_with_replacement(read_bytes(path)));
}

std::string read_text_file_strict(const std::string& path) {
    const std::string bytes = read_bytes(path);
    const std::size_t bad = find_invalid_utf8(bytes);
    if (bad != std::string::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(bytes[bad]));
        throw std::runtime_error("'utf-8' codec can't decode byte " + std::string(hex) + " in position " +
                                 std::to_string(bad) + ": invalid UTF-8");
    }
    return normalize_line_breaks(bytes);
}

void write_text_file(const std::string& path, std::string_view text) {
    std::string out;
    if (PLATFORM_LINE_SEPARATOR == "\n") {
        out.assign(text);
    } else {
        out.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '\n') out.append(PLATFORM_LINE_SEPARATOR);
            else out.push_back(c);
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw std::filesystem::filesystem_error("cannot write the file", std::filesystem::path(path),
                                                std::error_code(errno, std::generic_category()));
    }
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.flush();
    if (!file) {
        throw std::filesystem::filesystem_error("cannot write the file", std::filesystem::path(path),
                                                std::error_code(EIO, std::generic_category()));
    }
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t boundary = 0;
        if (c == '\n' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E) boundary = 1;
        else if (starts_with_at(text, i, "\xC2\x85")) boundary = 2;
        else if (starts_with_at(text, i, "\xE2\x80\xA8") || starts_with_at(text, i, "\xE2\x80\xA9")) boundary = 3;
        if (boundary) {
            lines.emplace_back(text.substr(start, i + boundary - start));
            i += boundary;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::pair<std::string_view, std::string_view> split_line_ending(std::string_view line) {
    if (!line.empty() && line.back() == '\n') return {line.substr(0, line.size() - 1), line.substr(line.size() - 1)};
    return {line, std::string_view()};
}

}  // namespace tolvane::file_handlers
