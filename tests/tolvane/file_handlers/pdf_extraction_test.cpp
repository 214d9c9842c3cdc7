#include "tolvane/file_handlers/pdf_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tolvane::file_handlers;
using namespace tolvane::file_handlers::detail;

namespace {

const PDFColor BLACK{0, 0, 0};
const PDFColor RED{1, 0, 0};

// Glyphs of one style, each `advance` wide and touching the next, starting at x0.
struct GlyphRun {
    std::string text;
    double x0 = 0;
    double top = 100;
    double size = 10;
    std::string font = "ABCDEF+Regular";
    PDFColor colour = BLACK;
    double advance = 5;
};

std::vector<PDFChar> glyphs(const GlyphRun& run) {
    std::vector<PDFChar> chars;
    double x = run.x0;
    for (const char c : run.text) {
        chars.push_back({std::string(1, c), x, x + run.advance, run.top, run.top + run.size, run.size,
                         run.font, run.colour});
        x += run.advance;
    }
    return chars;
}

std::vector<PDFChar> page_of(const std::vector<GlyphRun>& runs) {
    std::vector<PDFChar> chars;
    for (const GlyphRun& run : runs) {
        const std::vector<PDFChar> more = glyphs(run);
        chars.insert(chars.end(), more.begin(), more.end());
    }
    return chars;
}

// The page pipeline's first steps: segment texts line by line.
std::vector<std::vector<std::string>> segment_texts(const std::vector<PDFChar>& chars) {
    std::vector<std::vector<std::string>> result;
    for (const PDFTextLine& line : group_chars_into_lines(dedupe_native_chars(chars))) {
        std::vector<std::string> texts;
        for (const PDFSegment& segment : chars_to_segments(line)) texts.push_back(segment.text);
        result.push_back(texts);
    }
    return result;
}

using Texts = std::vector<std::vector<std::string>>;

TEST(PdfDedupe, RepeatsWithinATenthOfAPointAndBlanksGoAndTheRestIsOrderedByTopThenX0) {
    const std::vector<PDFChar> chars = {
        {"B", 20, 25, 100, 110, 10, "F", BLACK},
        {"A", 10, 15, 100, 110, 10, "F", BLACK},
        {"A", 10.04, 15.04, 100, 110, 10, "F", BLACK},  // the same key to 0.1 pt: a repeat
        {"A", 10.2, 15.2, 100, 110, 10, "F", BLACK},    // 0.2 pt off: a glyph of its own
        {" ", 15, 20, 100, 110, 10, "F", BLACK},
        {"\t", 15, 20, 90, 100, 10, "F", BLACK},
        {"C", 50, 55, 90, 100, 10, "F", BLACK},
        {"B", 20, 25, 100, 110, 12, "G", RED},  // same text and box, other style: still a repeat
    };
    std::vector<std::string> kept;
    for (const PDFChar& ch : dedupe_native_chars(chars))
        kept.push_back(ch.text + "@" + std::to_string(ch.x0));
    EXPECT_EQ(kept, (std::vector<std::string>{"C@50.000000", "A@10.000000", "A@10.200000", "B@20.000000"}));
}

TEST(PdfDedupe, OfTwoCopiesOfAGlyphThePaintedOneStays) {
    // A text layer laid over a page that has its own text: the same glyphs, unpainted, first.
    std::vector<PDFChar> chars = {{"A", 10, 15, 100, 110, 10, "F", BLACK},
                                  {"A", 10, 15, 100, 110, 10, "F", BLACK}};
    chars[0].opacity = 0;
    const std::vector<PDFChar> kept = dedupe_native_chars(chars);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].opacity, 1);
}

TEST(PdfSegments, InvisibleTextIsNeverOneSegmentWithTextThatShows) {
    std::vector<PDFChar> chars = page_of({{"Seen", 10}, {"Unseen", 30}, {"Faint", 60}});
    for (PDFChar& ch : chars) {
        if (ch.x0 >= 30 && ch.x0 < 60) ch.opacity = 0;
        if (ch.x0 >= 60) ch.opacity = 0.3;
    }
    std::vector<std::pair<std::string, double>> segments;
    for (const PDFTextLine& line : group_chars_into_lines(dedupe_native_chars(chars))) {
        for (const PDFSegment& s : chars_to_segments(line)) segments.emplace_back(s.text, s.opacity);
    }
    // The words touch: what shows and what does not part without a gap.
    EXPECT_EQ(segments,
              (std::vector<std::pair<std::string, double>>{{"Seen", 1}, {"Unseen", 0}, {"Faint", 0.3}}));
}

TEST(PdfSegments, GapsSpaceAndSplitByTheThresholdsOfTheFontSize) {
    struct Case {
        const char* name;
        std::vector<GlyphRun> runs;
        Texts expected;
    };
    const Case cases[] = {
        // Space threshold max(1.2, 0.14 x 10) = 1.4.
        {"10 pt, 1.0 apart", {{"ab", 0}, {"cd", 11}}, {{"abcd"}}},
        {"10 pt, 1.5 apart", {{"ab", 0}, {"cd", 11.5}}, {{"ab cd"}}},
        // Split gap max(6, 0.35 x size): 6 at 10 pt, 7 at 20 pt.
        {"10 pt cells 7 apart", {{"ab", 0}, {"cd", 17}}, {{"ab", "cd"}}},
        {"20 pt cells 7 apart", {{"ab", 0, 100, 20}, {"cd", 17, 100, 20}}, {{"ab cd"}}},
        {"10 pt, 6 apart", {{"ab", 0}, {"cd", 16}}, {{"ab cd"}}},
        // A style change splits from max(2, 0.18 x size) = 2 on.
        {"bold 2.5 after", {{"ab", 0}, {"cd", 12.5, 100, 10, "GHIJKL+Bold"}}, {{"ab", "cd"}}},
        {"bold 1.5 after", {{"ab", 0}, {"cd", 11.5, 100, 10, "GHIJKL+Bold"}}, {{"ab cd"}}},
        {"red 2.5 after", {{"ab", 0}, {"cd", 12.5, 100, 10, "ABCDEF+Regular", RED}}, {{"ab", "cd"}}},
        {"same style 2.5 after", {{"ab", 0}, {"cd", 12.5}}, {{"ab cd"}}},
        // Rows: tops more than 2.5 apart are lines of their own.
        {"two rows", {{"ab", 0, 100}, {"cd", 0, 112}}, {{"ab"}, {"cd"}}},
        {"tops in two buckets", {{"ab", 0, 101.2}, {"cd", 10, 101.3}}, {{"abcd"}}},
        // Bucket 40 (101.25) is walked before bucket 41 (101.3) although "ab" stands left.
        {"later bucket to the left", {{"ab", 0, 101.3}, {"cd", 10, 101.25}}, {{"abcd"}}},
        {"size change of 0.75", {{"ab", 0, 100, 10}, {"cd", 10, 100, 10.75}}, {{"abcd"}}},
        // A glyph painted twice 0.2 pt apart shows twice; at the same place once.
        {"doubled 0.2 apart", {{"A", 0}, {"A", 0.2}}, {{"AA"}}},
        {"doubled in place", {{"Ab", 0}, {"Ab", 0}}, {{"Ab"}}},
        {"doubled date", {{"1111..1111..22001111", 0, 100, 10, "F", BLACK, 2.5}}, {{"11.11.2011"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segment_texts(page_of(c.runs)), c.expected) << c.name;
    }
}

TEST(PdfSegments, SourceSpacesNeverReachTheTextAndWordSpacesComeFromGaps) {
    std::vector<PDFChar> chars = page_of({{"ab", 0}, {"cd", 10.5}});
    chars.push_back({" ", 10, 10.5, 100, 110, 10, "ABCDEF+Regular", BLACK});
    chars.push_back({"\xC2\xA0", 10, 10.5, 100, 110, 10, "ABCDEF+Regular", BLACK});  // no-break space
    EXPECT_EQ(segment_texts(chars), (Texts{{"abcd"}}));
}

TEST(PdfLines, SpansBreakOnFontColourAndSizeButStayOneLine) {
    struct Case {
        const char* name;
        std::vector<GlyphRun> runs;
        std::size_t spans;
    };
    const Case cases[] = {
        {"one style", {{"ab", 0}, {"cd", 10}}, 1},
        {"size +0.75", {{"ab", 0, 100, 10}, {"cd", 10, 100, 10.75}}, 1},
        {"size +0.9", {{"ab", 0, 100, 10}, {"cd", 10, 100, 10.9}}, 2},
        {"other font", {{"ab", 0}, {"cd", 10, 100, 10, "GHIJKL+Bold"}}, 2},
        {"other subset of the font", {{"ab", 0}, {"cd", 10, 100, 10, "ZZZZZZ+Regular"}}, 2},
        {"other colour", {{"ab", 0}, {"cd", 10, 100, 10, "ABCDEF+Regular", RED}}, 2},
        {"regular, bold, regular", {{"ab", 0}, {"cd", 10, 100, 10, "GHIJKL+Bold"}, {"ef", 20}}, 3},
    };
    for (const Case& c : cases) {
        const std::vector<PDFTextLine> lines = group_chars_into_lines(dedupe_native_chars(page_of(c.runs)));
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].spans.size(), c.spans) << c.name;
    }
}

std::vector<std::string> line_chars(const std::vector<PDFChar>& chars) {
    std::vector<std::string> lines;
    for (const PDFTextLine& line : group_chars_into_lines(dedupe_native_chars(chars))) {
        lines.emplace_back();
        for (const PDFChar& ch : line.chars) lines.back() += ch.text;
    }
    return lines;
}

TEST(PdfLines, EveryCharacterLandsInExactlyOneLine) {
    // A bold glyph over the middle of a regular word lies inside the regular word's span too.
    std::vector<PDFChar> overprint = page_of({{"abc", 0}});
    overprint.push_back({"X", 5, 10, 100, 110, 10, "GHIJKL+Bold", BLACK});
    EXPECT_EQ(line_chars(overprint), std::vector<std::string>{"abXc"});

    // Row "cd" opens a line of its own (2.6 below the first line's top) while its characters lie
    // within the tolerance of the first line's second span, at 101.
    const std::vector<PDFChar> close_rows =
        page_of({{"ab", 0, 100}, {"xy", 10, 101, 10, "GHIJKL+Bold"}, {"cd", 10, 102.6, 10, "MNOPQR+Italic"}});
    const std::vector<std::string> lines = line_chars(close_rows);
    std::string all;
    for (const std::string& line : lines) all += line;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, "abcdxy") << ::testing::PrintToString(lines);
}

TEST(PdfSegments, FieldsComeFromTheirCharacters) {
    std::vector<PDFChar> chars = {
        {"a", 10, 16, 100, 112, 12, "ABCDEF+Sans", RED},
        {"b", 16, 21, 101, 110, 9, "", RED},
        {"c", 21, 26, 99, 111, 10, "ABCDEF+Sans", BLACK},
        {"d", 26, 31, 100, 109, 11, "GHIJKL+Bold", std::nullopt},
    };
    const std::vector<PDFTextLine> lines = group_chars_into_lines(dedupe_native_chars(chars));
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<PDFSegment> segments = chars_to_segments(lines[0]);
    ASSERT_EQ(segments.size(), 1u);
    const PDFSegment& s = segments[0];
    EXPECT_EQ(s.text, "abcd");
    EXPECT_DOUBLE_EQ(s.top, 99);
    EXPECT_DOUBLE_EQ(s.bottom, 112);
    EXPECT_DOUBLE_EQ(s.x0, 10);
    EXPECT_DOUBLE_EQ(s.source_x0, 10);
    EXPECT_DOUBLE_EQ(s.x1, 31);
    EXPECT_DOUBLE_EQ(s.font_size, 12);
    EXPECT_DOUBLE_EQ(s.source_font_size, 10.5);  // median of 9, 10, 11, 12
    EXPECT_DOUBLE_EQ(s.source_baseline, 110.5);  // median of 109, 110, 111, 112
    EXPECT_EQ(s.pdf_fontname, "ABCDEF+Sans");    // empty names do not count
    EXPECT_EQ(s.pdf_color, RED);                 // nor do missing colours
    EXPECT_FALSE(s.block_x0.has_value());
}

TEST(PdfSegments, MissingValuesTakeTheirStandIns) {
    // No size, no right edge, no bottom, no font, no colour.
    const std::vector<PDFChar> chars = {
        {"a", 0, std::nullopt, 100, std::nullopt, std::nullopt, "", std::nullopt},
        {"b", 2, std::nullopt, 100, std::nullopt, std::nullopt, "", std::nullopt}};
    const std::vector<PDFTextLine> lines = group_chars_into_lines(dedupe_native_chars(chars));
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<PDFSegment> segments = chars_to_segments(lines[0]);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].text, "ab");
    EXPECT_DOUBLE_EQ(segments[0].x1, 4);        // x0 + 2
    EXPECT_DOUBLE_EQ(segments[0].bottom, 110);  // top + 10
    EXPECT_DOUBLE_EQ(segments[0].font_size, 10);
    EXPECT_DOUBLE_EQ(segments[0].source_font_size, 10);
    EXPECT_DOUBLE_EQ(segments[0].source_baseline, 0);
    EXPECT_EQ(segments[0].pdf_fontname, "");
    EXPECT_FALSE(segments[0].pdf_color.has_value());

    // Without a size the gap rules scale with the glyph's height: 20 pt tall gives a split gap of 7.
    const std::vector<PDFChar> tall = {{"a", 0, 5.0, 100, 120.0, std::nullopt, "F", BLACK},
                                       {"b", 11.5, 16.5, 100, 120.0, std::nullopt, "F", BLACK}};
    EXPECT_EQ(segment_texts(tall), (Texts{{"a b"}}));
}

TEST(PdfDominantValue, MostCommonFirstSeenWinsTiesEmptyGivesNothing) {
    EXPECT_EQ(dominant_value(std::vector<std::string>{"A", "B", "B", "A"}), "A");
    EXPECT_EQ(dominant_value(std::vector<std::string>{"B", "A", "A"}), "A");
    EXPECT_EQ(dominant_value(std::vector<PDFColor>{{0.0}, {1, 0, 0}, {1, 0, 0}}), (PDFColor{1, 0, 0}));
    EXPECT_EQ(dominant_value(std::vector<std::string>{}), std::nullopt);
}

TEST(PdfDateRepair, OnlyDoubledDatesAreHalved) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"1111..1111..22001111", "11.11.2011"},
        {"  1111..1111..22001111 ", "11.11.2011"},
        {"1111//0099//22002244", "11/09/2024"},
        {"1111..1111..22001111 –– 1122..1122..22001122", "11.11.2011 – 12.12.2012"},
        {"1111..1111", "1111..1111"},  // 11.11 is no date
        {"x1111..1111..22001111", "x1111..1111..22001111"},
        {"Д1111..1111..22001111", "Д1111..1111..22001111"},  // a letter of any script
        {"11..11..11", "11..11..11"},                        // five digits
        {"11111111", "11111111"},                            // no separators
        // Texts that already read as dates or are numbers of their own stay as they are.
        {"11.11.2011", "11.11.2011"},
        {"15.03.2005", "15.03.2005"},
        {"11.11.2011 - 12.12.2012", "11.11.2011 - 12.12.2012"},
        {"1.000.000", "1.000.000"},
        {"100-11-2012", "100-11-2012"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_numeric_date_artifact(c.text), c.expected) << c.text;
    }
}

}  // namespace
