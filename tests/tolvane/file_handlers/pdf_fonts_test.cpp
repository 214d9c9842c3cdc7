// Which font a translated PDF line is drawn in, and how it is fitted to its box.

#include "tolvane/file_handlers/pdf_fonts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/pdf/font_registry.h"
#include "support/data_dir.h"

namespace tolvane::file_handlers {
namespace {

namespace fs = std::filesystem;
using namespace detail;

class PdfFontsTest : public ::testing::Test {
protected:
    // The managed fonts are the shipped ones; the system folder is the test's own.
    void SetUp() override { fs::create_directories(system_folder()); }
    fs::path system_folder() const { return data_.path() / "system-fonts"; }
    FontResolver resolver() const { return FontResolver({system_folder().string()}); }

    tolvane::testing::ScopedDataDir data_;
};

TEST_F(PdfFontsTest, SourceFontsResolveByFileNameThenKeywordThenOutputFont) {
    // A system font that only a source name naming it reaches.
    fs::copy_file(fs::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "assets" / "fonts" / "NotoSans-Medium.ttf",
                  system_folder() / "Tolvanetest-Serif.ttf");
    struct Case {
        const char* source;
        const char* output_font;
        const char* expected;
    };
    const Case cases[] = {
        {"ABCDEF+Roboto-Medium", "Montserrat-Medium", "Roboto-Medium"},   // subset prefix and all
        {"Montserrat", "Roboto-Medium", "Montserrat-Medium"},             // contained in the file name
        {"OpenSans-SemiboldItalic", "Roboto-Medium", "OpenSans-Medium"},  // by keyword
        {"NotoSerif-Bold", "Roboto-Medium", "NotoSans-Medium"},
        {"XYZABC+TolvaneTest-Serif", "Roboto-Medium", "Tolvanetest-Serif"},  // a system file
        {"ArialMT", "OpenSans-Medium", "OpenSans-Medium"},                   // the output font
        {"ArialMT", "", "Helvetica"},
        {"ArialMT", "Unknown-Family", "Helvetica"},
        {"", "Montserrat-Medium", "Montserrat-Medium"},
    };
    FontResolver fonts = resolver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(fonts.resolve_for_pdf_font(c.source, c.output_font), c.expected);
        EXPECT_TRUE(c.expected == std::string("Helvetica") || platform::pdf::is_font_registered(c.expected));
    }
}

TEST_F(PdfFontsTest, SubsetsAndStylesFindTheFileOfTheirFaceAmongTheSystemFonts) {
    // Files named as the system names them; every one is a copy of a shipped font.
    for (const char* stem :
         {"LiberationSerif-Regular", "LiberationSerif-Bold", "LiberationSerif-BoldItalic",
          "LiberationSerif-Italic", "Tolvanesans-CondensedBlack", "Tolvanesans-CondensedBold",
          "Tolvanesans-CondensedItalic", "Tolvanesans-CondensedMedium"}) {
        fs::copy_file(fs::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "assets" / "fonts" / "NotoSans-Medium.ttf",
                      system_folder() / (std::string(stem) + ".ttf"));
    }
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"BAAAAA+LiberationSerif", "LiberationSerif-Regular"},  // a name without a style is the regular face
        {"CAAAAA+LiberationSerif-Bold", "LiberationSerif-Bold"},
        {"DAAAAA+LiberationSerif-Italic", "LiberationSerif-Italic"},
        {"LiberationSerif,BoldItalic", "LiberationSerif-BoldItalic"},
        {"EAAAAA+TolvaneSans-Condensed",
         "Tolvanesans-CondensedMedium"},  // of the style, not the first by name
    };
    FontResolver fonts = resolver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(fonts.resolve_for_pdf_font(c.source, "Roboto-Medium"), c.expected);
    }
}

TEST_F(PdfFontsTest, SystemCandidatesAreEveryTtfBelowEachFolderInNameOrder) {
    fs::create_directories(system_folder() / "b");
    for (const char* name : {"b/Zeta.ttf", "Alpha.ttf", "Beta.otf", "Gamma.TXT"}) {
        tolvane::testing::write_file(system_folder() / name, "");
    }
    const std::vector<std::string> found = system_font_candidates(
        {system_folder().string(), (system_folder() / "b").string(), "/no/such/folder"});
    const std::vector<std::string> expected = {(system_folder() / "Alpha.ttf").string(),
                                               (system_folder() / "b/Zeta.ttf").string(),
                                               (system_folder() / "b/Zeta.ttf").string()};
    EXPECT_EQ(found, expected);
}

TEST_F(PdfFontsTest, AFontFileThatCannotBeLoadedFailsItsResolution) {
    tolvane::testing::write_file(system_folder() / "Brokenface-Regular.ttf", "no outlines");
    FontResolver fonts = resolver();
    EXPECT_THROW(fonts.resolve_for_pdf_font("Brokenface-Regular", "Roboto-Medium"), platform::pdf::FontError);
}

TEST_F(PdfFontsTest, TextOutsideTheFontsScriptsIsDrawnInASystemFontThatHasIt) {
    FontResolver fonts = resolver();
    const std::string roboto = fonts.resolve_family("Roboto-Medium");
    EXPECT_EQ(fonts.covering_font(roboto, "Hello"), roboto);
    const std::string arabic = "\u0645\u0631\u062d\u0628\u0627 1";
    const std::string fallback = fonts.covering_font(roboto, arabic);
    if (fallback == roboto) GTEST_SKIP() << "no system font draws Arabic";
    EXPECT_TRUE(platform::pdf::registered_font(fallback).covers(arabic));
}

TEST(PdfFontFitting, SizeAndScaleFitTheBox) {
    // A text 8 pt wide per point of size: 80 pt at 10 pt.
    const TextWidthAt eight_per_point = [](double size) { return 8.0 * size; };
    const TextWidthAt thirty_per_point = [](double size) { return 30.0 * size; };
    struct Case {
        const TextWidthAt* width;
        double start;
        double box;
        double size;
        double scale;
    };
    const Case cases[] = {
        {&eight_per_point, 10, 60, 7.5, 100},  // 60 <= 60: a text that fits its box is not shrunk further
        {&eight_per_point, 10, 80, 10, 100},   // as long as its box: the source's size
        {&eight_per_point, 10, 78, 10, 78.0 / 80.0 * 100.0},  // a little longer: squeezed, not shrunk
        {&eight_per_point, 10, 200, 10, 100},
        {&thirty_per_point, 4, 60, 4, 72},  // 120 pt at the smallest size: squeezed, still too wide
        {&eight_per_point, 2, 4, 4, 72},    // never below 4 pt; the box counts as at least 8 pt
        {&thirty_per_point, 10, 100, 4, 100.0 / 120.0 * 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        const double size = fit_font_size_to_width(*c.width, c.start, c.box, "fit");
        EXPECT_DOUBLE_EQ(size, c.size);
        EXPECT_DOUBLE_EQ(fit_font_size_to_width(*c.width, c.start, c.box, "grow"), size);
        EXPECT_NEAR(fit_horizontal_scale(*c.width, size, c.box), c.scale, 1e-9);
    }
}

TEST(PdfFontFitting, TheBaselineSitsOnTheSourceAndRisesForShrunkenText) {
    PDFSegment line;
    line.source_baseline = 100;
    line.source_font_size = 10;
    EXPECT_DOUBLE_EQ(baseline_y_for_source(842, line, 0.2, 10), 744);
    EXPECT_DOUBLE_EQ(baseline_y_for_source(842, line, 0.2, 8), 745.2);  // lift 1.6, shift 1.6
    // The lift is at least 1 pt; a size lost by 1 pt or less is not made up.
    EXPECT_DOUBLE_EQ(baseline_y_for_source(842, line, 0.0, 9.5), 743);
}

TEST(PdfFontFitting, VerticalMetricsAreTheFontsOwnExtentsAsFractionsOfItsSize) {
    const platform::pdf::RegisteredFont& helvetica = platform::pdf::registered_font("Helvetica");
    const VerticalMetrics metrics = font_vertical_metrics("Helvetica");
    EXPECT_DOUBLE_EQ(metrics.ascent, helvetica.ascent() / 1000);
    EXPECT_DOUBLE_EQ(metrics.descent, -helvetica.descent() / 1000);
    EXPECT_GT(metrics.descent, 0.1);
    const VerticalMetrics unknown = font_vertical_metrics("No-Such-Font");
    EXPECT_DOUBLE_EQ(unknown.ascent, 0.82);
    EXPECT_DOUBLE_EQ(unknown.descent, 0.18);
}

}  // namespace
}  // namespace tolvane::file_handlers
