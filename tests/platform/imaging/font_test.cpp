/*
 * Tests how Font measures text with text_bbox and how draw_text renders it. The central check
 * draws text at a fractional origin on white and compares the box of the drawn ink with the
 * measured box, within 1.5 pixels. Other tests cover how boxes grow with lines, spacing, strokes
 * and size, alignment, the built-in font, drawing over transparency, and shaping and bidirectional
 * order. The last two tests find a system font with text::find_font_file_covering and skip
 * themselves when none covers the script.
 */
#include "platform/imaging/font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/text/font_coverage.h"
#include "support/data_dir.h"

namespace tolvane::platform::imaging {
namespace {

namespace fs = std::filesystem;

std::string shipped_font(const std::string& stem) {
    // TOLVANE_SOURCE_ROOT_FOR_TESTS is a build-time macro, so the fonts are read from the source
    // tree and are not installed copies.
    return (fs::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "assets" / "fonts" / (stem + ".ttf")).string();
}

// The box of the pixels that differ from white; all zero for none.
Box ink_of(const Image& image) {
    // The box starts inverted, with left and upper at the far edges and right and lower at 0, so
    // the first ink pixel replaces all four sides. For example, a single dark pixel at (3, 4)
    // gives {3, 4, 4, 5}, with right and lower exclusive.
    Box box{image.width(), image.height(), 0, 0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only channel 0 is tested, and values above 250 count as white, so faint antialiased
            // edges are left out of the ink.
            if (image.pixel(x, y)[0] > 250) continue;
            box = {std::min(box.left, x), std::min(box.upper, y), std::max(box.right, x + 1), std::max(box.lower, y + 1)};
        }
    }
    // If no pixel was ink, right is still 0, and an empty Box is returned instead of the inverted
    // one.
    return box.right == 0 ? Box{} : box;
}

// Drawn ink must lie where the box says, to within the pixel that antialiasing touches.
void expect_ink_matches_box(const Font& font, const std::string& text, int stroke, TextAlign align = TextAlign::Left) {
    SCOPED_TRACE(text);
    Image image(900, 200, Mode::RGB, {255, 255, 255, 255});
    // A fractional origin checks that the drawn text and the measured box use the same sub-pixel
    // offset.
    const double x = 20.3, y = 15.6;
    draw_text(image, x, y, text, font, {0, 0, 0, 255}, 0, align, stroke);
    // The arguments are spacing 0, the alignment and the stroke width, matching the draw_text call
    // above. The box is relative to the origin, so x and y are added before comparing.
    const TextBox box = font.text_bbox(text, 0, align, stroke);
    const Box ink = ink_of(image);
    EXPECT_NEAR(ink.left, x + box.left, 1.5);
    EXPECT_NEAR(ink.upper, y + box.top, 1.5);
    EXPECT_NEAR(ink.right, x + box.right, 1.5);
    EXPECT_NEAR(ink.lower, y + box.bottom, 1.5);
}

TEST(FontTest, TheBoxIsWhereTheTextIsDrawn) {
    const Font font = Font::truetype(shipped_font("Roboto-Medium"), 40);
    expect_ink_matches_box(font, "Hello, world", 0);
    expect_ink_matches_box(font, "Agy", 2);
    expect_ink_matches_box(font, "first line\nthe second, longer line", 0, TextAlign::Center);
    expect_ink_matches_box(Font::builtin(24), "built in", 1);
}

TEST(FontTest, BoxesGrowWithLinesSizesAndOutlines) {
    const Font font = Font::truetype(shipped_font("NotoSans-Medium"), 30);
    const TextBox one = font.text_bbox("Text");
    const TextBox two = font.text_bbox("Text\nText");
    // The two-line box extends below the one-line box by exactly one line height.
    EXPECT_NEAR(two.bottom - one.bottom, font.line_height(), 1e-6);
    // A spacing of 5 adds 5 for the single gap between the two lines.
    EXPECT_NEAR(font.text_bbox("Text\nText", 5).bottom - two.bottom, 5, 1e-6);
    const TextBox stroked = font.text_bbox("Text", 0, TextAlign::Left, 2);
    // A stroke of 2 widens the box by 2 on each side it is checked on.
    EXPECT_NEAR(stroked.left, one.left - 2, 1e-9);
    EXPECT_NEAR(stroked.bottom, one.bottom + 2, 1e-9);
    const TextBox larger = Font::truetype(shipped_font("NotoSans-Medium"), 60).text_bbox("Text");
    // Doubling the size from 30 to 60 doubles the ink width, to within a pixel.
    EXPECT_NEAR(larger.right - larger.left, 2 * (one.right - one.left), 1.0);
    // Text that is only spaces and line breaks has no ink, so it measures like the empty string.
    EXPECT_EQ(font.text_bbox(" \n "), TextBox{});
    EXPECT_EQ(font.text_bbox(""), TextBox{});
}

TEST(FontTest, RightAlignedLinesShareTheirRightEdge) {
    const Font font = Font::truetype(shipped_font("OpenSans-Medium"), 30);
    // Lines are aligned by their advances, so the ink edges differ by the side bearings only.
    const double wide = font.text_bbox("a wide first line", 0, TextAlign::Right).right;
    // Right alignment puts the short line flush with the wide line's right edge. The two-line
    // box's right is therefore the wide line's own right.
    EXPECT_NEAR(font.text_bbox("a wide first line\nshort", 0, TextAlign::Right).right, wide, 2.0);
    const double centre = font.text_bbox("a wide first line\nshort", 0, TextAlign::Center).right;
    // Centred text also reaches the widest line's right edge, because the widest line spans the
    // full width.
    EXPECT_NEAR(centre, wide, 2.0);
}

TEST(FontTest, TheBuiltInFontAlwaysLoadsAndBadFilesFail) {
    const Font builtin = Font::builtin(0);
    EXPECT_TRUE(builtin.is_builtin());
    // A requested size of 0 is raised to 1.
    EXPECT_EQ(builtin.size(), 1);
    EXPECT_GT(Font::builtin(20).text_bbox("W").right, 5);

    const fs::path folder = tolvane::testing::make_temp_folder("tolvane-font-");
    tolvane::testing::write_file(folder / "fake.ttf", "this is no font");
    EXPECT_THROW((void)Font::truetype((folder / "fake.ttf").string(), 12), ImageError);
    EXPECT_THROW((void)Font::truetype((folder / "missing.ttf").string(), 12), ImageError);
    fs::remove_all(folder);
}

TEST(FontTest, OutlinesAndColoursAreDrawnOverTransparentPixels) {
    const Font font = Font::truetype(shipped_font("Roboto-Medium"), 30);
    Image image(200, 60, Mode::RGBA, {0, 0, 0, 0});
    draw_text(image, 5, 5, "lll", font, {200, 10, 10, 255}, 0, TextAlign::Left, 0);
    const TextBox box = font.text_bbox("lll");
    // The middle of the first stem is fully covered.
    const Colour inside = image.pixel(static_cast<int>(5 + box.left + 2), static_cast<int>(5 + (box.top + box.bottom) / 2));
    // A covered pixel must come out in the full text colour with alpha 255, not blended toward the
    // transparent black underneath.
    EXPECT_EQ(inside, (Colour{200, 10, 10, 255}));
    EXPECT_EQ(image.pixel(199, 59)[3], 0);
}

TEST(FontTest, ScriptsThatJoinTheirLettersAreShaped) {
    const std::string arabic = "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
    const std::optional<std::string> file = text::find_font_file_covering(arabic);
    // The test depends on the fonts installed on the machine, so it is skipped where none covers
    // Arabic.
    if (!file) GTEST_SKIP() << "no system font draws Arabic";
    const Font font = Font::truetype(*file, 40);
    expect_ink_matches_box(font, arabic, 0);
    // Joined forms are narrower than the isolated letters one after another.
    double isolated = 0;
    for (const char* letter : {"\u0645", "\u0631", "\u062d", "\u0628", "\u0627"}) {
        const TextBox box = font.text_bbox(letter);
        isolated += box.right - box.left;
    }
    const TextBox joined = font.text_bbox("\u0645\u0631\u062d\u0628\u0627");
    // Shaping joins the letters into connected forms, and the test asserts that the joined word is
    // narrower than the sum of its letters measured one at a time.
    EXPECT_LT(joined.right - joined.left, isolated);
}

TEST(FontTest, AMixedLineIsDrawnInTheOrderItIsRead) {
    // "Price 123 ABC" in Hebrew reads from the right, its Latin name from the left: the name
    // stands leftmost, drawn as on its own.
    const std::string line = "\u05de\u05d7\u05d9\u05e8 123 ABC";
    const std::optional<std::string> file = text::find_font_file_covering(line);
    if (!file) GTEST_SKIP() << "no system font draws Hebrew and Latin";
    const Font font = Font::truetype(*file, 40);
    Image drawn(600, 80, Mode::RGB, {255, 255, 255, 255});
    Image name = drawn;
    draw_text(drawn, 10, 10, line, font, {0, 0, 0, 255});
    draw_text(name, 10, 10, "ABC", font, {0, 0, 0, 255});
    const Box name_ink = ink_of(name);
    ASSERT_GT(name_ink.right, name_ink.left);
    // In a right-to-left line the Latin run is laid out leftmost, so its ink must start where
    // "ABC" drawn alone starts.
    EXPECT_EQ(ink_of(drawn).left, name_ink.left);
    for (int y = 0; y < drawn.height(); ++y) {
        // Every row up to the right edge of the name's ink must match pixel for pixel, so nothing
        // from the Hebrew or the digits may reach into that strip.
        for (int x = 0; x < name_ink.right; ++x) {
            ASSERT_EQ(drawn.pixel(x, y), name.pixel(x, y)) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace tolvane::platform::imaging
