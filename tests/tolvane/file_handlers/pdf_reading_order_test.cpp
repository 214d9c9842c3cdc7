// The text of a line's glyphs in the order it is written, whatever order the page draws it in.

#include "tolvane/file_handlers/pdf_reading_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::file_handlers::detail {
namespace {

// A glyph as the page draws it: its text, its left and right edges, and its place in the
// extractor's order (the order it is written in).
struct Glyph {
    const char* text;
    double x0;
    double x1;
    std::size_t order;
};

// Words of glyphs given left to right, as the segments hand them over.
std::string read(const std::vector<std::vector<Glyph>>& words) {
    std::vector<PDFChar> chars;
    for (const auto& word : words) {
        for (const Glyph& g : word)
            chars.push_back({g.text, g.x0, g.x1, 100, 110, 10, "F", std::nullopt, 1, g.order});
    }
    std::vector<std::vector<const PDFChar*>> pointers;
    std::size_t next = 0;
    for (const auto& word : words) {
        pointers.emplace_back();
        for (std::size_t i = 0; i < word.size(); ++i) pointers.back().push_back(&chars[next++]);
    }
    return text_in_reading_order(pointers);
}

TEST(PdfReadingOrder, EachScriptIsReadInTheOrderItIsWritten) {
    struct Case {
        const char* name;
        std::vector<std::vector<Glyph>> words;
        std::string expected;
    };
    const Case cases[] = {
        {"Hebrew drawn from the left, as shaping lays it out",
         {{{"ם", 10, 15, 0}, {"ו", 15, 18, 1}, {"ל", 18, 23, 2}, {"ש", 23, 30, 3}}},
         "שלום"},
        {"Hebrew written from the right, glyph by glyph",
         {{{"ם", 10, 15, 3}, {"ו", 15, 18, 2}, {"ל", 18, 23, 1}, {"ש", 23, 30, 0}}},
         "שלום"},
        {"an Arabic word with its vowels over their letters, and a number",
         {{{"ب", 10, 14, 0},
           {"ٌ", 11, 13, 1},
           {"ا", 14, 16, 2},
           {"ت", 16, 20, 3},
           {"َ", 17, 19, 4},
           {"ك", 20, 25, 5},
           {"ِ", 21, 23, 6}},
          {{"1", 30, 35, 7}, {"2", 35, 40, 8}}},
         "12 كِتَابٌ"},
        {"a Latin name within a Hebrew line",
         {{{"A", 10, 15, 0}, {"B", 15, 20, 1}}, {{"ם", 30, 35, 2}, {"ש", 35, 40, 3}}},
         "שם AB"},
        {"a Devanagari vowel sign drawn before its consonant and written after it",
         {{{"ि", 10, 13, 1}, {"क", 13, 20, 0}, {"त", 20, 26, 2}, {"ा", 26, 29, 3}, {"ब", 29, 36, 4}}},
         "किताब"},
        {"a mark drawn over its letter and written after it",
         {{{"e", 10, 15, 0}, {"\u0301", 11, 14, 1}}},
         "e\u0301"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.words), c.expected) << c.name;
}

TEST(PdfReadingOrder, OnlyRightToLeftLettersAndMarksAskForIt) {
    const PDFChar latin{"a", 0, 5, 0};
    const PDFChar cjk{"字", 0, 5, 0};
    const PDFChar hebrew{"ש", 0, 5, 0};
    const PDFChar mark{"\u093f", 0, 5, 0};
    EXPECT_FALSE(needs_reading_order({&latin, &cjk}));
    EXPECT_TRUE(needs_reading_order({&latin, &hebrew}));
    EXPECT_TRUE(needs_reading_order({&mark}));
}

}  // namespace
}  // namespace tolvane::file_handlers::detail
