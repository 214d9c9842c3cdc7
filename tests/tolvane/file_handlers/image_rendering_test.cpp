/*
 * Checks the helpers that draw translated text back onto an image. It covers how a line's
 * alignment is read from its block and then refined against the image width, how far a render box
 * may grow to the right, how a block translation is dealt over its lines, and how fonts are
 * resolved, loaded, fitted and swapped for other scripts. Lines and blocks come from the ocr_line
 * and ocr_block helpers, and in_block attaches block bounds to a line so the render helpers see
 * both. The font checks run in the ImageFontTest fixture, which holds a scoped data directory for
 * their duration.
 */
#include "tolvane/file_handlers/image_rendering.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/data_dir.h"
#include "support/ocr_layouts.h"
#include "tolvane/file_handlers/image_fonts.h"
#include "tolvane/utils.h"

namespace tolvane::file_handlers::detail {
namespace {

namespace fs = std::filesystem;
using tolvane::testing::ocr_block;
using tolvane::testing::ocr_line;

// Takes the line by value and returns the copy with the enclosing block's box set. The
// render-alignment and grow checks get the block only through these block_* fields, not through an
// OCRBlock.
OCRLine in_block(OCRLine line, double x0, double x1, double top, double bottom) {
    line.block_x0 = x0;
    line.block_x1 = x1;
    line.block_top = top;
    line.block_bottom = bottom;
    return line;
}

TEST(ImageRenderingTest, SourceAlignmentFollowsTheMargins) {
    // One block spans x 100 to 500, a width of 400, and each case puts a single line in it. In
    // {110, 490} the margins are even, but the line is only 20 of 400 narrower, 5 %, so it stays
    // left rather than centred.
    const OCRBlock block = ocr_block({ocr_line("a wide line of text", 100, 0, 500, 30)});
    struct Case {
        double x0, x1;
        const char* align;
    } cases[] = {
        {100, 500, "left"},    // fills the block
        {200, 400, "center"},  // even margins
        {150, 500, "right"},   // right margin 0 < 0.6 x 50
        {100, 300, "left"},
        {205, 500, "right"},
        {110, 490, "left"},  // narrower by less than 12 %
    };
    for (const Case& c : cases) {
        // Streaming the bounds into the failure message names the failing case.
        EXPECT_EQ(detect_source_alignment(ocr_line("x", c.x0, 40, c.x1, 70), block), c.align) << c.x0 << "-" << c.x1;
    }
}

TEST(ImageRenderingTest, RenderAlignmentCentresLinesAndBlocksInTheMiddleOfTheImage) {
    const double W = 1000;
    // The image is 1000 wide, so its middle is at 500, and the title spans 400 to 600 with its
    // centre exactly there.
    OCRLine title = in_block(ocr_line("the small house", 400, 10, 600, 50), 400, 600, 10, 50);
    EXPECT_EQ(refine_render_alignment(title, W), "center");
    title.x0 = 385;  // still within max(18, 6 % of 1000) = 60
    EXPECT_EQ(refine_render_alignment(title, W), "center");

    // This line's centre at 200 lies 300 pixels from the middle, far beyond the tolerance, so it
    // keeps its left alignment.
    OCRLine off_centre = in_block(ocr_line("the small house", 100, 10, 300, 50), 100, 300, 10, 50);
    EXPECT_EQ(refine_render_alignment(off_centre, W), "left");

    // The box is the same centred one, but a leading bullet keeps the line left-aligned.
    OCRLine bullet = title;
    bullet.text = "\u2022 the small house";
    EXPECT_EQ(refine_render_alignment(bullet, W), "left");

    // In line mode a centred line is treated as centred only when its block has a single line;
    // with three lines it stays left.
    OCRLine of_many = title;
    of_many.translation_mode = "line";
    of_many.block_line_count = 3;
    EXPECT_EQ(refine_render_alignment(of_many, W), "left");
    of_many.block_line_count = 1;
    EXPECT_EQ(refine_render_alignment(of_many, W), "center");

    // A right alignment already set on an off-centre line comes back unchanged.
    OCRLine right = off_centre;
    right.render_align = "right";
    EXPECT_EQ(refine_render_alignment(right, W), "right");

    // A left part of a centred block: the block decides.
    EXPECT_EQ(refine_render_alignment(in_block(ocr_line("the", 300, 10, 360, 50), 300, 700, 10, 90), W), "center");
}

TEST(ImageRenderingTest, GrowModeWidensToTheRightUpToTheNextBlock) {
    // The line covers x 100 to 180 inside a block from 100 to 300, so the block is 200 wide. The
    // expected boxes show RenderBox is written as x0, x1, top, bottom.
    const OCRLine line = in_block(ocr_line("short", 100, 100, 180, 130), 100, 300, 100, 160);
    const OCRBlock own = ocr_block({ocr_line("short", 100, 100, 300, 160)});
    // Fit mode returns the line's own box. The next check passes ' Grow ', so the mode name is
    // matched after trimming and without regard to case.
    EXPECT_EQ(expand_image_render_box(line, {own}, 1000, 800, "fit"), (RenderBox{100, 180, 100, 130}));
    // Nothing to the right: the block's edge plus min(18, max(6, 22 % of 200)).
    EXPECT_EQ(expand_image_render_box(line, {own}, 1000, 800, " Grow "), (RenderBox{100, 318, 100, 130}));
    // Never past the image.
    EXPECT_EQ(expand_image_render_box(line, {own}, 310, 800, "grow"), (RenderBox{100, 310, 100, 130}));
    // A block beside it on the right stops it 4 pixels short.
    const OCRBlock beside = ocr_block({ocr_line("next", 310, 90, 400, 140)});
    // The neighbour starts at 310 and overlaps the line's rows 100 to 130, so the right edge stops
    // at 310 - 4 = 306 instead of 318.
    EXPECT_EQ(expand_image_render_box(line, {own, beside}, 1000, 800, "grow"), (RenderBox{100, 306, 100, 130}));
    // Blocks above, below or to the left do not count.
    const OCRBlock below = ocr_block({ocr_line("below", 305, 140, 400, 170)});
    // The block below starts at 305, but its rows 140 to 170 miss the line's rows 100 to 130. The
    // left block ends at 90. Neither one cuts the 318 edge.
    const OCRBlock left = ocr_block({ocr_line("left", 0, 100, 90, 130)});
    EXPECT_EQ(expand_image_render_box(line, {own, below, left}, 1000, 800, "grow"), (RenderBox{100, 318, 100, 130}));
    // A block that leaves less room than the line has never shrinks it.
    const OCRLine wide = in_block(ocr_line("wide", 100, 100, 300, 130), 100, 300, 100, 160);
    const OCRBlock close = ocr_block({ocr_line("close", 302, 100, 400, 130)});
    // The neighbour at 302 would allow only 298, which is short of the line's own 300, so the box
    // keeps the line's width.
    EXPECT_EQ(expand_image_render_box(wide, {own, close}, 1000, 800, "grow"), (RenderBox{100, 300, 100, 130}));
}

class ImageFontTest : public ::testing::Test {
protected:
    // Held for the life of each font check, across every font load and every file copy or
    // overwrite it makes under managed_fonts_path().
    tolvane::testing::ScopedDataDir data_;
};

TEST_F(ImageFontTest, BlockTranslationsAreDealtOverTheLinesByWidth) {
    // Three lines, each 400 wide and 40 high. In block mode the block's single translation is
    // split over them, so the source line texts do not matter here.
    OCRBlock block = ocr_block({ocr_line("first line here", 0, 0, 400, 40), ocr_line("second", 0, 50, 400, 90),
                                ocr_line("third", 0, 100, 400, 140)});
    block.translation_mode = "block";
    block.translated_text = "one  two\nthree four five six seven eight nine ten eleven twelve thirteen";
    const std::vector<OCRLine> lines = prepare_block_render_lines("Roboto-Medium", block);
    ASSERT_EQ(lines.size(), 3U);
    // Joined back, the words come out in order, with the double space and the newline collapsed to
    // single spaces.
    const std::string all = lines[0].text + " " + lines[1].text + " " + lines[2].text;
    EXPECT_EQ(all, "one two three four five six seven eight nine ten eleven twelve thirteen");
    // The first line is filled greedily: at the line's 40-pixel size, one more word would push it
    // past the 400-pixel width.
    EXPECT_GT(measure_text(lines[0].text + " x", load_font("Roboto-Medium", 40)).width, 400);
    EXPECT_FALSE(lines[1].text.empty());
    EXPECT_EQ(lines[2].block_line_count, 3);
    EXPECT_EQ(lines[2].translation_mode, "block");

    // Fewer words than lines: the last lines get nothing.
    block.translated_text = "one";
    // The result keeps one entry per source line, which is why few[1] and few[2] can be indexed.
    const std::vector<OCRLine> few = prepare_block_render_lines("Roboto-Medium", block);
    EXPECT_EQ(few[0].text, "one");
    EXPECT_EQ(few[1].text, "");
    EXPECT_EQ(few[2].text, "");

    // Line mode keeps each line's own translation, left-aligned, in the block's box.
    block.translation_mode = "line";
    // In line mode this edited text stands for that line's own translation.
    block.lines[1].text = "ZWEI";
    const std::vector<OCRLine> by_line = prepare_block_render_lines("Roboto-Medium", block);
    EXPECT_EQ(by_line[1].text, "ZWEI");
    EXPECT_EQ(by_line[1].render_align, "left");
    // block_bottom is 140, the bottom of the third line, so every line carries the whole block's
    // box.
    EXPECT_EQ(by_line[1].block_bottom, 140);
    // A block whose only line is blank produces no render lines at all.
    EXPECT_TRUE(prepare_block_render_lines("Roboto-Medium", ocr_block({ocr_line(" ", 0, 0, 5, 5)})).empty());
}

TEST_F(ImageFontTest, AWordTooWideForTheBoxIsStillTaken) {
    const platform::imaging::Font font = load_font("Roboto-Medium", 30);
    // A width of 20 holds no word at size 30, yet the count is 1, not 0. With 1000 pixels all
    // three words fit.
    EXPECT_EQ(max_word_count_for_line(font, {"extraordinarily", "long"}, 20), 1);
    EXPECT_EQ(max_word_count_for_line(font, {"a", "b", "c"}, 1000), 3);
}

TEST_F(ImageFontTest, FontNamesResolveByStemThenByPartThenByFamily) {
    const fs::path fonts(managed_fonts_path());
    // The copy gives a font whose stem, Zeta-Bold, matches 'zeta' only by a part of its name, not
    // as a whole stem.
    fs::copy_file(fonts / "OpenSans-Medium.ttf", fonts / "Zeta-Bold.ttf");
    const auto stem_of = [](const std::string& name) {
        const auto path = font_path_for_name(name);
        return path ? fs::path(*path).stem().string() : std::string("none");
    };
    // Stem lookup ignores case. An unknown family such as Helvetica and an empty name both fall
    // back to Roboto-Medium.
    EXPECT_EQ(stem_of("montserrat-medium"), "Montserrat-Medium");
    EXPECT_EQ(stem_of("zeta"), "Zeta-Bold");
    EXPECT_EQ(stem_of("Helvetica"), "Roboto-Medium");
    EXPECT_EQ(stem_of(""), "Roboto-Medium");

    BatchSettings settings;
    // Default BatchSettings give InterVariable, and a name that is set is trimmed before use.
    EXPECT_EQ(resolve_image_output_font_name(settings), "InterVariable");
    settings.output_font_name = " Zeta ";
    EXPECT_EQ(resolve_image_output_font_name(settings), "Zeta");

    // A font file that cannot be loaded falls back along the usual families.
    tolvane::testing::write_file(fonts / "Roboto-Medium.ttf", "broken");
    // Overwriting Roboto-Medium.ttf with plain text makes it unloadable, so load_font lands on
    // NotoSans-Medium instead.
    EXPECT_EQ(fs::path(load_font("Roboto-Medium", 12).path()).stem(), "NotoSans-Medium");
}

TEST_F(ImageFontTest, FittingShrinksUntilTheTextFitsAndNeverWraps) {
    // A short box still starts at size 10.
    const FittedText tiny = fit_image_font_mode("hello world", "Roboto-Medium", 10, 10, "fit");
    EXPECT_LE(tiny.font.size(), 10);
    // The text comes back unbroken even though it cannot fit in 10 pixels, and no letter spacing
    // is added.
    EXPECT_EQ(tiny.text, "hello world");
    EXPECT_EQ(tiny.spacing, 0);
    // Nothing fits into 10 x 10 at any size: size 1.
    EXPECT_EQ(fit_image_font_mode("a much longer text than the box", "Roboto-Medium", 10, 10, "").font.size(), 1);

    // Fit mode keeps the text inside the box less a margin, 388 by 92 here.
    const FittedText fit = fit_image_font_mode("hello", "Roboto-Medium", 400, 100, "fit");
    EXPECT_LE(fit.width, 400 - 12);
    EXPECT_LE(fit.height, 100 - 8);
    EXPECT_LE(fit.font.size(), 73);  // trunc(92) x 0.8
    // Grow mode allows a larger size than fit for the same word, and its height is bounded only by
    // the full 100-pixel box.
    const FittedText grown = fit_image_font_mode("hello", "Roboto-Medium", 400, 100, "grow");
    EXPECT_GT(grown.font.size(), fit.font.size());
    EXPECT_LE(grown.height, 100);
    // A wide text in a tall box is limited by the width.
    const FittedText wide = fit_image_font_mode("hello world and more words", "Roboto-Medium", 200, 200, "fit");
    // The width lands between 150 and 194, close to the 200-pixel box, so the width and not the
    // height sets the size.
    EXPECT_LE(wide.width, 194);
    EXPECT_GT(wide.width, 150);
}

TEST_F(ImageFontTest, ATextInAnotherScriptTakesAFontThatDrawsIt) {
    const std::string latin = "hello";
    // font_for_text returns a callable that takes a size. Latin text stays with the named font.
    EXPECT_EQ(fs::path(font_for_text("Roboto-Medium", latin)(12).path()).stem(), "Roboto-Medium");
    for (const std::string text : {"مرحبا", "你好世界", "नमस्ते"}) {
        const platform::imaging::Font font = font_for_text("Roboto-Medium", text)(12);
        // Coverage is checked on the font actually returned, so which branch runs depends on the
        // fonts the system provides for each of the three non-Latin scripts.
        if (!platform::imaging::Font::truetype(font.path(), 12).covers(text)) {
            // Only when the system has no font for the script does the named one stay.
            EXPECT_EQ(fs::path(font.path()).stem(), "Roboto-Medium") << text;
            continue;
        }
        EXPECT_NE(fs::path(font.path()).stem(), "Roboto-Medium") << text;
    }
}

}  // namespace
}  // namespace tolvane::file_handlers::detail
