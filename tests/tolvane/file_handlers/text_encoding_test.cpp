#include "tolvane/file_handlers/text_encoding.h"

#include <gtest/gtest.h>

namespace tolvane::file_handlers {
namespace {

const std::string BOM = "\xEF\xBB\xBF";
const std::string R = "\xEF\xBF\xBD";

// Texts long enough for detection to be sure, each in a set that real files still use.
struct Sample {
    const char* charset;
    std::string text;
};
const Sample LEGACY_SAMPLES[] = {
    {"WINDOWS-1251", "Привет, мир! Это простой текстовый файл, сохранённый в старой кодировке Windows."},
    {"KOI8-R", "Съешь же ещё этих мягких французских булок, да выпей чаю. Простой русский текст."},
    {"SHIFT_JIS", "これは日本語のテキストファイルです。古いエンコーディングで保存されています。"},
    {"GB2312", "这是一个简体中文的文本文件，使用旧的编码方式保存。我们需要正确地读取它。"},
    {"WINDOWS-1252", "Le café de la gare est fermé à cause de la grève générale. Où êtes-vous allés?"},
    {"ISO-8859-7", "Αυτό είναι ένα απλό ελληνικό κείμενο, αποθηκευμένο σε παλιά κωδικοποίηση."},
    // Seven-bit escapes: valid UTF-8 bytes that are not UTF-8 text.
    {"ISO-2022-JP", "これは日本語のテキストファイルです。メールでよく使われます。"},
    // NEC's circled digits exist only in the Windows form of Shift_JIS.
    {"CP932", "①番目の項目です。これは日本語のテキストファイルで、古い形式で保存されています。"},
    // Without a byte-order mark, told by where the zero bytes sit.
    {"UTF-16LE", "Plain words, 一 and Grüße\n"},
    {"UTF-16BE", "Plain words and Grüße\n"},
    {"UTF-32LE", "Plain 𝄞 words\n"},
};

std::string encoded(const std::string& text, const std::string& charset) {
    const auto bytes = convert_charset(text, "UTF-8", charset);
    if (!bytes) throw std::logic_error("cannot encode a sample in " + charset);
    return *bytes;
}

TEST(TextEncoding, ByteOrderMarksDecideAndStayAsTheUtf8Mark) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {BOM + "Grüße", BOM + "Grüße"},
        {"\xFF\xFE" + encoded("Grüße <b>", "UTF-16LE"), BOM + "Grüße <b>"},
        {"\xFE\xFF" + encoded("日本", "UTF-16BE"), BOM + "日本"},
        {std::string("\xFF\xFE\x00\x00", 4) + encoded("ü", "UTF-32LE"), BOM + "ü"},
        {std::string("\x00\x00\xFE\xFF", 4) + encoded("ü", "UTF-32BE"), BOM + "ü"},
        // A lone surrogate and an odd last byte are replaced, one code unit each.
        {"\xFF\xFE" + std::string("a\x00\x00\xD8"
                                  "b\x00"
                                  "c",
                                  7),
         BOM + "a" + R + "b" + R},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), c.text) << c.text;
}

TEST(TextEncoding, BytesThatAreNotUtf8AreReadInTheSetTheyAreWrittenIn) {
    for (const auto& sample : LEGACY_SAMPLES) {
        EXPECT_EQ(decode_text(encoded(sample.text, sample.charset)), sample.text) << sample.charset;
    }
}

// iconv's Shift_JIS sets read the single bytes 0x5C and 0x7E as yen sign and overline; a file
// means the ASCII backslash and tilde there, while the same bytes stay parts of two-byte characters.
TEST(TextEncoding, ShiftJisKeepsItsAsciiBytes) {
    // 表 and ソ end in the byte 0x5C; 鷗 is only in JIS X 0213, so it needs the widest set.
    const std::string text = "これは日本語のテキストファイルです。~5% 割引、C:\\temp\\表示とソフトの説明。";
    const std::string wide = text + "森鷗外の作品です。";
    struct Case {
        const char* what;
        std::string bytes;
        const char* declared;
        std::string text;
    };
    const Case cases[] = {
        {"detected", encoded(text, "SHIFT_JIS"), "", text},
        {"detected, JIS X 0213 characters", encoded(wide, "SHIFT_JISX0213"), "", wide},
        {"declared", encoded(text, "SHIFT_JIS"), "Shift_JIS", text},
        {"declared, JIS X 0213 characters", encoded(wide, "SHIFT_JISX0213"), "x-sjis", wide},
        {"Windows form", encoded(text, "CP932"), "windows-31j", text},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes, c.declared), c.text) << c.what;

    EXPECT_EQ(convert_charset("~\\\x95\x5C", "SJIS", "UTF-8"), "~\\表");
    EXPECT_EQ(convert_charset("a~b", "SHIFT_JISX0213", "UTF-8"), "a~b");
    // A lead byte at the end, and a byte that no character begins with, are replaced.
    EXPECT_EQ(convert_to_utf8_with_replacement("~\xFF\\\x95\x5C\x95", "Shift_JIS"), "~" + R + "\\表" + R);
    EXPECT_EQ(convert_charset("~\x95", "SHIFT_JIS", "UTF-8"), std::nullopt);
}

TEST(TextEncoding, DeclaredSetsAndTheirLimits) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* declared;
        std::string text;
    };
    const std::string russian = LEGACY_SAMPLES[0].text;
    const Case cases[] = {
        {"declared set read", encoded("Ёж", "KOI8-R"), "koi8-r", "Ёж"},
        {"latin1 label reads as windows-1252", "\x93quoted\x94 caf\xE9", "ISO-8859-1", "“quoted” café"},
        {"valid UTF-8 wins over a declaration", "café", "windows-1251", "café"},
        {"declaration that cannot hold the bytes falls back to detection", encoded(russian, "WINDOWS-1251"),
         "EUC-JP", russian},
        {"unknown label falls back to detection", encoded(russian, "WINDOWS-1251"), "x-nonsense", russian},
        {"UTF-16 named in ASCII means nothing", encoded(russian, "WINDOWS-1251"), "utf-16", russian},
        // A UTF-8 file with one stray byte keeps its UTF-8 text; only the stray byte is replaced.
        {"mostly UTF-8", "Grüße, café, naïve \xE9t\xE9", "", "Grüße, café, naïve " + R + "t" + R},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes, c.declared), c.text) << c.what;
}

TEST(TextEncoding, ConversionHelpers) {
    EXPECT_EQ(effective_charset(" x-sjis "), "SHIFT_JIS");
    EXPECT_EQ(effective_charset("gb2312"), "GB18030");
    EXPECT_EQ(effective_charset("koi8-r"), "koi8-r");
    EXPECT_TRUE(is_known_charset("windows-1251"));
    EXPECT_FALSE(is_known_charset("x-nonsense"));
    EXPECT_FALSE(is_known_charset(""));
    EXPECT_EQ(convert_charset("日本", "UTF-8", "ISO-8859-1"), std::nullopt);
    EXPECT_EQ(convert_charset("x", "x-nonsense", "UTF-8"), std::nullopt);
    EXPECT_EQ(convert_to_utf8_with_replacement("a\x81"
                                               "b\x80",
                                               "WINDOWS-1252"),
              "a" + R + "b€");
    EXPECT_EQ(detect_charset("plain ascii"), "ASCII");
}

}  // namespace
}  // namespace tolvane::file_handlers
