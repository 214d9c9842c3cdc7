// The PDF generator: fonts by name, shaped text, and what the canvas draws as the extractor reads it.

#include "platform/pdf/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/text/font_coverage.h"
#include "platform/pdf/font_registry.h"
#include "platform/pdf/text_document.h"
#include "support/data_dir.h"

namespace tolvane::platform::pdf {
namespace {

namespace fs = std::filesystem;
using text::find_font_file_covering;

std::string shipped_font(const std::string& stem) {
    return (fs::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "assets" / "fonts" / (stem + ".ttf")).string();
}

// A font of the system that draws the text, registered under its stem; skips the test without one.
std::string system_font_for(const std::string& text) {
    const std::optional<std::string> file = find_font_file_covering(text);
    if (!file) return {};
    const std::string name = fs::path(*file).stem().string();
    register_font(name, *file);
    return name;
}

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = tolvane::testing::make_temp_folder("tolvane-pdf-canvas-"); }
    void TearDown() override { fs::remove_all(folder_); }

    // One page with the text drawn on it, read back by the extractor.
    std::vector<TextChar> draw_and_extract(const TextObject& text, double width = 595, double height = 842) {
        const std::string path = (folder_ / "drawn.pdf").string();
        PdfCanvas canvas(path, width, height);
        canvas.set_fill_rgb(0, 0.5, 1);
        canvas.draw_text(text);
        canvas.save();
        return TextDocument::open(path).page_chars(0);
    }

    fs::path folder_;
};

std::string joined(const std::vector<TextChar>& chars) {
    std::string text;
    for (const TextChar& c : chars) text += c.text;
    return text;
}

TEST_F(CanvasTest, TextLandsAtItsOriginInItsColourAndScale) {
    register_font("Roboto-Medium", shipped_font("Roboto-Medium"));
    const RegisteredFont& roboto = registered_font("Roboto-Medium");
    const double width = roboto.text_width("Hello", 20);
    for (const double scale : {100.0, 80.0}) {
        SCOPED_TRACE(scale);
        const std::vector<TextChar> chars =
            draw_and_extract({"Roboto-Medium", 20, 50, 300, scale, "Hello"}, 400, 500);
        ASSERT_EQ(joined(chars), "Hello");
        EXPECT_NEAR(chars.front().x0, 50, 0.01);
        EXPECT_NEAR(chars.back().x1, 50 + width * scale / 100, 0.15);  // widths kept in thousandths
        // The extractor measures from the top: baseline 300 pt above the bottom of a 500 pt page.
        EXPECT_NEAR(chars.front().bottom, 200 - roboto.descent() / 1000 * 20, 0.05);
        EXPECT_NEAR(chars.front().fill_rgb[1], 0.5, 0.01);
        EXPECT_NEAR(chars.front().fill_rgb[2], 1.0, 0.01);
    }
}

TEST_F(CanvasTest, ScriptsThatJoinOrReorderAreShapedAndStayExtractable) {
    struct Case {
        std::string text;
        bool right_to_left;
        std::size_t glyphs;  // fewer than the characters where letters merge
        std::string first_letter;
    };
    const Case cases[] = {
        {"\u0633\u0644\u0627\u0645", true, 3, "\u0633"},               // lam and alef become one glyph
        {"\u0928\u092e\u0938\u094d\u0924\u0947", false, 5, "\u0928"},  // sa and virama take the half form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string font = system_font_for(c.text);
        if (font.empty()) GTEST_SKIP() << "no system font draws " << c.text;
        const RegisteredFont& face = registered_font(font);
        ASSERT_TRUE(face.covers(c.text));
        const ShapedText shaped = face.shape(c.text);
        EXPECT_EQ(shaped.right_to_left, c.right_to_left);
        EXPECT_EQ(shaped.glyphs.size(), c.glyphs);

        // The drawn glyphs map back to the text's characters: its first letter is found again.
        const std::vector<TextChar> chars = draw_and_extract({font, 16, 100, 500, 100, c.text});
        EXPECT_NE(joined(chars).find(c.first_letter), std::string::npos) << joined(chars);
    }
}

TEST_F(CanvasTest, AMixedLineKeepsEveryCharacterUnderItsGlyph) {
    struct Case {
        std::string text;
        std::string seen;  // its characters from left to right, spaces left out
    };
    const Case cases[] = {
        // "Price 123 ABC" in Hebrew: the number and the name read from the left within a line
        // that reads from the right.
        {"\u05de\u05d7\u05d9\u05e8 123 ABC", "ABC123\u05e8\u05d9\u05d7\u05de"},
        {"Say \u05e9\u05dc\u05d5\u05dd twice", "Say\u05dd\u05d5\u05dc\u05e9twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string font = system_font_for(c.text);
        if (font.empty()) GTEST_SKIP() << "no system font draws " << c.text;
        std::vector<TextChar> chars = draw_and_extract({font, 16, 100, 500, 100, c.text});
        std::sort(chars.begin(), chars.end(),
                  [](const TextChar& a, const TextChar& b) { return a.x0 < b.x0; });
        EXPECT_EQ(joined(chars), c.seen);
        EXPECT_NEAR(chars.front().x0, 100, 0.5);
    }
}

TEST_F(CanvasTest, TheRegistryKeepsTheFirstFileOfANameAndRefusesNonFonts) {
    register_font("KeptName", shipped_font("NotoSans-Medium"));
    register_font("KeptName", shipped_font("Montserrat-Medium"));
    EXPECT_EQ(registered_font("KeptName").path(), shipped_font("NotoSans-Medium"));

    const std::string not_a_font = (folder_ / "broken.ttf").string();
    tolvane::testing::write_file(not_a_font, "no outlines here");
    EXPECT_THROW(register_font("Broken", not_a_font), FontError);
    EXPECT_FALSE(is_font_registered("Broken"));
    EXPECT_THROW((void)registered_font("NeverRegistered"), FontError);
}

TEST_F(CanvasTest, HelveticaIsAlwaysThereWithItsStandardWidths) {
    const RegisteredFont& helvetica = registered_font(STANDARD_FONT);
    // "Hello" in the standard font's widths: 722 + 556 + 222 + 222 + 556 thousandths.
    if (helvetica.path().find("Liberation") != std::string::npos) {
        EXPECT_NEAR(helvetica.text_width("Hello", 10), 22.78, 0.01);
    }
    EXPECT_GT(helvetica.ascent(), 0);
    EXPECT_LT(helvetica.descent(), 0);
    EXPECT_EQ(joined(draw_and_extract({STANDARD_FONT, 10, 72, 72, 100, "Hello"})), "Hello");
}

}  // namespace
}  // namespace tolvane::platform::pdf
