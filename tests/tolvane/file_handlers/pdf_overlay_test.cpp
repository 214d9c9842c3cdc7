// The overlay renderer: the source text removed from every place a page shows it, and the
// translated lines drawn over the page.

#include "tolvane/file_handlers/pdf_overlay.h"

#include <gtest/gtest.h>

// This must be defined before any qpdf header is included so that those headers are read at this
// transition level.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <map>

#include "platform/pdf/text_document.h"
#include "support/data_dir.h"
#include "support/pdf_documents.h"

namespace tolvane::file_handlers {
namespace {

namespace fs = std::filesystem;
namespace pdf = platform::pdf;
using namespace detail;
using tolvane::testing::RawPdfPage;

// Parses, strips with the default arguments and serialises, so each case can compare the content
// as text.
std::string stripped(const std::string& content) {
    std::vector<pdf::ContentOperation> operations = pdf::parse_content(content);
    strip_shown_text(operations);
    return pdf::serialize_content(operations);
}

TEST(PdfTextStripping, EveryTextShowingOperatorLosesItsText) {
    struct Case {
        const char* content;
        const char* expected;
    };
    // The operands of " that set word and character spacing survive (1 0.5), and only the string
    // is emptied. A string passed to Do is not text and stays.
    const Case cases[] = {
        {"BT (Hello) Tj ET", "BT\n() Tj ET"},
        {"BT [(Hel) -20 (lo)] TJ ET", "BT\n[] TJ ET"},
        {"BT (Hello) ' ET", "BT\n() ' ET"},
        {"BT 1 0.5 (Hello) \" ET", "BT\n1 0.5 () \" ET"},
        {"BT (Hello) \" ET", "BT (Hello) \" ET"},  // too few operands: left as it is
        {"BT /F1 12 Tf 72 700 Td ET (x) Do", "BT /F1 12 Tf 72 700 Td ET (x) Do"},
    };
    for (const Case& c : cases) EXPECT_EQ(stripped(c.content), c.expected) << c.content;
}

TEST(PdfTextStripping, TextStaysAtAnglesWithoutLinesAndClipsOfRemovedTextAreEmptied) {
    struct Case {
        const char* content;
        std::vector<PDFTextAngle> drawn_angles;
        int page_rotation;
        bool stripped;
    };
    // Level text is stripped by default. Upward text, set through either Tm or cm, is stripped
    // only when 90 is listed among the drawn angles. The mirrored 180 case needs the angle entry's
    // flag to be set. A page rotation of 90 makes upward text read as level.
    const Case cases[] = {
        {"BT /F1 9 Tf 72 700 Td (Level) Tj ET", {}, 0, true},
        {"BT /F1 9 Tf 0 1 -1 0 72 700 Tm (Upward) Tj ET", {}, 0, false},
        {"BT /F1 9 Tf 0 1 -1 0 72 700 Tm (Upward) Tj ET", {{90, false}}, 0, true},
        {"q 0 1 -1 0 0 0 cm BT /F1 9 Tf 72 700 Td (Upward) Tj ET Q", {{90, false}}, 0, true},
        {"BT /F1 9 Tf -1 0 0 1 72 700 Tm (Mirrored) Tj ET", {{180, false}}, 0, false},
        {"BT /F1 9 Tf -1 0 0 1 72 700 Tm (Mirrored) Tj ET", {{180, true}}, 0, true},
        // Upward on the page, level as a page turned a quarter clockwise displays it.
        {"BT /F1 9 Tf 0 1 -1 0 72 700 Tm (Turned) Tj ET", {}, 90, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TextStripping how;
        how.kept = {{}, {}, c.drawn_angles, false};
        how.page_rotation = c.page_rotation;
        std::vector<pdf::ContentOperation> operations = pdf::parse_content(c.content);
        DrawnForms drawn_forms;
        // The identity matrix is the starting transformation, and the return value reports whether
        // any text was removed.
        EXPECT_EQ(strip_shown_text(operations, std::nullopt, how, {1, 0, 0, 1, 0, 0}, drawn_forms),
                  c.stripped);
    }
    // Text that only clipped a painting: the painting goes with it.
    std::vector<pdf::ContentOperation> operations =
        pdf::parse_content("q BT 7 Tr /F1 30 Tf 72 580 Td (Gradient) Tj ET /Sh0 sh Q");
    DrawnForms drawn_forms;
    strip_shown_text(operations, std::nullopt, TextStripping{}, {1, 0, 0, 1, 0, 0}, drawn_forms);
    const std::string written = pdf::serialize_content(operations);
    EXPECT_NE(written.find("ET\n0 0 0 0 re\nW\nn"), std::string::npos) << written;
    EXPECT_EQ(written.find("(Gradient)"), std::string::npos);
}

// Each test gets its own data directory, and file() resolves names inside it.
class PdfOverlayTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return (data_.path() / name).string(); }
    tolvane::testing::ScopedDataDir data_;
};

TEST_F(PdfOverlayTest, TextIsRemovedFromContentFormsAndAppearancesEachOnce) {
    RawPdfPage page;
    // The content covers all four text-showing operators, Tj, TJ, ' and ", and draws the same form
    // twice, once under a translation.
    page.content =
        "BT /F1 12 Tf 72 700 Td (Hello page) Tj 0 -14 Td [(Hel) 10 (lo)] TJ (again) ' "
        "2 1 (quoted) \" ET q 1 0 0 1 0 -100 cm /Fm0 Do Q /Fm0 Do";
    page.form_content = "BT /F1 10 Tf 72 500 Td (Hello form) Tj ET";
    page.annotation_content = "BT /F1 10 Tf 2 20 Td (Hello stamp) Tj ET";
    tolvane::testing::write_raw_pdf(file("raw.pdf"), {page});
    {
        // The form names itself among its resources: the walk must not go round for ever.
        QPDF qpdf;
        qpdf.processFile(file("raw.pdf").c_str());
        QPDFObjectHandle first = qpdf.getAllPages()[0];
        QPDFObjectHandle form = first.getKey("/Resources").getKey("/XObject").getKey("/Fm0");
        form.getDict().getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
        form.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Self", form);
        // The writer keeps the name's pointer until it has written.
        const std::string path = file("source.pdf");
        QPDFWriter writer(qpdf, path.c_str());
        writer.write();
    }

    // Only page 0 is passed in. The form and the annotation appearance must still be reached from
    // it, as the scan over every decoded stream below shows.
    pdf::ObjectDocument document = pdf::ObjectDocument::open(file("source.pdf"));
    strip_text_operators(document.page(0));
    document.write(file("stripped.pdf"));

    for (const std::string& stream : tolvane::testing::decoded_streams(file("stripped.pdf"))) {
        for (const char* word : {"Hello", "lo)", "again", "quoted"}) {
            EXPECT_EQ(stream.find(word), std::string::npos) << stream;
        }
    }
    const std::string content = tolvane::testing::page_content(file("stripped.pdf"), 0);
    EXPECT_NE(content.find("2 1 () \""), std::string::npos) << content;
    EXPECT_NE(content.find("/Fm0 Do"), std::string::npos);
    EXPECT_TRUE(pdf::TextDocument::open(file("stripped.pdf")).page_chars(0).empty());
}

TEST_F(PdfOverlayTest, FillColoursComeFromTheLinesColour) {
    struct Case {
        std::optional<PDFColor> color;
        std::array<double, 3> rgb;
    };
    // Both the empty colour and the missing colour give black. A single component is read as grey
    // and repeated. With two components the second fills the blue slot, and with four the fourth
    // is dropped. Once any component exceeds 1, all of them are divided by 255 and clamped: 300
    // gives 1, -5 gives 0 and 10 gives 10/255.
    const Case cases[] = {
        {std::nullopt, {0, 0, 0}},
        {PDFColor{}, {0, 0, 0}},
        {PDFColor{0.5}, {0.5, 0.5, 0.5}},
        {PDFColor{0, 128, 255}, {0, 128.0 / 255, 1}},  // components above 1 are on a 0..255 scale
        {PDFColor{300, -5, 10}, {1, 0, 10.0 / 255}},
        {PDFColor{0.2, 0.4}, {0.2, 0.4, 0.4}},
        {PDFColor{0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3}},
    };
    for (const Case& c : cases) {
        const std::array<double, 3> rgb = line_fill_rgb(c.color);
        // A tolerance is used because the expected values come from divisions.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-12);
    }
}

TEST_F(PdfOverlayTest, APageLeftAsItWasKeepsItsContentAndABlankTranslationDrawsNothing) {
    tolvane::testing::write_raw_pdf(
        file("two.pdf"), {{"BT /F1 12 Tf 72 700 Td (Kept) Tj ET"}, {"BT /F1 12 Tf 72 700 Td (Gone) Tj ET"}});
    // Page 0 keeps its source text, so its content must stay byte for byte the same and only the
    // four characters of "Kept" can be extracted.
    PDFPagePayload kept;
    kept.clear_source_text = false;
    // The blank line has a full box and baseline, so only its whitespace text can be the reason
    // nothing is drawn on page 1.
    PDFSegment blank;
    blank.text = "   ";
    blank.x0 = blank.source_x0 = 72;
    blank.x1 = 100;
    blank.top = 130;
    blank.bottom = 145;
    blank.source_baseline = 145;
    PDFPagePayload translated;
    translated.lines = {blank};
    // The blocks are derived from the same lines, so the payload's lines and blocks agree.
    translated.blocks = group_lines_into_blocks(translated.lines);

    // The renderer writes to the path it is given, here a subdirectory of the data directory, and
    // returns that path.
    const std::string written = render_native_overlay_pdf(file("two.pdf"), {kept, translated},
                                                          file("out/two.pdf"), "Roboto-Medium", "fit");
    EXPECT_EQ(written, file("out/two.pdf"));
    EXPECT_EQ(tolvane::testing::page_content(written, 0), tolvane::testing::page_content(file("two.pdf"), 0));
    const pdf::TextDocument output = pdf::TextDocument::open(written);
    EXPECT_EQ(output.page_chars(0).size(), 4u);
    EXPECT_TRUE(output.page_chars(1).empty());
}

}  // namespace
}  // namespace tolvane::file_handlers
