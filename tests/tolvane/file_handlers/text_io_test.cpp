/*
 * Tests the text I/O helpers directly: line-break normalisation, replacement of invalid UTF-8,
 * splitting lines with their boundaries kept, and reading and writing a file in a scoped data
 * directory.
 */
#include "tolvane/file_handlers/text_io.h"

#include <gtest/gtest.h>

#include "support/data_dir.h"

namespace tolvane::file_handlers {
namespace {

TEST(TextIo, LineBreaksAreNormalised) {
    // CR followed by LF gives one LF, so "\n\r\n" gives two line breaks and the trailing lone CR
    // gives a third.
    EXPECT_EQ(normalize_line_breaks("a\r\nb\rc\n\r\n\r"), "a\nb\nc\n\n\n");
}

TEST(TextIo, InvalidUtf8IsReplacedPerMaximalSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain ü", "plain ü"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xE2\x82" "x", R + "x"},          // truncated three-byte sequence: one replacement
        {"\xED\xA0\x80", R + R + R},         // surrogate: each byte stands alone
        {"\xC0\xAF", R + R},                 // overlong lead byte
        {"\xF0\x9F\x98", R},                 // truncated at the end
        {"\xEF\xBB\xBFkeep", "\xEF\xBB\xBFkeep"},  // a byte-order mark is valid and stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_with_replacement(c.in), c.out);
        // find_invalid_utf8 finds nothing exactly when decoding leaves the input unchanged.
        EXPECT_EQ(find_invalid_utf8(c.in) == std::string::npos, c.in == c.out);
    }
}

TEST(TextIo, LinesKeepTheirBoundaries) {
    const std::string text = "one\ntwo\fthree\x0b" "four\xC2\x85" "five\xE2\x80\xA8six\x1Dseven\n\nlast";
    const std::vector<std::string> expected = {"one\n", "two\f", "three\x0b", "four\xC2\x85", "five\xE2\x80\xA8",
                                               "six\x1D", "seven\n", "\n", "last"};
    // Each piece keeps its boundary, so joining the pieces restores the text; a blank line is the
    // piece "\n", and an empty input gives no pieces.
    EXPECT_EQ(split_lines(text), expected);
    EXPECT_TRUE(split_lines("").empty());
    // Only LF is split off as the ending; a form feed stays in the body and the ending is empty.
    EXPECT_EQ(split_line_ending("two\f").first, "two\f");
    EXPECT_EQ(split_line_ending("two\f").second, "");
    EXPECT_EQ(split_line_ending("x\n").first, "x");
    EXPECT_EQ(split_line_ending("x\n").second, "\n");
}

TEST(TextIo, ReadingAndWriting) {
    tolvane::testing::ScopedDataDir dir;
    const auto path = (dir.path() / "f.txt").string();
    // Bytes that no character set explains are replaced, as UTF-8 would read them.
    tolvane::testing::write_file(path, "a\r\nb\x81\x8D\rc");
    // read_text_file normalises CR and CRLF and replaces each unexplained byte with its own
    // U+FFFD, while the strict reader throws on the same file.
    EXPECT_EQ(read_text_file(path), "a\nb\xEF\xBF\xBD\xEF\xBF\xBD\nc");
    EXPECT_THROW(read_text_file_strict(path), std::runtime_error);
    write_text_file(path, "x\ny\n");
    EXPECT_EQ(tolvane::testing::read_file(path), "x\ny\n");
    // A missing file throws filesystem_error rather than returning empty text.
    EXPECT_THROW(read_text_file((dir.path() / "missing").string()), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tolvane::file_handlers
