#pragma once
// Character sets of the text files that handlers read: byte-order marks, detection of the set of
// bytes that are not UTF-8, and conversion with iconv. Everything a handler translates is UTF-8,
// so each reader turns its bytes into UTF-8 here. Pure functions; safe on any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::file_handlers {

inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

struct ByteOrderMark {
    std::string_view charset;  // iconv's name of the set the mark stands for, e.g. "UTF-16LE"
    std::size_t length;        // bytes the mark takes
};

// The mark that the bytes begin with (UTF-8, UTF-16 or UTF-32 of either byte order), if any.
std::optional<ByteOrderMark> find_byte_order_mark(std::string_view bytes);

// The character set that the detector reads in the bytes, as iconv names it; empty when it cannot
// tell. Pure ASCII reads as "ASCII".
std::string detect_charset(std::string_view bytes);

// A charset label as it should be decoded: labels that real files use for a wider set (latin1
// for windows-1252, GB2312 for GB18030, EUC-KR for its Windows form and the like) name the wider
// set, and the other spellings of a set name it as iconv does.
std::string effective_charset(std::string_view label);

// True when iconv converts between this set and UTF-8.
bool is_known_charset(const std::string& charset);

// The text converted from one set to another; nothing when a set is unknown or a character has
// no form in the target set or is not valid in the source set.
std::optional<std::string> convert_charset(std::string_view text, const std::string& from,
                                           const std::string& to);

// The bytes converted to UTF-8, every sequence that is not valid in the set replaced by U+FFFD.
// The set must be known.
std::string convert_to_utf8_with_replacement(std::string_view bytes, const std::string& charset);

// The bytes as UTF-8 text, decided in this order:
// - by their byte-order mark (the mark is kept, as UTF-8, at the start of the text);
// - as UTF-16 or UTF-32 when their zero bytes show one without a mark;
// - as they are when they are valid UTF-8, unless the detector reads an ISO-2022 set in ASCII
//   bytes with escape characters;
// - as UTF-8 with U+FFFD for the stray bytes when valid multi-byte sequences outnumber them;
// - in the declared set when every byte is valid in it;
// - in the set that the detector reads, or a known extension of it that reads every byte;
// - in the declared set with replacement;
// - else as UTF-8 with every invalid sequence replaced by U+FFFD.
// Valid UTF-8 wins over a declaration because legacy text is almost never valid UTF-8 by chance,
// while pages saved as UTF-8 under an old declaration are common.
std::string decode_text(std::string_view bytes, std::string_view declared_charset = {});

}  // namespace tolvane::file_handlers
