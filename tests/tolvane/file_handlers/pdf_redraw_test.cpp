// How the PDF handler draws text again: at the source's size where the translation fits, along
// the angle of the source line, as visible as the source drew it (outlined, filled with a
// gradient), under the source's clip, and with the glyphs of symbol fonts left as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "handler_fixture.h"
#include "platform/pdf/text_document.h"
#include "support/pdf_documents.h"
#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/pdf_page_text.h"

namespace tolvane::file_handlers::testing {
namespace {

using tolvane::platform::pdf::TextDocument;
using tolvane::testing::dark_share;
using tolvane::testing::PdfTextRun;
using tolvane::testing::RawPdfPage;

std::vector<PDFChar> chars_of(const std::string& pdf, int page) {
    return pdf_chars_from_extractor(TextDocument::open(pdf).page_chars(page));
}

// A line as the pipeline reads it: its segments' texts, its angle in whole degrees, where it
// starts in its frame, its size and its opacity in percent.
struct ReadLine {
    std::string text;
    long angle = 0;
    bool mirrored = false;
    double x0 = 0;
    double baseline = 0;
    double size = 0;
    long opacity = 100;
};

std::vector<ReadLine> read_lines(const std::string& pdf, int page) {
    std::vector<ReadLine> lines;
    for (const std::vector<PDFSegment>& segments : detail::page_text_lines(chars_of(pdf, page)).lines) {
        ReadLine line;
        for (const PDFSegment& segment : segments) line.text += (line.text.empty() ? "" : " ") + segment.text;
        line.angle = std::lround(segments.front().angle.angle);
        line.mirrored = segments.front().angle.mirrored;
        line.x0 = segments.front().x0;
        line.baseline = segments.front().source_baseline;
        line.size = segments.front().source_font_size;
        line.opacity = std::lround(segments.front().opacity * 100);
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end(),
              [](const ReadLine& a, const ReadLine& b) { return a.text < b.text; });
    return lines;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class PdfRedrawTest : public HandlerTest {
protected:
    PdfRedrawTest() {
        fake_.set_translator([this](const tolvane::testing::FakeBackendCall& call) {
            sent_.push_back(call.text);
            return identity_ ? call.text : upper(call.text);
        });
        settings_.output_font_name = "Helvetica";
    }

    std::string raw_source(const std::vector<RawPdfPage>& pages) {
        const std::string path = (dir_.path() / "source.pdf").string();
        tolvane::testing::write_raw_pdf(path, pages);
        return path;
    }

    bool was_sent(const std::string& text) const {
        return std::any_of(sent_.begin(), sent_.end(),
                           [&](const std::string& call) { return call.find(text) != std::string::npos; });
    }

    bool identity_ = false;
    std::vector<std::string> sent_;
};

TEST_F(PdfRedrawTest, ALineThatFitsComesBackAtTheSourcesSizeInItsFont) {
    identity_ = true;
    // Short words and figures, where a margin of a few points is a large share of the line.
    const std::vector<tolvane::testing::PdfTestPage> pages{
        {595,
         842,
         {{"Curriculum Vitae", 72, 80, 12, "Roboto-Medium"},
          {"of", 72, 110, 17.2, "Roboto-Medium"},
          {"1.2", 72, 140, 10.9, "Roboto-Medium"},
          {"Name", 300, 140, 10, "NotoSans-Medium"},
          {"A longer line of body text that runs across the page as a paragraph does.", 72, 170, 9,
           "Roboto-Medium"}}}};
    const std::string source = (dir_.path() / "sizes.pdf").string();
    tolvane::testing::write_text_pdf(source, pages);
    settings_.output_font_name = "";

    const std::string output = run(source);
    const std::vector<ReadLine> before = read_lines(source, 0);
    const std::vector<ReadLine> after = read_lines(output, 0);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].text);
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_NEAR(after[i].size, before[i].size, 0.01);
        EXPECT_NEAR(after[i].x0, before[i].x0, 0.5);
        EXPECT_NEAR(after[i].baseline, before[i].baseline, 0.5);
    }
    // Drawn in the source's own font, not a stand-in.
    for (const PDFChar& ch : chars_of(output, 0)) {
        const bool roboto = ch.fontname.find("Roboto-Medium") != std::string::npos;
        const bool noto = ch.fontname.find("NotoSans-Medium") != std::string::npos;
        EXPECT_TRUE(roboto || noto) << ch.fontname;
    }
}

TEST_F(PdfRedrawTest, LinesAtAnAngleAreTranslatedWholeAndDrawnAlongTheirAngle) {
    identity_ = true;  // so that the lines come back where they stood, at their size
    RawPdfPage page;
    page.content =
        "BT /F1 12 Tf 72 780 Td (Upright title) Tj ET "
        // An axis label read upward, a watermark across the page, a line upside down, a mirrored one.
        "BT /F1 12 Tf 0 1 -1 0 60 300 Tm (Relative Frequency) Tj ET "
        "q 0.7071 0.7071 -0.7071 0.7071 200 250 cm BT /F1 48 Tf 0 0 Td (DRAFT copy) Tj ET Q "
        "BT /F1 12 Tf -1 0 0 -1 500 700 Tm (Upside down) Tj ET "
        "BT /F1 12 Tf -1 0 0 1 500 650 Tm (Mirrored text) Tj ET";
    const std::string source = raw_source({page});

    const std::string output = run(source);
    for (const char* line : {"Relative Frequency", "DRAFT copy", "Upside down", "Mirrored text"})
        EXPECT_TRUE(was_sent(line)) << line;
    const std::vector<ReadLine> before = read_lines(source, 0);
    const std::vector<ReadLine> after = read_lines(output, 0);
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].text);
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_EQ(after[i].angle, before[i].angle);
        EXPECT_EQ(after[i].mirrored, before[i].mirrored);
        EXPECT_NEAR(after[i].x0, before[i].x0, 1.0);
        EXPECT_NEAR(after[i].baseline, before[i].baseline, 1.0);
    }
    using Angle = std::pair<long, bool>;
    std::vector<Angle> angles;
    for (const ReadLine& line : before) angles.emplace_back(line.angle, line.mirrored);
    std::sort(angles.begin(), angles.end());
    EXPECT_EQ(angles, (std::vector<Angle>{{0, false}, {45, false}, {90, false}, {180, false}, {180, true}}));
    // Drawn by the translation: nothing of the source's text is left in the page.
    const std::string content = tolvane::testing::page_content(output, 0);
    for (const char* line : {"(Relative Frequency)", "(DRAFT copy)", "(Upside down)", "(Mirrored text)"})
        EXPECT_EQ(content.find(line), std::string::npos) << line;
}

TEST_F(PdfRedrawTest, GlyphsThatFormNoLineAtTheirAngleStayAsTheyWere) {
    // Text set along an arc: each glyph at its own angle.
    RawPdfPage page;
    page.content = "BT /F1 12 Tf 72 780 Td (Plain words) Tj ET ";
    const char* letters[] = {"A", "r", "c", "h"};
    for (int i = 0; i < 4; ++i) {
        const double radians = (10.0 + 15.0 * i) * 3.14159265358979 / 180.0;
        page.content += "BT /F1 14 Tf " + std::to_string(std::cos(radians)) + " " +
                        std::to_string(std::sin(radians)) + " " + std::to_string(-std::sin(radians)) + " " +
                        std::to_string(std::cos(radians)) + " " + std::to_string(300 + 12 * i) + " " +
                        std::to_string(400 + 6 * i) + " Tm (" + letters[i] + ") Tj ET ";
    }
    const std::string source = raw_source({page});

    const std::string output = run(source);
    EXPECT_TRUE(was_sent("Plain words"));
    for (const char* letter : letters)
        EXPECT_EQ(std::count(sent_.begin(), sent_.end(), std::string(letter)), 0) << letter;
    EXPECT_EQ(sent_.size(), 1u);
    const std::string content = tolvane::testing::page_content(output, 0);
    for (const char* letter : letters)
        EXPECT_NE(content.find(std::string("(") + letter + ") Tj"), std::string::npos);
    EXPECT_EQ(content.find("(Plain words)"), std::string::npos);
}

TEST_F(PdfRedrawTest, OutlinedAndPatternFilledTextIsDrawnVisiblyAgain) {
    RawPdfPage page;
    page.content =
        "BT 1 Tr 1.5 w 0 0 0 RG /F1 30 Tf 72 760 Td (Outlined) Tj ET "
        "BT 2 Tr 1 w 1 1 1 rg 0 0 0 RG /F1 30 Tf 72 700 Td (White stroked) Tj ET "
        "/Pattern cs /P0 scn BT 0 Tr /F1 30 Tf 72 640 Td (Pattern filled) Tj ET "
        // Text that only clips a gradient painted after it.
        "q BT 7 Tr /F1 30 Tf 72 580 Td (Gradient text) Tj ET /Sh0 sh Q";
    const std::string source = raw_source({page});

    const std::string output = run(source);
    const std::vector<ReadLine> after = read_lines(output, 0);
    ASSERT_EQ(after.size(), 4u);
    // An outline is drawn as shapes, its text laid over them unpainted, so that it is still found.
    for (const ReadLine& line : after)
        EXPECT_EQ(line.opacity, line.text == "OUTLINED" ? 0 : 100) << line.text;
    struct Band {
        const char* text;
        double top;
    };
    for (const Band band : {Band{"Outlined", 58}, Band{"White stroked", 118}, Band{"Pattern filled", 178},
                            Band{"Gradient text", 238}}) {
        SCOPED_TRACE(band.text);
        const double source_share = dark_share(source, 0, 60, band.top, 400, band.top + 32);
        const double output_share = dark_share(output, 0, 60, band.top, 400, band.top + 32);
        EXPECT_GT(source_share, 0.01);
        EXPECT_GT(output_share, 0.3 * source_share);
    }
    // The gradient shows through the translation's glyphs only, as it did through the source's:
    // nothing of it floods the page.
    EXPECT_EQ(dark_share(output, 0, 0, 300, 595, 842), 0);
}

TEST_F(PdfRedrawTest, SymbolFontGlyphsStayInThePageAsTheyWere) {
    RawPdfPage page;
    page.content = "BT /F2 14 Tf 72 700 Td (4) Tj /F1 14 Tf 20 0 Td (Done and checked) Tj ET";
    const std::string source = raw_source({page});

    const std::string output = run(source);
    EXPECT_TRUE(was_sent("Done and checked"));
    EXPECT_FALSE(was_sent("\u2714"));
    const std::string content = tolvane::testing::page_content(output, 0);
    EXPECT_NE(content.find("(4) Tj"), std::string::npos);
    EXPECT_EQ(content.find("(Done and checked)"), std::string::npos);
    // The check mark is there once, as the source drew it, beside the translation.
    const std::vector<PDFChar> chars = chars_of(output, 0);
    EXPECT_EQ(
        std::count_if(chars.begin(), chars.end(), [](const PDFChar& ch) { return ch.text == "\u2714"; }), 1);
    EXPECT_GT(dark_share(output, 0, 70, 128, 86, 145), 0.05);
}

TEST_F(PdfRedrawTest, ClippedTextStaysClippedAndTextClippedAwayIsKeptUnpainted) {
    RawPdfPage page;
    page.content =
        "q 72 690 110 40 re W n BT /F1 24 Tf 72 700 Td (Clipped heading) Tj ET Q "
        "q 0 0 10 10 re W n BT /F1 24 Tf 72 500 Td (Hidden behind the clip) Tj ET Q";
    const std::string source = raw_source({page});
    ASSERT_EQ(dark_share(source, 0, 185, 110, 300, 145), 0);

    const std::string output = run(source);
    EXPECT_TRUE(was_sent("Clipped heading"));
    EXPECT_TRUE(was_sent("Hidden behind the clip"));
    const std::vector<ReadLine> after = read_lines(output, 0);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].text, "CLIPPED HEADING");
    EXPECT_EQ(after[0].opacity, 100);
    EXPECT_EQ(after[1].text, "HIDDEN BEHIND THE CLIP");
    EXPECT_EQ(after[1].opacity, 0);
    EXPECT_GT(dark_share(output, 0, 72, 115, 180, 145), 0.05);
    EXPECT_EQ(dark_share(output, 0, 185, 110, 300, 145), 0);
    EXPECT_EQ(dark_share(output, 0, 60, 310, 500, 350), 0);
}

TEST_F(PdfRedrawTest, TextInAFormDrawnAtAnOpacityKeepsIt) {
    RawPdfPage page;
    page.content = "q /Faint gs /Fm0 Do Q";
    page.form_content = "BT /F1 14 Tf 72 700 Td (Faint form text) Tj ET";
    page.form_is_group = true;
    const std::string source = raw_source({page});

    const std::string output = run(source);
    const std::vector<ReadLine> after = read_lines(output, 0);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].text, "FAINT FORM TEXT");
    EXPECT_EQ(after[0].opacity, 30);
}

}  // namespace
}  // namespace tolvane::file_handlers::testing
