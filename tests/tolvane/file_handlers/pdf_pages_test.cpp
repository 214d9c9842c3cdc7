// The extractor and the line and block layout together, on PDF pages drawn by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/pdf/canvas.h"
#include "platform/pdf/font_registry.h"
#include "platform/pdf/text_document.h"
#include "platform/text/font_coverage.h"
#include "support/data_dir.h"
#include "support/pdf_documents.h"
#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/pdf_layout.h"

namespace fs = std::filesystem;
using namespace tolvane::file_handlers;
using namespace tolvane::file_handlers::detail;
using tolvane::testing::PdfTextRun;

namespace {

constexpr const char* ROBOTO = "Roboto-Medium";
constexpr const char* NOTO = "NotoSans-Medium";
const std::array<double, 3> BLACK{0, 0, 0};
const std::array<double, 3> BLUE{0, 0, 1};
const std::array<double, 3> RED{0.8, 0, 0};

struct PageLayout {
    std::vector<std::vector<PDFSegment>> lines;  // segments line by line
    std::vector<PDFBlock> blocks;
};

PageLayout lay_out(const fs::path& pdf) {
    const auto document = tolvane::platform::pdf::TextDocument::open(pdf.string());
    const std::vector<PDFChar> chars = pdf_chars_from_extractor(document.page_chars(0));
    PageLayout layout;
    std::vector<PDFSegment> all;
    for (const PDFTextLine& line : group_chars_into_lines(dedupe_native_chars(chars))) {
        layout.lines.push_back(chars_to_segments(line));
        all.insert(all.end(), layout.lines.back().begin(), layout.lines.back().end());
    }
    layout.blocks = group_lines_into_blocks(all);
    return layout;
}

// Draws the lines one below another, each in a system font that has all its letters. Returns the
// first line that no system font draws, or the empty text once all are drawn.
std::string draw_in_system_fonts(const fs::path& pdf, const std::vector<std::string>& lines) {
    tolvane::platform::pdf::PdfCanvas canvas(pdf.string());
    double y = 760;
    for (const std::string& text : lines) {
        const std::optional<std::string> file = tolvane::platform::text::find_font_file_covering(text);
        if (!file) return text;
        const std::string font = fs::path(*file).stem().string();
        tolvane::platform::pdf::register_font(font, *file);
        canvas.draw_text({font, 16, 72, y, 100, text});
        y -= 40;
    }
    canvas.save();
    return {};
}

class PdfPagesTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = tolvane::testing::make_temp_folder("tolvane-pdf-pages-"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(PdfPagesTest, ADrawnPageComesBackAsItsLinesSegmentsAndBlocks) {
    const std::vector<PdfTextRun> runs = {
        {"Quarterly report", 72, 80, 20, NOTO, BLUE},
        {"Tolvane translates the documents on this processor,", 72, 110, 10, ROBOTO, BLACK},
        {"keeps the layout of every page, and draws the text", 72, 122, 10, ROBOTO, BLACK},
        {"again in the place where the original text stood.", 72, 134, 10, ROBOTO, BLACK},
        {"Price list ", 72, 170, 10, ROBOTO, BLACK},
        {"updated", tolvane::testing::glyph_edges({"Price list ", 72, 170, 10, ROBOTO}).back(), 170, 10, NOTO,
         BLACK},
        {"Item", 72, 200, 10, ROBOTO, BLACK},
        {"Price", 300, 200, 10, ROBOTO, BLACK},
        {"12.50", 450, 200, 10, ROBOTO, BLACK},
        {"Stamp", 72, 230, 10, NOTO, BLACK},  // painted twice in place, as some producers embolden
        {"Stamp", 72, 230, 10, NOTO, BLACK},
        {"11.11.2011", 300, 230, 10, ROBOTO, BLACK},  // painted twice, 0.3 pt apart
        {"11.11.2011", 300.3, 230, 10, ROBOTO, BLACK},
        {"Page 1", 72, 800, 8, ROBOTO, RED},
    };
    const fs::path pdf = folder_ / "report.pdf";
    tolvane::testing::write_text_pdf(pdf, {{595, 842, runs}});
    const PageLayout layout = lay_out(pdf);

    std::vector<std::vector<std::string>> texts;
    for (const auto& segments : layout.lines) {
        texts.emplace_back();
        for (const PDFSegment& s : segments) texts.back().push_back(s.text);
    }
    const std::vector<std::vector<std::string>> expected = {
        {"Quarterly report"},
        {"Tolvane translates the documents on this processor,"},
        {"keeps the layout of every page, and draws the text"},
        {"again in the place where the original text stood."},
        {"Price list", "updated"},  // the font changes after a word space
        {"Item", "Price", "12.50"},
        {"Stamp", "11.11.2011"},
        {"Page 1"},
    };
    ASSERT_EQ(texts, expected);

    struct Drawn {
        std::size_t line;
        std::size_t segment;
        const PdfTextRun& run;
    };
    // "updated" is left out: cairo places it by a kerning step that it rounds.
    const Drawn drawn[] = {{0, 0, runs[0]}, {1, 0, runs[1]}, {5, 1, runs[7]},
                           {5, 2, runs[8]}, {6, 0, runs[9]}, {7, 0, runs[13]}};
    for (const Drawn& d : drawn) {
        const PDFSegment& s = layout.lines[d.line][d.segment];
        SCOPED_TRACE(s.text);
        const auto [ascent, descent] = tolvane::testing::font_ascent_descent(d.run);
        EXPECT_NEAR(s.x0, d.run.x, 0.01);
        EXPECT_DOUBLE_EQ(s.source_x0, s.x0);
        EXPECT_NEAR(s.x1, tolvane::testing::glyph_edges(d.run).back(), 0.01);
        EXPECT_NEAR(s.top, d.run.baseline - ascent, 0.05);
        EXPECT_NEAR(s.source_baseline, d.run.baseline + descent, 0.05);
        EXPECT_DOUBLE_EQ(s.font_size, d.run.size);
        EXPECT_DOUBLE_EQ(s.source_font_size, d.run.size);
        EXPECT_TRUE(std::regex_match(s.pdf_fontname, std::regex("[A-Z]{6}\\+" + d.run.font)))
            << s.pdf_fontname;
        ASSERT_TRUE(s.pdf_color.has_value());
        ASSERT_EQ(s.pdf_color->size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR((*s.pdf_color)[i], d.run.rgb[i], 1e-4);  // poppler keeps 16 bits a component
        }
    }

    std::vector<std::vector<std::string>> blocks;
    for (const PDFBlock& b : layout.blocks) {
        blocks.emplace_back();
        for (const PDFSegment& l : b.lines) blocks.back().push_back(l.text);
    }
    const std::vector<std::vector<std::string>> expected_blocks = {
        {"Quarterly report"},
        {expected[1][0], expected[2][0], expected[3][0]},
        // By top, "updated" first: its font stands taller.
        {"updated"},
        {"Price list"},
        {"Item"},
        {"Price"},
        {"12.50"},
        {"Stamp"},
        {"11.11.2011"},
        {"Page 1"},
    };
    EXPECT_EQ(blocks, expected_blocks);
}

TEST_F(PdfPagesTest, TheGrowBoxStopsShortOfTheNextColumn) {
    const fs::path pdf = folder_ / "columns.pdf";
    tolvane::testing::write_text_pdf(pdf, {{595, 842, {{"Left cell", 72, 100}, {"Right cell", 115, 100}}}});
    const PageLayout layout = lay_out(pdf);
    ASSERT_EQ(layout.blocks.size(), 2u);
    const std::vector<PDFSegment> flat = flatten_blocks(layout.blocks);
    const PDFBox grown = line_render_bounds(flat[0], layout.blocks, 595, 842, "grow");
    EXPECT_DOUBLE_EQ(grown.x1, layout.blocks[1].x0 - 4);
    const PDFBox fit = line_render_bounds(flat[0], layout.blocks, 595, 842, "fit");
    EXPECT_DOUBLE_EQ(fit.x1, flat[0].x1);
}

TEST_F(PdfPagesTest, LinesOfEveryScriptAreReadAsTheyWereWritten) {
    // Shaped as a translation is drawn: right-to-left lines laid out from the left, vowel signs
    // before or over their letters, letters joined.
    const std::vector<std::string> lines = {
        "مرحبا بالعالم",  // Arabic
        "كِتَابٌ جَدِيدٌ",      // with its vowels
        "سلام الإصدار",    // lam-alef: one glyph for two letters
        "שָׁלוֹם עוֹלָם",      // Hebrew, pointed
        "हिन्दी में किताब",  // Devanagari
    };
    const fs::path pdf = folder_ / "scripts.pdf";
    if (const std::string missing = draw_in_system_fonts(pdf, lines); !missing.empty()) {
        GTEST_SKIP() << "no system font draws " << missing;
    }
    std::vector<std::string> read;
    for (const auto& segments : lay_out(pdf).lines) {
        ASSERT_EQ(segments.size(), 1u);
        read.push_back(segments[0].text);
    }
    EXPECT_EQ(read, lines);
}

TEST_F(PdfPagesTest, MixedDirectionLinesAreReadAsTheyWereWritten) {
    // Translations into Hebrew and Arabic with a number or a Latin name in them, and the other
    // way round. (A line whose number and name stand side by side, "מחיר 123 ABC", looks the same
    // as "מחיר ABC 123" and cannot be told from it on the page.)
    const std::vector<std::string> lines = {
        "גרסה 2 של Qt",
        "تم تحديث Qt إلى 6.4",
        "The word שלום means peace",
    };
    const fs::path pdf = folder_ / "mixed.pdf";
    if (const std::string missing = draw_in_system_fonts(pdf, lines); !missing.empty()) {
        GTEST_SKIP() << "no system font draws " << missing;
    }
    std::vector<PDFChar> chars =
        pdf_chars_from_extractor(tolvane::platform::pdf::TextDocument::open(pdf.string()).page_chars(0));
    // The PDF holds a line's Latin letters and digits in a subset of the font of their own, whose
    // name differs in its prefix; taken as the one font they are, each line is one segment.
    for (PDFChar& ch : chars) ch.fontname = ch.fontname.substr(ch.fontname.find('+') + 1);
    std::vector<std::string> read;
    for (const PDFTextLine& line : group_chars_into_lines(dedupe_native_chars(chars))) {
        const std::vector<PDFSegment> segments = chars_to_segments(line);
        ASSERT_EQ(segments.size(), 1u);
        read.push_back(segments[0].text);
    }
    EXPECT_EQ(read, lines);
}

}  // namespace
