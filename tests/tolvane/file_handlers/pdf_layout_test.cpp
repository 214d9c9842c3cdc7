/*
 * Tests the layout helpers that turn a page's text segments into blocks, compare boxes, merge
 * repeated lines and choose the area a translated line may be drawn in. The segments are built by
 * hand with exact coordinates, so each case pins one threshold by placing one value just inside
 * and one just outside it. group_lines_into_blocks sorts its input and compares each line with the
 * previous line of the most recently opened block. flatten_blocks then copies each block's box
 * onto its lines. get_max_horiz_bounds and line_render_bounds read those block boxes, together
 * with the page's other blocks, to decide how far a line may extend to the right.
 */
#include "tolvane/file_handlers/pdf_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane::file_handlers;
using namespace tolvane::file_handlers::detail;

namespace {

// Prefixed to body lines so that they count as long; the "both short" case shows that two short
// lines of different sizes stay apart where two long lines would join.
const std::string LONG_TEXT = "A sentence that is long enough to read as body text of a page";

// The source fields mirror the drawn ones: source_x0 is x0, source_font_size is size and the
// baseline is the bottom edge, so tests that read source values get the drawn box unless they
// overwrite it.
PDFSegment line(const std::string& text, double x0, double x1, double top, double bottom, double size = 10) {
    PDFSegment segment;
    segment.text = text;
    segment.x0 = x0;
    segment.source_x0 = x0;
    segment.x1 = x1;
    segment.top = top;
    segment.bottom = bottom;
    segment.font_size = size;
    segment.source_font_size = size;
    segment.source_baseline = bottom;
    return segment;
}

// Only the box matters here; the line list is empty because these blocks only serve as neighbours
// in the bounds tests.
PDFBlock block(double x0, double x1, double top, double bottom) {
    return {x0, x1, top, bottom, {}};
}

// Reduces the blocks to the text of their lines, so the expectations check grouping and order and
// nothing else.
std::vector<std::vector<std::string>> block_texts(const std::vector<PDFBlock>& blocks) {
    std::vector<std::vector<std::string>> result;
    for (const PDFBlock& b : blocks) {
        result.emplace_back();
        for (const PDFSegment& l : b.lines) result.back().push_back(l.text);
    }
    return result;
}

TEST(PdfBlocks, LinesJoinWhenCloseAlignedAndAlikeInSize) {
    struct Case {
        const char* name;
        std::vector<PDFSegment> lines;
        std::vector<std::vector<std::string>> expected;
    };
    // The thresholds are traced on previous-line values: in "gap of 8" b starts at 118, 8 below
    // a's bottom of 110, and joins; c starts at 136.5, 8.5 below b's 128, and splits. In "left
    // shift" b moves 22 from a's 100, while c moves 23 from b's 122. The mixed-size case joins 10,
    // 12.5 and 15.5 pt because each step is small.
    const Case cases[] = {
        {"one row, second segment 30 pt right",
         {line("Name", 100, 130, 100, 110), line("Value", 160, 200, 100, 110)},
         {{"Name"}, {"Value"}}},
        {"12 pt apart, aligned",
         {line("a " + LONG_TEXT, 100, 400, 100, 110), line("b " + LONG_TEXT, 100, 400, 112, 122)},
         {{"a " + LONG_TEXT, "b " + LONG_TEXT}}},
        {"gap of 8 joins, of 8.5 not",
         {line("a " + LONG_TEXT, 100, 400, 100, 110), line("b " + LONG_TEXT, 100, 400, 118, 128),
          line("c " + LONG_TEXT, 100, 400, 136.5, 146.5)},
         {{"a " + LONG_TEXT, "b " + LONG_TEXT}, {"c " + LONG_TEXT}}},
        {"left shift 22 joins, 23 not",
         {line("a " + LONG_TEXT, 100, 400, 100, 110), line("b " + LONG_TEXT, 122, 400, 112, 122),
          line("c " + LONG_TEXT, 145, 400, 124, 134)},
         {{"a " + LONG_TEXT, "b " + LONG_TEXT}, {"c " + LONG_TEXT}}},
        {"right shift 35 splits",
         {line("a " + LONG_TEXT, 100, 400, 100, 110), line("b " + LONG_TEXT, 100, 365, 112, 122)},
         {{"a " + LONG_TEXT}, {"b " + LONG_TEXT}}},
        {"14 pt heading over 10 pt body",
         {line("H " + LONG_TEXT, 100, 400, 80, 96, 14), line("b " + LONG_TEXT, 100, 400, 100, 110)},
         {{"H " + LONG_TEXT}, {"b " + LONG_TEXT}}},
        {"11.5 pt over 10 pt body",
         {line("H " + LONG_TEXT, 100, 400, 86, 98, 11.5), line("b " + LONG_TEXT, 100, 400, 100, 110)},
         {{"H " + LONG_TEXT, "b " + LONG_TEXT}}},
        {"11.5 pt over 10 pt, both short",
         {line("Total", 100, 130, 86, 98, 11.5), line("1,234.00 EUR", 100, 150, 100, 110)},
         {{"Total"}, {"1,234.00 EUR"}}},
        {"the previous line decides, not the block's first",
         {line("a " + LONG_TEXT, 100, 400, 100, 110, 10), line("b " + LONG_TEXT, 100, 400, 112, 122, 12.5),
          line("c " + LONG_TEXT, 100, 400, 124, 134, 15.5)},
         {{"a " + LONG_TEXT, "b " + LONG_TEXT, "c " + LONG_TEXT}}},
        {"only the block opened last is compared",
         {line("a " + LONG_TEXT, 100, 400, 100, 110), line("Side", 500, 540, 100, 110),
          line("b " + LONG_TEXT, 100, 400, 112, 122)},
         {{"a " + LONG_TEXT}, {"Side"}, {"b " + LONG_TEXT}}},
        {"input order does not matter",
         {line("b " + LONG_TEXT, 100, 400, 112, 122), line("a " + LONG_TEXT, 100, 400, 100, 110)},
         {{"a " + LONG_TEXT, "b " + LONG_TEXT}}},
    };
    // The case name is streamed into the failure message so a failing row can be identified.
    for (const Case& c : cases) {
        EXPECT_EQ(block_texts(group_lines_into_blocks(c.lines)), c.expected) << c.name;
    }
}

// The first block's box is the union of its two lines: x0 is min(100, 90) = 90, x1 is max(400,
// 410) = 410, and it runs from the first top (100) to the last bottom (122). "Side", at 500, opens
// a second block.
TEST(PdfBlocks, TheBlockBoxIsTheUnionAndFlatteningCarriesIt) {
    const std::vector<PDFBlock> blocks = group_lines_into_blocks({
        line("a " + LONG_TEXT, 100, 400, 100, 110),
        line("b " + LONG_TEXT, 90, 410, 112, 122),
        line("Side", 500, 540, 124, 134),
    });
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_DOUBLE_EQ(blocks[0].x0, 90);
    EXPECT_DOUBLE_EQ(blocks[0].x1, 410);
    EXPECT_DOUBLE_EQ(blocks[0].top, 100);
    EXPECT_DOUBLE_EQ(blocks[0].bottom, 122);

    // Flattening keeps the lines in block order and adds the block's box to each line as optional
    // fields, which is why the test reads them with value().
    const std::vector<PDFSegment> flat = flatten_blocks(blocks);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[1].text, "b " + LONG_TEXT);
    EXPECT_EQ(flat[2].text, "Side");
    EXPECT_DOUBLE_EQ(flat[0].block_x0.value(), 90);
    EXPECT_DOUBLE_EQ(flat[0].block_x1.value(), 410);
    EXPECT_DOUBLE_EQ(flat[0].block_bottom.value(), 122);
    EXPECT_DOUBLE_EQ(flat[2].block_x0.value(), 500);
    EXPECT_DOUBLE_EQ(flat[2].block_top.value(), 124);
    EXPECT_DOUBLE_EQ(flat[0].x0, 100);  // the line keeps its own box
}

TEST(PdfBlocks, OverlapRatioIsTheSharedAreaOverTheSmallerBox) {
    struct Case {
        PDFBox a;
        PDFBox b;
        double ratio;
    };
    // The ratio divides the intersection by the smaller area. In the second row the shared strip
    // is 5 × 10 = 50 over 100, giving 0.5. In the last row the shared area of 0.25 is divided by
    // an area raised to 1, giving 0.25.
    const Case cases[] = {
        {{0, 10, 0, 10}, {0, 10, 0, 10}, 1.0},
        {{0, 10, 0, 10}, {5, 15, 0, 10}, 0.5},
        {{0, 100, 0, 10}, {0, 10, 0, 10}, 1.0},  // the smaller box lies wholly inside
        {{0, 10, 0, 10}, {10, 20, 0, 10}, 0.0},  // touching edges
        {{0, 10, 0, 10}, {0, 10, 12, 20}, 0.0},
        {{0, 0.5, 0, 0.5}, {0, 0.5, 0, 0.5}, 0.25},  // areas count as at least 1 pt²
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(line_overlap_ratio(c.a, c.b), c.ratio);
    }
}

// The two copies differ only in padding, position and size. " Total " matches "Total" once it is
// trimmed.
TEST(PdfPageLines, SameTextInNearlyTheSamePlaceBecomesOneLine) {
    PDFSegment first = line("Total", 100, 160, 100, 110, 10);
    first.source_x0 = 100;
    PDFSegment copy = line(" Total ", 95, 170, 101, 112, 11);
    copy.source_x0 = 95;
    // The segments are passed in reverse so the merge has to sort them; the surviving text and
    // source fields then come from first, which has the lower top.
    const std::vector<PDFSegment> merged = merge_overlapping_lines({copy, first});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].text, "Total");  // the first by (top, x0) is kept
    // The merged box is the union of the two boxes (x from 95 to 170, y from 100 to 112), and the
    // font size is the larger one, 11.
    EXPECT_DOUBLE_EQ(merged[0].x0, 95);
    EXPECT_DOUBLE_EQ(merged[0].x1, 170);
    EXPECT_DOUBLE_EQ(merged[0].top, 100);
    EXPECT_DOUBLE_EQ(merged[0].bottom, 112);
    EXPECT_DOUBLE_EQ(merged[0].font_size, 11);
    EXPECT_DOUBLE_EQ(merged[0].source_x0, 100);
    EXPECT_DOUBLE_EQ(merged[0].source_baseline, 110);

    struct Case {
        const char* name;
        PDFSegment second;
    };
    // Each row breaks one condition. "overlap of 10 only" shares x from 150 to 160. In the last
    // row the boxes share x from 130 to 160, which is 30 of the narrower width of 60, or 0.5.
    const Case kept_apart[] = {
        {"other text", line("Totals", 100, 160, 101, 111)},
        {"tops 3 apart", line("Total", 100, 160, 103, 113)},
        {"overlap of 10 only", line("Total", 150, 210, 100, 110)},
        {"overlap under 0.6 of the narrower", line("Total", 130, 330, 100, 110)},
    };
    for (const Case& c : kept_apart) {
        EXPECT_EQ(merge_overlapping_lines({first, c.second}).size(), 2u) << c.name;
    }
}

TEST(PdfPageLines, NormalisationDropsRepeatsTheMergeMissed) {
    // Another line sorts between the two copies, so the merge compares the copy with it.
    const PDFSegment a = line("Total", 100, 160, 100, 110);
    // Its top of 100.5 sorts it between a (100) and copy (101), so the pairwise merge never sees
    // the two copies side by side.
    const PDFSegment between = line("Other", 300, 340, 100.5, 110.5);
    const PDFSegment copy = line("Total", 104, 160, 101, 111);
    // Its overlap with a is 60 wide and 6 high, from 104 to 110, over an area of 600. That ratio
    // of 0.6 is not enough for normalisation to drop it.
    const PDFSegment shifted = line("Total", 100, 160, 104, 114);  // overlaps 0.6 of its box

    const std::vector<PDFSegment> normalized = normalize_page_lines({copy, between, a});
    ASSERT_EQ(normalized.size(), 2u);
    EXPECT_EQ(normalized[0].x0, 100);
    EXPECT_EQ(normalized[1].text, "Other");

    EXPECT_EQ(normalize_page_lines({a, between, shifted}).size(), 3u);
    EXPECT_TRUE(normalize_page_lines({}).empty());
}

TEST(PdfRenderBounds, GrowWidensToTheRightWithinPageAndNeighbours) {
    const PDFBox box{100, 200, 100, 140};
    struct Case {
        const char* name;
        PDFBox block;
        std::vector<PDFBlock> page_blocks;
        double page_width;
        double right;
    };
    // The box is 100 wide and, alone on the page, grows from 200 to 224. A neighbour stops the
    // growth 4 short of itself (210 gives 206, 215 gives 211), but never below the box's own right
    // edge (202 gives 200). Neighbours are ignored if they lie to the left, overlap the box, are
    // the box itself, or only touch its band by 0.5. The page width caps the growth, but a box
    // already past the edge keeps its 600.
    const Case cases[] = {
        {"alone", box, {}, 595, 224},
        {"neighbour at 210", box, {block(210, 300, 110, 150)}, 595, 206},
        {"neighbour at 202", box, {block(202, 300, 110, 150)}, 595, 200},
        {"neighbour at 200", box, {block(200, 300, 100, 140)}, 595, 200},
        {"neighbour below the band", box, {block(210, 300, 139.5, 160)}, 595, 224},
        {"neighbour to the left", box, {block(0, 100, 100, 140)}, 595, 224},
        {"overlapping neighbour", box, {block(150, 300, 100, 140)}, 595, 224},
        {"own block among the page's", box, {block(100, 200, 100, 140)}, 595, 224},
        {"nearest of two", box, {block(260, 300, 100, 140), block(215, 250, 100, 140)}, 595, 211},
        {"narrow block grows by 6", {100, 110, 100, 140}, {}, 595, 116},
        {"page edge", {500, 590, 100, 140}, {}, 595, 595},
        {"already past the page edge", {500, 600, 100, 140}, {}, 595, 600},
    };
    for (const Case& c : cases) {
        // The left bound is expected to stay at the block's own x0 in every case.
        const auto [left, right] = get_max_horiz_bounds(c.block, c.page_blocks, c.page_width);
        EXPECT_DOUBLE_EQ(left, c.block.x0) << c.name;
        EXPECT_DOUBLE_EQ(right, c.right) << c.name;
    }
}

TEST(PdfRenderBounds, FitKeepsTheLineBoxAndGrowMovesOnlyTheRightEdge) {
    PDFSegment l = line("Total", 120, 180, 105, 115);
    const std::vector<PDFBlock> page_blocks = {block(100, 200, 100, 140), block(210, 300, 100, 140)};
    l.block_x0 = 100;
    l.block_x1 = 200;
    l.block_top = 100;
    l.block_bottom = 140;

    // Any mode other than "grow", including the empty string, returns the line's own box
    // unchanged.
    for (const std::string mode : {"fit", "", "other"}) {
        const PDFBox fit = line_render_bounds(l, page_blocks, 595, 842, mode);
        EXPECT_DOUBLE_EQ(fit.x0, 120) << mode;
        EXPECT_DOUBLE_EQ(fit.x1, 180) << mode;
        EXPECT_DOUBLE_EQ(fit.top, 105) << mode;
        EXPECT_DOUBLE_EQ(fit.bottom, 115) << mode;
    }
    // Growth starts from the line's block box, 100 to 200, so the right edge stops at 206, 4 short
    // of the neighbour at 210. The other three edges remain the line's own.
    const PDFBox grown = line_render_bounds(l, page_blocks, 595, 842, "grow");
    EXPECT_DOUBLE_EQ(grown.x0, 120);
    EXPECT_DOUBLE_EQ(grown.x1, 206);
    EXPECT_DOUBLE_EQ(grown.top, 105);
    EXPECT_DOUBLE_EQ(grown.bottom, 115);

    // Without its block box a line grows from its own box, and never shrinks below its right edge.
    PDFSegment loose = line("Wide", 100, 250, 105, 115);
    EXPECT_DOUBLE_EQ(line_render_bounds(loose, {}, 595, 842, "grow").x1, 274);
    // A block box narrower than the line does not pull the right edge back: the result stays at
    // the line's own 250.
    loose.block_x0 = 100;
    loose.block_x1 = 150;
    EXPECT_DOUBLE_EQ(line_render_bounds(loose, {}, 595, 842, "grow").x1, 250);
}

}  // namespace
