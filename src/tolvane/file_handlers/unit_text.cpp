#include "tolvane/file_handlers/unit_text.h"

#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {
namespace {

// Decodes the code point starting at i (the text is valid UTF-8); sets length to its byte count.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + count > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t value = lead & (0xFF >> (count + 1));
    for (std::size_t k = 1; k < count; ++k) value = (value << 6) | (byte(i + k) & 0x3F);
    length = count;
    return value;
}

// Start of the code point that ends at position end (exclusive).
std::size_t previous_code_point_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    return start;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!is_unicode_space(code_point_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previous_code_point_start(text, end);
        std::size_t length = 0;
        if (!is_unicode_space(code_point_at(text, start, length)) || start + length != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

std::string translate_keeping_edges(translation::TranslationEngine& engine, const std::string& text) {
    std::string translated = engine.translate_text(text);
    if (translated == text) return translated;
    const std::string_view core = trim_unicode_space(text);
    if (core.empty()) return translated;
    const std::size_t lead = static_cast<std::size_t>(core.data() - text.data());
    const std::size_t tail = text.size() - lead - core.size();
    std::string out;
    const std::string_view body = trim_unicode_space(translated);
    out.reserve(lead + body.size() + tail);
    out.append(text, 0, lead);
    out.append(body);
    out.append(text, text.size() - tail, tail);
    return out;
}

}  // namespace tolvane::file_handlers
