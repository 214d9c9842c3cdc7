/*
 * Checks how OCR lines are grouped into blocks, how blocks of one column are merged, and how a
 * block is classified. group_lines_into_blocks sorts lines top to bottom and joins each one to the
 * most recent block by a regular or a continuation test. merge_column_blocks joins vertically
 * close blocks whose edges match. should_translate_block_by_line chooses between per-line and
 * whole-block translation, alongside is_list_like_line and is_bullet_like_line. Lines are built
 * with ocr_line as text, x0, top, x1, bottom and an optional alignment.
 */
#include "tolvane/file_handlers/ocr_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ocr_layouts.h"

namespace detail = tolvane::file_handlers::detail;
using tolvane::file_handlers::group_lines_into_blocks;
using tolvane::file_handlers::is_bullet_like_line;
using tolvane::file_handlers::merge_column_blocks;
using tolvane::file_handlers::OCRBlock;
using tolvane::file_handlers::OCRLine;
using tolvane::file_handlers::should_translate_block_by_line;
using tolvane::testing::ocr_block;
using tolvane::testing::ocr_line;

namespace {

// Reduces blocks to their line texts so groupings compare as nested string lists.
std::vector<std::vector<std::string>> texts_of(const std::vector<OCRBlock>& blocks) {
    std::vector<std::vector<std::string>> out;
    for (const OCRBlock& block : blocks) {
        out.emplace_back();
        for (const OCRLine& l : block.lines) out.back().push_back(l.text);
    }
    return out;
}

using Groups = std::vector<std::vector<std::string>>;

// Line heights are 30 pixels, so the regular gap limit is 27 and the continuation limit 27 too;
// with 10-pixel lines they are 10 and 14.
TEST(OcrBlocks, LinesJoinTheMostRecentBlockByTheRegularOrTheContinuationTest) {
    // A gap is the next top minus the previous bottom: 158 - 130 = 28 exceeds 27, while 135 - 130
    // = 5 joins. The 'narrower' case fails both tests: its width of 247 is not below 0.82 x 300 =
    // 246, and its right edge is 53 short of 400, beyond 34. In the small-line case, 'on' joins
    // across a gap of 13 as a narrow continuation. 'Apart' is as wide as the block, so only the
    // regular limit of 10 applies to its gap of 14.
    struct Case {
        const char* name;
        std::vector<OCRLine> lines;
        Groups groups;
    } cases[] = {
        {"stacked lines with matching edges",
         {ocr_line("One line of text", 100, 100, 400, 130), ocr_line("and the next one", 100, 140, 400, 170)},
         {{"One line of text", "and the next one"}}},
        {"a gap beyond 0.9 x the line height",
         {ocr_line("First", 100, 100, 400, 130), ocr_line("Second", 100, 158, 400, 188)},
         {{"First"}, {"Second"}}},
        {"overlapping lines still join when their edges agree",
         {ocr_line("Upper", 100, 100, 400, 130), ocr_line("Lower", 110, 120, 420, 150)},
         {{"Upper", "Lower"}}},
        {"left shift 26 and right shift 34 are the regular limits",
         {ocr_line("Upper", 100, 100, 400, 130), ocr_line("Lower", 126, 135, 434, 165)},
         {{"Upper", "Lower"}}},
        {"a left shift beyond 26 opens a block",
         {ocr_line("Upper", 100, 100, 400, 130), ocr_line("Lower", 127, 135, 400, 165)},
         {{"Upper"}, {"Lower"}}},
        {"a short line after a finished sentence joins only by the regular test",
         {ocr_line("The sentence ends here.", 100, 100, 400, 130), ocr_line("New", 100, 135, 200, 165)},
         {{"The sentence ends here."}, {"New"}}},
        {"a short line continues a sentence without final punctuation",
         {ocr_line("The sentence goes on", 100, 100, 400, 130), ocr_line("here", 100, 135, 200, 165)},
         {{"The sentence goes on", "here"}}},
        {"a continuation is narrower than 0.82 x the block",
         {ocr_line("The sentence goes on", 100, 100, 400, 130), ocr_line("and on", 100, 135, 347, 165)},
         {{"The sentence goes on"}, {"and on"}}},
        {"a continuation gap may reach 14 for small lines, the regular one only 10",
         {ocr_line("small text goes", 100, 100, 300, 110), ocr_line("on", 100, 123, 150, 133),
          ocr_line("Apart", 100, 147, 300, 157)},
         {{"small text goes", "on"}, {"Apart"}}},
        {"a line of another alignment opens a block",
         {ocr_line("Upper", 100, 100, 400, 130), ocr_line("Lower", 100, 135, 400, 165, "right")},
         {{"Upper"}, {"Lower"}}},
        {"two columns at the same heights give a block per line",
         {ocr_line("Left one", 100, 100, 300, 130), ocr_line("Right one", 500, 100, 700, 130),
          ocr_line("Left two", 100, 135, 300, 165), ocr_line("Right two", 500, 135, 700, 165)},
         {{"Left one"}, {"Right one"}, {"Left two"}, {"Right two"}}},
        {"lines are taken top to bottom whatever their order",
         {ocr_line("Below", 100, 135, 400, 165), ocr_line("Above", 100, 100, 400, 130)},
         {{"Above", "Below"}}},
    };
    // With two columns, each line's most recent block always belongs to the other column, whose
    // edges do not match, so every line opens its own block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts_of(group_lines_into_blocks(c.lines)), c.groups);
    }
}

TEST(OcrBlocks, ABlockHoldsTheUnionOfItsLinesAndTheirPolygons) {
    // Only the first line carries a polygon, so the block has one. Its box is the union of both
    // lines, 96 to 402 across and 100 to 166 down.
    OCRLine first = ocr_line("First line", 100, 100, 380, 130);
    first.polygon = {{100, 100}, {380, 100}, {380, 130}, {100, 130}};
    const OCRLine second = ocr_line("second line", 96, 134, 402, 166);
    const std::vector<OCRBlock> blocks = group_lines_into_blocks({first, second});
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].x0, 96);
    EXPECT_EQ(blocks[0].top, 100);
    EXPECT_EQ(blocks[0].x1, 402);
    EXPECT_EQ(blocks[0].bottom, 166);
    EXPECT_EQ(blocks[0].align, "left");
    ASSERT_EQ(blocks[0].polygons.size(), 1u);
    EXPECT_EQ(blocks[0].polygons[0], first.polygon);
    // An empty line list gives an empty block list.
    EXPECT_TRUE(group_lines_into_blocks({}).empty());
}

TEST(OcrBlocks, BlocksOfOneColumnMergeAcrossGapsUpTo42Pixels) {
    // The heading ends at 130, and each case's gap is the next line's top minus 130: 172 gives 42,
    // and 126 gives -4, an overlap of 4.
    const OCRLine heading = ocr_line("Heading", 100, 100, 400, 130);
    struct Case {
        const char* name;
        OCRLine next;
        bool merges;
    } cases[] = {
        {"gap 42, left edges 10 apart", ocr_line("Next", 110, 172, 380, 200), true},
        {"gap 43", ocr_line("Next", 100, 173, 400, 200), false},
        {"gap -4", ocr_line("Next", 100, 126, 400, 150), true},
        {"gap -5", ocr_line("Next", 100, 125, 400, 150), false},
        {"right edges align only", ocr_line("Next", 160, 150, 405, 180), true},
        {"neither edge within max(10, 12 % of the narrower width)", ocr_line("Next", 150, 150, 350, 180),
         false},
        {"widths too different", ocr_line("Next", 100, 150, 700, 180), false},
        {"another alignment", ocr_line("Next", 100, 150, 400, 180, "right"), false},
    };
    // In 'right edges align only' the narrower width is 245, 12 % of which is 29.4, and the right
    // edges differ by 5. In the 'neither' case, 12 % of 200 is 24, against differences of 50 at
    // both edges.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The blocks are passed in reverse order, yet the heading comes first in the result
        // whether or not they merge.
        const std::vector<OCRBlock> merged = merge_column_blocks({ocr_block({c.next}), ocr_block({heading})});
        ASSERT_EQ(merged.size(), c.merges ? 1u : 2u);
        EXPECT_EQ(merged[0].lines[0].text, "Heading");
        if (!c.merges) continue;
        EXPECT_EQ(merged[0].lines.back().text, "Next");
        EXPECT_EQ(merged[0].bottom, c.next.bottom);
        EXPECT_EQ(merged[0].x0, std::min(heading.x0, c.next.x0));
        EXPECT_EQ(merged[0].x1, std::max(heading.x1, c.next.x1));
    }
}

TEST(OcrBlocks, AMergedBlockAbsorbsTheNextOneAndColumnsSideBySideStayApart) {
    // Each merge leaves a block that can take the next one too, so three blocks 30 pixels apart
    // end up as one.
    const std::vector<OCRBlock> chain = merge_column_blocks({
        ocr_block({ocr_line("One", 100, 100, 400, 130)}),
        ocr_block({ocr_line("Two", 100, 160, 400, 190)}),
        ocr_block({ocr_line("Three", 100, 220, 400, 250)}),
    });
    EXPECT_EQ(texts_of(chain), (Groups{{"One", "Two", "Three"}}));

    const std::vector<OCRBlock> columns = merge_column_blocks(group_lines_into_blocks({
        ocr_line("Left one", 100, 100, 300, 130),
        ocr_line("Right one", 500, 100, 700, 130),
        ocr_line("Left two", 100, 135, 300, 165),
        ocr_line("Right two", 500, 135, 700, 165),
    }));
    // The four one-line column blocks from grouping are all still separate after merging.
    EXPECT_EQ(columns.size(), 4u);
}

TEST(OcrBlocks, ListAndBulletTests) {
    // A line is list-like if it has a bullet mark, ends in a colon after trimming, or has at most
    // four words. Bullet-like accepts only the mark or the colon, so short labels are list-like
    // but not bullet-like.
    struct Case {
        const char* text;
        bool list_like;
        bool bullet_like;
    } cases[] = {
        {"", false, false},
        {"   ", false, false},
        {"Opening hours:", true, true},
        {"An item that has many words in it", false, false},
        {"\u2022 Fresh bread every single morning", true, true},
        {"- Fresh bread every single morning", true, true},
        {"* starred", true, true},
        {"+ plus", true, true},
        {"\u00B7 middle dot", true, true},
        {"Three word label", true, false},
        {"Four words make it", true, false},
        {"Five words are too many", false, false},
        {"  A heading with a colon at the end :  ", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::is_list_like_line(c.text), c.list_like);
        EXPECT_EQ(is_bullet_like_line(c.text), c.bullet_like);
    }
}

TEST(OcrBlocks, OnlyAlignedLinesOfMoreThanFiveWordsOnAverageReadAsAParagraph) {
    // A block reads as a paragraph only with at least two lines averaging more than five words,
    // none of them list-like, and left edges that differ by 17 or less. (8 + 5) / 2 = 6.5 reads as
    // a paragraph, while a mean of exactly 5 does not. A four-word line forces line mode despite a
    // mean of 6.5, and so does a left-edge difference of 18.
    const std::string six = "one two three four five six";
    const std::string five = "one two three four five";
    struct Case {
        const char* name;
        std::vector<OCRLine> lines;
        bool by_line;
    } cases[] = {
        {"no line", {}, true},
        {"one line", {ocr_line(six, 100, 100, 400, 130)}, true},
        {"blank texts", {ocr_line(" ", 100, 100, 400, 130), ocr_line("", 100, 135, 400, 165)}, true},
        {"two aligned lines of six words",
         {ocr_line(six, 100, 100, 400, 130), ocr_line(six, 100, 135, 400, 165)},
         false},
        {"a mean of exactly five",
         {ocr_line(five, 100, 100, 400, 130), ocr_line(five, 100, 135, 400, 165)},
         true},
        {"a mean above five with a short line",
         {ocr_line(six + " seven eight", 100, 100, 400, 130), ocr_line(five, 100, 135, 400, 165)},
         false},
        {"a line of four words is list-like",
         {ocr_line(six + " seven eight nine", 100, 100, 400, 130),
          ocr_line("one two three four", 100, 135, 400, 165)},
         true},
        {"a heading ending with a colon",
         {ocr_line(six + ":", 100, 100, 400, 130), ocr_line(six, 100, 135, 400, 165)},
         true},
        {"a bulleted line",
         {ocr_line(six, 100, 100, 400, 130), ocr_line("- " + six, 100, 135, 400, 165)},
         true},
        {"an indent of 18", {ocr_line(six, 100, 100, 400, 130), ocr_line(six, 118, 135, 400, 165)}, true},
        {"an indent of 17", {ocr_line(six, 100, 100, 400, 130), ocr_line(six, 83, 135, 400, 165)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(should_translate_block_by_line(c.lines), c.by_line);
    }
}

}  // namespace
