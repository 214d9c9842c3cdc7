/*
 * Tests the string helpers in `text_utils` against Unicode and malformed UTF-8 input. Stripping,
 * splitting and blank checks treat ASCII controls \x1c to \x1f and non-ASCII spaces and line
 * breaks as whitespace. A zero-width space is not whitespace, and invalid bytes are kept as they
 * are. Character counts and case folding each treat an invalid byte as a single character.
 */
#include "tolvane/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

TEST(TextUtils, StripsWhiteSpaceOfEveryKind) {
    struct Case {
        std::string text;
        std::string stripped;
    };
    const std::vector<Case> cases = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r\x1c\x1f x \u0085\u00a0", "x"},
        {"\u3000\u2028Привет\u2003\u202f", "Привет"},
        {"\u200bzero-width stays\u200b", "\u200bzero-width stays\u200b"},
        {"  \xff ", "\xff"},
        {"\x80", "\x80"},
        {"", ""},
        {" \u00a0 ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_whitespace(c.text), c.stripped) << c.text;
    EXPECT_TRUE(is_blank("\u2029 \t"));
    EXPECT_FALSE(is_blank(" . "));
    // `strip_ascii` removes only the listed bytes from both ends, and input made entirely of them
    // becomes empty.
    EXPECT_EQ(strip_ascii("| a b |\n", " |\n"), "a b");
    EXPECT_EQ(strip_ascii("||", "|"), "");
}

TEST(TextUtils, WithEdgesOfPutsTheOriginalsWhiteSpaceAroundTheReplacement) {
    // Leading and trailing whitespace comes from the original and the replacement's own edges are
    // trimmed.
    EXPECT_EQ(with_edges_of(" \u00a0Hello\n", "Hallo "), " \u00a0Hallo\n");
    EXPECT_EQ(with_edges_of("Hello", "  Hallo "), "Hallo");
    EXPECT_EQ(with_edges_of("  ", " x "), " x ");  // nothing to take the edges from
}

TEST(TextUtils, SplitsLinesAtEveryBoundary) {
    const std::string text =
        "a\r\nb\rc\nd\x0b"
        "e\x0c"
        "f\x1cg\u0085h\u2028i\u2029j";
    EXPECT_EQ(split_lines(text),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    // With the flag set, each line keeps its terminator.
    EXPECT_EQ(split_lines("x\r\ny\n", true), (std::vector<std::string>{"x\r\n", "y\n"}));
    // A final line needs no terminator, and empty lines between breaks are kept.
    EXPECT_EQ(split_lines("\n\nz"), (std::vector<std::string>{"", "", "z"}));
    EXPECT_TRUE(split_lines("").empty());
}

TEST(TextUtils, CountsCharactersAndReplacesPlainText) {
    EXPECT_EQ(character_count("ééé"), 3u);
    // The invalid byte \xff counts as one character, giving 3.
    EXPECT_EQ(character_count("a\xff"
                              "b"),
              3u);
    EXPECT_EQ(character_count("日本語"), 3u);
    // Matches are replaced left to right without overlap: "aaa" gives "ba". An empty pattern
    // changes nothing, and the replacement is inserted literally, with no backreference expansion.
    EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replace_all("x", "", "y"), "x");
    EXPECT_EQ(replace_all(R"(a\b)", "\\", R"(\\$1)"), R"(a\\$1b)");
}

TEST(TextUtils, SplitsWordsAtWhiteSpaceOfEveryKind) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(split_whitespace("  one\ttwo\u00A0three\u3000\nfour  "),
              (Words{"one", "two", "three", "four"}));
    EXPECT_EQ(split_whitespace("word"), (Words{"word"}));
    EXPECT_TRUE(split_whitespace(" \u2028 ").empty());
    EXPECT_TRUE(split_whitespace("").empty());
}

TEST(TextUtils, CaseFoldingIgnoresLetterCaseInEveryScript) {
    EXPECT_EQ(casefold("Hello WORLD"), "hello world");
    // Folding is full rather than per letter: ß becomes "ss", and final and medial sigma fold
    // alike.
    EXPECT_EQ(casefold("Straße"), casefold("STRASSE"));
    EXPECT_EQ(casefold("ΣΟΦΊΑ"), casefold("σοφία"));
    EXPECT_EQ(casefold("İ"), "i\u0307");
    EXPECT_EQ(casefold("日本語 123"), "日本語 123");
    // An invalid byte folds to U+FFFD.
    EXPECT_EQ(casefold("a\xff"), "a\uFFFD");
    EXPECT_EQ(casefold(""), "");
}

}  // namespace
}  // namespace tolvane
