#include "tolvane/file_handlers/text_encoding.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <vector>

#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

struct IconvCloser {
    void operator()(void* converter) const { iconv_close(static_cast<iconv_t>(converter)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter open_converter(const std::string& from, const std::string& to) {
    const iconv_t converter = iconv_open(to.c_str(), from.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return Converter(converter);
}

// The width of one code unit, which an invalid sequence is skipped by when it is replaced.
std::size_t code_unit_size(std::string_view charset) {
    const std::string lowered = ascii_lower(charset);
    if (lowered.starts_with("utf-32") || lowered.starts_with("ucs-4")) return 4;
    if (lowered.starts_with("utf-16") || lowered.starts_with("ucs-2")) return 2;
    return 1;
}

// Runs the whole text through the converter; with `replace`, a sequence that is not valid in the
// source set becomes U+FFFD (the target must then be UTF-8), else the conversion fails.
std::optional<std::string> run_converter(iconv_t converter, std::string_view text, bool replace,
                                         std::size_t skip) {
    std::string out(text.size() * 2 + 16, '\0');
    char* in_pointer = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    std::size_t written = 0;
    const auto convert_some = [&](char** in, std::size_t* left) {
        char* out_pointer = out.data() + written;
        std::size_t out_left = out.size() - written;
        const std::size_t result = iconv(converter, in, left, &out_pointer, &out_left);
        const int error = errno;
        written = out.size() - out_left;
        return result == static_cast<std::size_t>(-1) ? error : 0;
    };
    while (true) {
        const int error = convert_some(&in_pointer, &in_left);
        if (error == 0) break;
        if (error == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if ((error != EILSEQ && error != EINVAL) || !replace) return std::nullopt;
        if (out.size() - written < REPLACEMENT_CHARACTER.size()) out.resize(out.size() * 2);
        out.replace(written, REPLACEMENT_CHARACTER.size(), REPLACEMENT_CHARACTER);
        written += REPLACEMENT_CHARACTER.size();
        const std::size_t skipped = std::min(skip, in_left);
        in_pointer += skipped;
        in_left -= skipped;
    }
    // Ends a stateful encoding's last shift sequence.
    while (convert_some(nullptr, nullptr) == E2BIG) out.resize(out.size() * 2);
    out.resize(written);
    return out;
}

// iconv's Shift_JIS sets read the single bytes 0x5C and 0x7E as JIS X 0201 has them (yen sign,
// overline), but files written in Shift_JIS mean ASCII there: paths, code, "~5%".
bool reads_single_bytes_as_jis_roman(std::string_view charset) {
    std::string name;
    for (const char c : ascii_lower(strip_whitespace(charset))) {
        if (c != '-' && c != '_') name += c;
    }
    return name == "sjis" || name == "shiftjis" || name == "mskanji" || name == "csshiftjis" ||
           name == "shiftjisx0213";
}

bool is_shift_jis_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Shift_JIS bytes to UTF-8 with the backslash and the tilde kept as ASCII: the stretches between
// those single bytes go through the converter, and the bytes themselves are copied. A lead byte
// takes the byte after it, which may be 0x5C or 0x7E as the second byte of a character.
std::optional<std::string> run_shift_jis_converter(iconv_t converter, std::string_view bytes, bool replace) {
    std::string out;
    std::size_t start = 0;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[position]);
        if (is_shift_jis_lead_byte(byte)) {
            position += 2;
            continue;
        }
        if (byte == 0x5C || byte == 0x7E) {
            auto stretch = run_converter(converter, bytes.substr(start, position - start), replace, 1);
            if (!stretch) return std::nullopt;
            out += *stretch;
            out += static_cast<char>(byte);
            start = position + 1;
        }
        ++position;
    }
    if (start < bytes.size()) {
        auto stretch = run_converter(converter, bytes.substr(start), replace, 1);
        if (!stretch) return std::nullopt;
        out += *stretch;
    }
    return out;
}

// The text in another set through iconv; with `replace`, as run_converter does.
std::optional<std::string> convert_with(std::string_view text, const std::string& from, const std::string& to,
                                        bool replace) {
    const Converter converter = open_converter(from, to);
    if (!converter) return std::nullopt;
    const auto handle = static_cast<iconv_t>(converter.get());
    if (reads_single_bytes_as_jis_roman(from) && ascii_lower(to) == "utf-8") {
        return run_shift_jis_converter(handle, text, replace);
    }
    return run_converter(handle, text, replace, replace ? code_unit_size(from) : 1);
}

// True when the bytes hold more valid multi-byte UTF-8 sequences than invalid ones: a UTF-8 file
// with a few stray bytes, which reading in another set would turn into nonsense throughout.
bool mostly_utf8(std::string_view bytes) {
    std::size_t valid_multibyte = 0;
    std::size_t invalid = 0;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::string_view rest = bytes.substr(position);
        const std::size_t bad = find_invalid_utf8(rest);
        const std::size_t valid_end = bad == std::string_view::npos ? rest.size() : bad;
        for (std::size_t i = 0; i < valid_end; ++i) {
            if (static_cast<unsigned char>(rest[i]) >= 0xC0) ++valid_multibyte;
        }
        if (bad == std::string_view::npos) break;
        ++invalid;
        position += bad + 1;
    }
    return valid_multibyte > invalid;
}

bool names_unicode(std::string_view charset) {
    const std::string lowered = ascii_lower(strip_whitespace(charset));
    return lowered.starts_with("utf") || lowered.starts_with("ucs-") || lowered == "unicode";
}

// A detector's answer that names a set to convert from: not "no idea", and not ASCII or UTF-8,
// which bytes that are not valid UTF-8 cannot be.
bool names_a_legacy_or_wide_set(std::string_view detected) {
    const std::string lowered = ascii_lower(detected);
    return !lowered.empty() && lowered != "ascii" && lowered != "utf-8";
}

// ASCII bytes with an escape character: perhaps ISO-2022 text, whose escape sequences switch
// between ASCII and a national set. UTF-8 text has no use for the escape character.
bool may_be_seven_bit_set(std::string_view bytes) {
    return bytes.find('\x1B') != std::string_view::npos &&
           std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Sets that extend a detected one with characters it lacks; tried when the detected set cannot
// read every byte (the detector names the common set for text in its extension).
std::vector<std::string> extensions_of(std::string_view charset) {
    const std::string lowered = ascii_lower(charset);
    if (lowered == "euc-jp") return {"EUC-JISX0213"};
    if (lowered == "shift_jis") return {"CP932", "SHIFT_JISX0213"};
    return {};
}

// The text in the set, or in the first of its extensions that reads every byte.
std::optional<std::string> convert_exactly(std::string_view bytes, const std::string& charset) {
    if (auto converted = convert_charset(bytes, charset, "UTF-8")) return converted;
    for (const std::string& wider : extensions_of(charset)) {
        if (auto converted = convert_charset(bytes, wider, "UTF-8")) return converted;
    }
    return std::nullopt;
}

// UTF-32 or UTF-16 without a byte-order mark, which the detector does not tell, or empty: every
// code unit's high bytes zero (UTF-32), or a tenth of the code units with a zero byte on one side
// and hardly any on the other (UTF-16; ASCII has its zero in the high byte, a few characters such
// as U+4E00 in the low one). UTF-8 text has no zero bytes.
std::string_view unmarked_wide_unicode(std::string_view bytes) {
    if (bytes.size() < 4 || bytes.find('\0') == std::string_view::npos) return {};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() % 4 == 0) {
        bool little = true;
        bool big = true;
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            little = little && byte(i + 3) == 0 && byte(i + 2) <= 0x10;
            big = big && byte(i) == 0 && byte(i + 1) <= 0x10;
        }
        if (little) return "UTF-32LE";
        if (big) return "UTF-32BE";
    }
    if (bytes.size() % 2 != 0) return {};
    std::size_t zero_even = 0;
    std::size_t zero_odd = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        zero_even += byte(i) == 0;
        zero_odd += byte(i + 1) == 0;
    }
    const std::size_t enough = std::max<std::size_t>(1, bytes.size() / 20);
    if (zero_odd >= enough && zero_even <= zero_odd / 20) return "UTF-16LE";
    if (zero_even >= enough && zero_odd <= zero_even / 20) return "UTF-16BE";
    return {};
}

}  // namespace

std::optional<ByteOrderMark> find_byte_order_mark(std::string_view bytes) {
    // UTF-32 LE first: its mark begins with the UTF-16 LE one.
    if (bytes.starts_with(std::string_view("\xFF\xFE\x00\x00", 4))) return ByteOrderMark{"UTF-32LE", 4};
    if (bytes.starts_with(std::string_view("\x00\x00\xFE\xFF", 4))) return ByteOrderMark{"UTF-32BE", 4};
    if (bytes.starts_with(UTF8_BYTE_ORDER_MARK)) return ByteOrderMark{"UTF-8", 3};
    if (bytes.starts_with("\xFF\xFE")) return ByteOrderMark{"UTF-16LE", 2};
    if (bytes.starts_with("\xFE\xFF")) return ByteOrderMark{"UTF-16BE", 2};
    return std::nullopt;
}

std::string detect_charset(std::string_view bytes) {
    const std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (!detector) return "";
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return "";
    uchardet_data_end(detector.get());
    const char* charset = uchardet_get_charset(detector.get());
    return charset ? charset : "";
}

std::string effective_charset(std::string_view label) {
    struct Wider {
        std::initializer_list<std::string_view> labels;
        std::string_view charset;
    };
    static const Wider WIDER[] = {
        {{"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "cp819", "ibm819", "us-ascii", "ascii",
          "ansi_x3.4-1968", "cp1252", "x-cp1252"},
         "WINDOWS-1252"},
        {{"iso-8859-9", "iso8859-9", "iso_8859-9", "latin5", "l5"}, "WINDOWS-1254"},
        {{"tis-620", "iso-8859-11", "iso8859-11"}, "WINDOWS-874"},
        {{"shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis"}, "SHIFT_JIS"},
        {{"windows-31j", "ms932"}, "CP932"},
        {{"gb2312", "gbk", "x-gbk", "cp936", "euc-cn", "chinese", "csgb2312", "gb_2312-80"}, "GB18030"},
        {{"euc-kr", "ks_c_5601-1987", "korean", "windows-949"}, "CP949"},
        {{"big5", "x-x-big5", "cn-big5", "csbig5"}, "BIG5-HKSCS"},
    };
    const std::string lowered = ascii_lower(strip_whitespace(label));
    for (const Wider& wider : WIDER) {
        for (const std::string_view known : wider.labels) {
            if (lowered == known) return std::string(wider.charset);
        }
    }
    return std::string(strip_whitespace(label));
}

bool is_known_charset(const std::string& charset) {
    return !charset.empty() && open_converter(charset, "UTF-8") != nullptr;
}

std::optional<std::string> convert_charset(std::string_view text, const std::string& from,
                                           const std::string& to) {
    return convert_with(text, from, to, false);
}

std::string convert_to_utf8_with_replacement(std::string_view bytes, const std::string& charset) {
    auto converted = convert_with(bytes, charset, "UTF-8", true);
    return converted ? std::move(*converted) : decode_utf8_with_replacement(bytes);
}

std::string decode_text(std::string_view bytes, std::string_view declared_charset) {
    if (const auto mark = find_byte_order_mark(bytes)) {
        const std::string charset(mark->charset);
        return std::string(UTF8_BYTE_ORDER_MARK) +
               convert_to_utf8_with_replacement(bytes.substr(mark->length), charset);
    }
    if (const std::string_view wide = unmarked_wide_unicode(bytes); !wide.empty()) {
        return convert_to_utf8_with_replacement(bytes, std::string(wide));
    }
    if (find_invalid_utf8(bytes) == std::string_view::npos) {
        if (!may_be_seven_bit_set(bytes)) return std::string(bytes);
        const std::string detected = detect_charset(bytes);
        if (!ascii_lower(detected).starts_with("iso-2022")) return std::string(bytes);
        auto converted = convert_charset(bytes, detected, "UTF-8");
        return converted ? std::move(*converted) : std::string(bytes);
    }
    if (mostly_utf8(bytes)) return decode_utf8_with_replacement(bytes);

    // A declaration readable as ASCII cannot stand for UTF-16 or UTF-32, and UTF-8 it is not.
    const std::string declared = names_unicode(declared_charset) ? "" : effective_charset(declared_charset);
    if (is_known_charset(declared)) {
        if (auto converted = convert_exactly(bytes, declared)) return std::move(*converted);
    }
    const std::string detected = detect_charset(bytes);
    const std::string detected_set = effective_charset(detected);
    if (names_a_legacy_or_wide_set(detected) && is_known_charset(detected_set)) {
        if (auto converted = convert_exactly(bytes, detected_set)) return std::move(*converted);
        return convert_to_utf8_with_replacement(bytes, detected_set);
    }
    if (is_known_charset(declared)) return convert_to_utf8_with_replacement(bytes, declared);
    return decode_utf8_with_replacement(bytes);
}

}  // namespace tolvane::file_handlers
