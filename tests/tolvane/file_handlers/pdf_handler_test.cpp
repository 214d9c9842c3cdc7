// The PDF handler end to end on PDFs that the tests draw: pages split, translated, redrawn over
// their stripped source and joined, and the text export.

#include "tolvane/file_handlers/pdf_handler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>

#include "handler_fixture.h"

// qpdf reads this macro from its own headers, so it has to be defined before the first qpdf
// include; it selects how qpdf exposes its older pointer holder type.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include "platform/pdf/object_document.h"
#include "platform/pdf/text_document.h"
#include "support/file_size_limit.h"
#include "support/pdf_documents.h"
#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers::testing {
namespace {

namespace fs = std::filesystem;
using tolvane::platform::pdf::TextDocument;
using tolvane::testing::PdfTextRun;
using tolvane::testing::RawPdfPage;

// The font names given to the PDF writer for test runs; the runs below use both, so pages can mix
// two embedded faces.
constexpr const char* ROBOTO = "Roboto-Medium";
constexpr const char* NOTO = "NotoSans-Medium";

// The stand-in translation: each word with a small letter becomes the first half of its letters
// written backwards ("Hello" becomes "eH"). Shorter than the source, so a translated line keeps
// its size and baseline, and no source word is left. Segment markers, all capitals and figures,
// pass unchanged.
std::string translate_words(const std::string& text) {
    // Walks the text once, copying every byte that is not a letter and rewriting each maximal run
    // of letters; for "Hello world." it yields "eH ow.".
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The cast keeps bytes above 127 from reaching isalpha as negative values; in the default
        // C locale such bytes, as in UTF-8 text, are not letters and are copied unchanged.
        if (!std::isalpha(static_cast<unsigned char>(text[i]))) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
        std::string word = text.substr(i, end - i);
        // Only words with at least one lowercase letter change, so a word in capitals such as
        // "PDF" passes through as it is, and digits never reach this test.
        if (std::any_of(word.begin(), word.end(),
                        [](char c) { return std::islower(static_cast<unsigned char>(c)); })) {
            // Keeps the first half, rounded down, but at least one letter: "page" keeps "pa",
            // "Closing" keeps "Clo", and a one-letter word such as "a" stays whole instead of
            // vanishing.
            word.resize(std::max<std::size_t>(1, word.size() / 2));
            // Reversing after the cut turns "pa" into "ap" and "Clo" into "olC"; the export test
            // looks for exactly these strings.
            std::reverse(word.begin(), word.end());
        }
        out += word;
        i = end;
    }
    return std::string(tolvane::strip_whitespace(out));
}

// The page's segments as the pipeline reads them.
std::vector<PDFSegment> segments_of(const std::string& pdf, int page) {
    // Each call reopens the file, so a source and its written output are read in exactly the same
    // way within one test.
    const TextDocument document = TextDocument::open(pdf);
    std::vector<PDFSegment> segments;
    // Segments are collected line by line in the grouping's order, so when two documents yield the
    // same count the i-th segments can be compared pairwise, as expect_translated_in_place does.
    const auto chars = pdf_chars_from_extractor(document.page_chars(page));
    for (const PDFTextLine& line : detail::group_chars_into_lines(detail::dedupe_native_chars(chars))) {
        for (PDFSegment& s : detail::chars_to_segments(line)) segments.push_back(std::move(s));
    }
    return segments;
}

// Counts the raw extracted characters, before any dedupe or grouping; expect_translated_in_place
// compares this with the non-space characters of the redrawn segments, so any glyph left from the
// source raises the count.
std::size_t char_count(const std::string& pdf, int page) {
    return TextDocument::open(pdf).page_chars(page).size();
}

// Where a document's outline and links lead, by page number, and what else it carries besides
// its pages; named destinations are resolved as a viewer resolves them.
struct Navigation {
    std::vector<std::string> outline;             // "title -> page", depth first
    std::vector<std::vector<std::string>> links;  // per page: "page N" or the web address
    // One entry per page: the unparsed label dictionary, or an empty string for a page without a
    // label.
    std::vector<std::string> labels;
    // Filled only when the trailer's /Info holds a string under /Title; author works the same way,
    // and the language comes from the catalog's /Lang.
    std::string title;
    std::string author;
    std::string language;
    // True only when the catalog's /PageMode is the name /UseOutlines.
    bool outline_shown = false;
    // The defaulted comparison checks every field, so one EXPECT_EQ covers outline, links, labels,
    // info, language and page mode together.
    bool operator==(const Navigation&) const = default;
};

// googletest finds this overload through argument-dependent lookup and uses it to print a
// Navigation in failure messages; without it a mismatch would be shown as raw bytes.
void PrintTo(const Navigation& n, std::ostream* out) {
    *out << "outline:";
    for (const auto& item : n.outline) *out << " [" << item << "]";
    *out << " links:";
    for (const auto& page : n.links) {
        *out << " {";
        for (const auto& link : page) *out << link << ";";
        *out << "}";
    }
    *out << " labels:";
    for (const auto& label : n.labels) *out << " " << label;
    *out << " info: " << n.title << " / " << n.author << " lang: " << n.language
         << " shown: " << n.outline_shown;
}

// Reads the file with qpdf and identifies pages by object and generation number, so a destination
// counts as leading to page N only if it points at that very page object of this file.
Navigation navigation_of(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    QPDFOutlineDocumentHelper outlines(pdf);
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    // A name or string is a named destination and is looked up first; the lookup may give a
    // dictionary whose /D holds the explicit array. The array's first item must be an indirect
    // reference to one of this document's pages: a destination whose first item is the second page
    // object gives "page 2", an empty or non-array one "nowhere", and a reference to anything else
    // "no page".
    const auto page_of = [&](QPDFObjectHandle destination) -> std::string {
        if (destination.isName() || destination.isString())
            destination = outlines.resolveNamedDest(destination);
        if (destination.isDictionary()) destination = destination.getKey("/D");
        if (!destination.isArray() || destination.getArrayNItems() == 0) return "nowhere";
        QPDFObjectHandle target = destination.getArrayItem(0);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (target.isIndirect() && pages[i].getObjGen() == target.getObjGen())
                return "page " + std::to_string(i + 1);
        }
        return "no page";
    };
    // Outline items and link annotations both name their target either directly under /Dest or
    // through an action under /A; a URI action yields its address, and any other action is read as
    // one carrying a destination under /D.
    const auto target_of = [&](QPDFObjectHandle item) -> std::string {
        if (item.hasKey("/Dest")) return page_of(item.getKey("/Dest"));
        QPDFObjectHandle action = item.getKey("/A");
        if (action.getKey("/S").isNameAndEquals("/URI")) return action.getKey("/URI").getUTF8Value();
        return page_of(action.getKey("/D"));
    };
    Navigation n;
    // Held in a std::function because a lambda cannot name itself; the walk is depth first and
    // each level adds two spaces, so a child of "Second page" appears as "  Introduction -> page
    // 1" right after its parent.
    std::function<void(const std::vector<QPDFOutlineObjectHelper>&, const std::string&)> walk =
        [&](const std::vector<QPDFOutlineObjectHelper>& items, const std::string& indent) {
            for (QPDFOutlineObjectHelper item : items) {
                n.outline.push_back(indent + item.getTitle() + " -> " + target_of(item.getObjectHandle()));
                walk(item.getKids(), indent + "  ");
            }
        };
    walk(outlines.getTopLevelOutlines(), "");
    // Labels and links are gathered in one pass over the pages, so both vectors get exactly one
    // entry per page, even for pages with no annotations or label.
    QPDFPageLabelDocumentHelper labels(pdf);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        n.links.emplace_back();
        QPDFObjectHandle annotations = pages[i].getKey("/Annots");
        // A page without /Annots gives a non-array and adds nothing; annotations other than links
        // are skipped, and links keep their order in the array.
        for (int a = 0; annotations.isArray() && a < annotations.getArrayNItems(); ++a) {
            QPDFObjectHandle annotation = annotations.getArrayItem(a);
            if (annotation.getKey("/Subtype").isNameAndEquals("/Link"))
                n.links.back().push_back(target_of(annotation));
        }
        // The page index given here counts from zero, so index i is the i-th page of getAllPages.
        QPDFObjectHandle label = labels.getLabelForPage(static_cast<long long>(i));
        n.labels.push_back(label.isNull() ? "" : label.unparse());
    }
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (info.getKey("/Title").isString()) n.title = info.getKey("/Title").getUTF8Value();
    if (info.getKey("/Author").isString()) n.author = info.getKey("/Author").getUTF8Value();
    if (pdf.getRoot().getKey("/Lang").isString()) n.language = pdf.getRoot().getKey("/Lang").getUTF8Value();
    n.outline_shown = pdf.getRoot().getKey("/PageMode").isNameAndEquals("/UseOutlines");
    return n;
}

// Every fake engine call answers with translate_words of its text, so a test can compute the exact
// expected text of each segment.
class PdfHandlerTest : public HandlerTest {
protected:
    PdfHandlerTest() {
        fake_.set_translator(
            [](const tolvane::testing::FakeBackendCall& call) { return translate_words(call.text); });
    }

    // Draws the given pages into a new PDF in the test folder and returns its path.
    std::string pdf_source(const std::string& name, const std::vector<tolvane::testing::PdfTestPage>& pages) {
        const std::string path = (dir_.path() / name).string();
        tolvane::testing::write_text_pdf(path, pages);
        return path;
    }

    // Lists only the direct entries of the out folder, sorted, so a test can check exactly which
    // files a job leaves there.
    std::vector<std::string> files_in_out() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path() / "out")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every source segment comes back translated, at its place (within 1 pt: its left end and
    // the line its glyphs stand on), not larger than it was, in its colour.
    void expect_translated_in_place(const std::string& source, const std::string& output, int page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const std::vector<PDFSegment> before = segments_of(source, page);
        const std::vector<PDFSegment> after = segments_of(output, page);
        // Equal counts are required before the pairwise loop, since comparing by index says
        // nothing once lines were merged or split.
        ASSERT_EQ(after.size(), before.size());
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(before[i].text);
            // Since translate_words rewrites each word on its own, its result for a source segment
            // is the text that segment must read after the run.
            EXPECT_EQ(after[i].text, translate_words(before[i].text));
            EXPECT_NEAR(after[i].x0, before[i].x0, 1.0);
            EXPECT_NEAR(after[i].source_baseline, before[i].source_baseline, 1.0);
            // The 0.01 allows for rounding in the extracted size; anything larger means the text
            // was drawn bigger than its source.
            EXPECT_LE(after[i].source_font_size, before[i].source_font_size + 0.01);
            // Both colours must have been read; the ASSERT ends this helper's checks for the page
            // if either is missing.
            ASSERT_TRUE(after[i].pdf_color && before[i].pdf_color);
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR((*after[i].pdf_color)[c], (*before[i].pdf_color)[c], 0.01);
            // Spaces are left out of the count because the page's extracted characters are
            // compared with it below.
            drawn +=
                std::count_if(after[i].text.begin(), after[i].text.end(), [](char c) { return c != ' '; });
        }
        // Nothing of the source is left beside the translation.
        EXPECT_EQ(char_count(output, page), drawn);
    }
};

// RGB components from 0 to 1, checked within 0.01 after the round trip through a written PDF.
const std::array<double, 3> BLACK{0, 0, 0};
const std::array<double, 3> BLUE{0, 0.2, 0.8};
const std::array<double, 3> RED{0.8, 0, 0};

// Three pages of different kinds: a first page with a title, body lines and a two-column row, an
// empty second page, and a smaller third page with a title and a red line of figures.
std::vector<tolvane::testing::PdfTestPage> three_pages() {
    return {
        {595,
         842,
         {{"Quarterly report", 72, 80, 20, NOTO, BLUE},
          {"Tolvane translates the documents on this processor,", 72, 110, 10, ROBOTO, BLACK},
          {"and draws the text again where it stood.", 72, 122, 10, ROBOTO, BLACK},
          {"Item", 72, 160, 10, ROBOTO, BLACK},
          {"Price", 300, 160, 10, ROBOTO, RED}}},
        {595, 842, {}},  // a page without text, as a scanned page is
        {420,
         595,
         {{"Second report page", 50, 60, 12, ROBOTO, BLACK}, {"2024-01-15 12.50", 50, 90, 9, NOTO, RED}}},
    };
}

TEST_F(PdfHandlerTest, EveryPageWithTextIsRedrawnInPlaceAndTheUsersFilesStayAsTheyWere) {
    const std::string source = pdf_source("report.pdf", three_pages());
    const std::string source_bytes = read(source);
    // Files of the user named like the job's page files.
    tolvane::testing::write_file(dir_.path() / "out" / "report_page_extra.pdf", "the user's own file");
    // Named exactly like the job's first page file; the checks below prove it is neither
    // overwritten nor deleted.
    tolvane::testing::write_file(dir_.path() / "out" / "report_page_0001.pdf", "the user's letter");

    const std::string output = run(source);
    EXPECT_EQ(output, destination("report.pdf"));
    // The empty page is part of the output too, so the count stays three.
    ASSERT_EQ(TextDocument::open(output).page_count(), 3);
    expect_translated_in_place(source, output, 0);
    // Figures only: returned unchanged by the engine, and still drawn anew over a stripped page.
    expect_translated_in_place(source, output, 2);
    // The page without text keeps its content stream as it was.
    EXPECT_EQ(tolvane::testing::page_content(output, 1), tolvane::testing::page_content(source, 1));
    const auto size = TextDocument::open(output).page_size(2);
    // The third page keeps its own 420 by 595 size, not the first page's.
    EXPECT_EQ(std::tie(size.width, size.height), std::make_tuple(420.0, 595.0));

    // The source file itself must be left byte for byte as it was.
    EXPECT_EQ(read(source), source_bytes);
    EXPECT_EQ(files_in_out(),
              (std::vector<std::string>{"report.pdf", "report_page_0001.pdf", "report_page_extra.pdf"}));
    EXPECT_EQ(read((dir_.path() / "out" / "report_page_0001.pdf").string()), "the user's letter");

    // Three page events plus at least two finalizing ones; with only one, the checks below that
    // finalizing starts at 0.88 and ends at 0.99 could not both hold.
    ASSERT_GE(events_.size(), 5u);
    // Pages share the span from 0.12 to 0.88 evenly: after page 1 the bar is at 0.12 + 0.76/3,
    // about 0.3733, after page 2 about 0.6267, after page 3 at 0.88.
    const double fractions[] = {0.12 + 0.76 / 3, 0.12 + 0.76 * 2 / 3, 0.88};
    // The empty page still reports, with a note that it was kept as it was.
    const char* details[] = {"Page 1/3", "Page 2/3 kept original", "Page 3/3"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events_[i].stage, "Rendering PDF");
        EXPECT_NEAR(events_[i].progress, fractions[i], 1e-12);
        EXPECT_EQ(events_[i].detail, details[i]);
        EXPECT_EQ(events_[i].current, std::optional<int>(i + 1));
        EXPECT_EQ(events_[i].total, std::optional<int>(3));
    }
    // The join moves the bar on from where the pages left it.
    for (std::size_t i = 3; i < events_.size(); ++i) {
        EXPECT_EQ(events_[i].stage, "Finalizing PDF");
        EXPECT_EQ(events_[i].detail, "Writing output PDF");
        EXPECT_EQ(events_[i].current, std::nullopt);
        EXPECT_EQ(events_[i].total, std::nullopt);
        if (i > 3) {
            EXPECT_GT(events_[i].progress, events_[i - 1].progress);
        }
    }
    // Finalizing starts where the pages ended and must rise strictly up to 0.99 on its last event.
    EXPECT_NEAR(events_[3].progress, 0.88, 1e-12);
    EXPECT_NEAR(events_.back().progress, 0.99, 1e-12);
    EXPECT_NEAR(events_[0].progress, 0.3733, 1e-4);
    EXPECT_NEAR(events_[1].progress, 0.6267, 1e-4);
    // Each page's texts reach the model together: page 1's four lines (Item and Price as one
    // marked line), then page 3's title; its figures need no model.
    EXPECT_EQ(fake_.batch_sizes(), (std::vector<std::size_t>{4, 1}));
}

TEST_F(PdfHandlerTest, NoSourceTextIsLeftInContentFormsOrAppearances) {
    RawPdfPage page;
    // Text in a plain Tj, then in a TJ array with a kerning gap, then a form XObject drawn by Do;
    // the form and an annotation appearance each hold text of their own.
    page.content = "BT /F1 14 Tf 72 760 Td (Hello page) Tj 0 -20 Td [(Shown) -250 (apart)] TJ ET /Fm0 Do";
    page.form_content = "BT /F1 12 Tf 72 600 Td (Hello form) Tj ET";
    page.annotation_content = "BT /F1 10 Tf 5 20 Td (Hello stamp) Tj ET";
    const std::string source = (dir_.path() / "forms.pdf").string();
    tolvane::testing::write_raw_pdf(source, {page});

    const std::string output = run(source);
    // Every decoded stream of the output is searched, form and appearance streams included, so
    // text that extraction would miss still counts.
    for (const std::string& stream : tolvane::testing::decoded_streams(output)) {
        for (const char* word : {"Hello", "Shown", "apart"}) EXPECT_EQ(stream.find(word), std::string::npos);
    }
    std::string text;
    std::string fonts;
    // Characters are concatenated without spaces; "Hello page" translates to "eH ap" and so
    // appears as "eHap", and "Hello form" as "eHof".
    for (const auto& c : TextDocument::open(output).page_chars(0)) {
        text += c.text;
        fonts += c.fontname + " ";
    }
    EXPECT_NE(text.find("eHap"), std::string::npos) << text;
    EXPECT_NE(text.find("eHof"), std::string::npos) << text;
    // No output font is set: the default one draws what the source drew in an unknown font.
    EXPECT_NE(fonts.find("Roboto-Medium"), std::string::npos) << fonts;
}

TEST_F(PdfHandlerTest, RotatedPagesAndBoxesAwayFromTheOriginGetTheTranslationInPlace) {
    // Each page's content is turned and moved with the page's box and rotation, so that its text
    // reads level on the displayed page, 40 pt from its left edge.
    const std::string text =
        "BT /F1 12 Tf 40 300 Td (Hello rotated world) Tj 0 -40 Td (Second line here) Tj ET";
    // Each page gives its content, empty form and appearance text, a first box, an optional second
    // box and a rotation; the cm operator at the start of each content maps the same text to where
    // it reads level on that page as displayed.
    const std::vector<RawPdfPage> pages = {
        {"1 0 0 1 100 200 cm " + text, "", "", {100, 200, 695, 1042}},
        {"0 1 -1 0 400 60 cm " + text, "", "", {0, 0, 595, 842}, std::array<double, 4>{50, 60, 400, 500}, 90},
        {"-1 0 0 -1 595 842 cm " + text, "", "", {0, 0, 595, 842}, std::nullopt, 180},
        {"0 -1 1 0 0 700 cm " + text,
         "",
         "",
         {-30, -40, 565, 802},
         std::array<double, 4>{0, 0, 500, 700},
         270},
    };
    const std::string source = (dir_.path() / "turned.pdf").string();
    tolvane::testing::write_raw_pdf(source, pages);
    // Drawn in the standard font itself, so that the widths match and nothing is shrunk.
    settings_.output_font_name = "Helvetica";

    const std::string output = run(source);
    for (int page = 0; page < 4; ++page) {
        const std::vector<PDFSegment> level = segments_of(source, page);
        // Both lines must be found in the source, the first at x 40, before the output is
        // compared; otherwise a passing comparison would say nothing about placement.
        ASSERT_EQ(level.size(), 2u);
        EXPECT_NEAR(level[0].x0, 40, 0.01);
        expect_translated_in_place(source, output, page);
        // The redrawn page keeps the source page's rotation value.
        EXPECT_EQ(platform::pdf::ObjectDocument::open(output).page_geometry(page).rotation,
                  platform::pdf::ObjectDocument::open(source).page_geometry(page).rotation);
    }
}

TEST_F(PdfHandlerTest, APageTurnedWithItsTextIsTranslatedInItsOwnFrameAndStaysTurned) {
    // Level text on pages turned as a viewer turns them: sideways or upside down as displayed.
    const std::string text =
        "BT /F1 12 Tf 72 700 Td (Hello turned world) Tj 0 -40 Td (Second line here) Tj ET";
    std::vector<RawPdfPage> pages;
    // Rotation only, with no matching cm: as displayed, the text runs sideways or upside down.
    for (const int rotation : {90, 180, 270})
        pages.push_back({text, "", "", {0, 0, 595, 842}, std::nullopt, rotation});
    const std::string source = (dir_.path() / "viewer.pdf").string();
    tolvane::testing::write_raw_pdf(source, pages);
    settings_.output_font_name = "Helvetica";
    const std::string output = run(source);

    // Both read unturned, where the text is level.
    const auto unturned = [this](const std::string& path, const std::string& name) {
        auto document = platform::pdf::ObjectDocument::open(path);
        for (int page = 0; page < document.page_count(); ++page) document.set_page_rotation(page, 0);
        const std::string copy = (dir_.path() / name).string();
        document.write(copy);
        return copy;
    };
    const std::string source_level = unturned(source, "source-level.pdf");
    const std::string output_level = unturned(output, "output-level.pdf");
    for (int page = 0; page < 3; ++page) {
        // The output must keep the rotation the test set, 90, 180 or 270.
        EXPECT_EQ(platform::pdf::ObjectDocument::open(output).page_geometry(page).rotation,
                  pages[page].rotate);
        ASSERT_EQ(segments_of(source_level, page).size(), 2u);
        expect_translated_in_place(source_level, output_level, page);
    }
}

// The page's segments with the opacity percent of their glyphs.
std::vector<std::pair<std::string, long>> painted_segments(const std::string& pdf, int page) {
    std::vector<std::pair<std::string, long>> out;
    for (const PDFSegment& s : segments_of(pdf, page)) out.emplace_back(s.text, std::lround(s.opacity * 100));
    return out;
}

TEST_F(PdfHandlerTest, TextDrawnInvisiblyOrFaintlyIsTranslatedAndDrawnSo) {
    // A scanned page: a light image with the words an OCR tool read laid over it unpainted; and
    // a page with a faint and a plain line.
    const std::string light_image =
        "q 520 0 0 200 40 600 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \xE0\xE8\xE8\xE0 EI Q ";
    RawPdfPage scan;
    // 3 Tr sets the text render mode that neither fills nor strokes the glyphs, so the words are
    // present but not painted.
    scan.content = light_image +
                   "3 Tr BT /F1 14 Tf 72 760 Td (Hidden scanned words) Tj 0 -40 Td (More hidden words) Tj ET";
    RawPdfPage mixed;
    mixed.content =
        "q /Faint gs BT /F1 14 Tf 72 760 Td (Faint words here) Tj ET Q "
        "BT /F1 14 Tf 72 700 Td (Plain words here) Tj ET";
    const std::string source = (dir_.path() / "scan.pdf").string();
    tolvane::testing::write_raw_pdf(source, {scan, mixed});
    settings_.output_font_name = "Helvetica";

    const std::string output = run(source);
    using Painted = std::vector<std::pair<std::string, long>>;
    // Invisible text is extracted with opacity 0, and the output must keep it unpainted rather
    // than show the translation.
    EXPECT_EQ(painted_segments(output, 0), (Painted{{translate_words("Hidden scanned words"), 0},
                                                    {translate_words("More hidden words"), 0}}));
    EXPECT_EQ(painted_segments(output, 1), (Painted{{translate_words("Faint words here"), 30},
                                                    {translate_words("Plain words here"), 100}}));
    // As a viewer shows them: the scan as it was, the faint line light, the plain one dark.
    const double hidden = tolvane::testing::dark_share(output, 0, 60, 60, 400, 120);
    const double faint = tolvane::testing::dark_share(output, 1, 60, 65, 400, 90);
    const double plain = tolvane::testing::dark_share(output, 1, 60, 125, 400, 150);
    // No dark pixels in the scan's area: the redrawn words stay invisible and the image stays
    // light.
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(faint, 0);
    EXPECT_GT(plain, 0.01);
    // The same area of the source is dark, which shows the measure can detect that line at all.
    EXPECT_GT(tolvane::testing::dark_share(source, 1, 60, 125, 400, 150), 0.01);
}

TEST_F(PdfHandlerTest, AnEngineErrorKeepsThatPageAsItWasAndTheJobGoesOn) {
    std::vector<tolvane::testing::PdfTestPage> pages = three_pages();
    // The middle page gets text so the failing call has a page to hit.
    pages[1].runs = {{"Middle page text", 72, 100, 10, ROBOTO, BLACK}};
    const std::string source = pdf_source("report.pdf", pages);
    // Any engine call whose text holds "Middle" fails with this message.
    fake_.fail_on_text("Middle", "The model failed");

    const std::string output = run(source);
    expect_translated_in_place(source, output, 0);
    expect_translated_in_place(source, output, 2);
    EXPECT_EQ(tolvane::testing::page_content(output, 1), tolvane::testing::page_content(source, 1));
    std::vector<std::string> shown = details();
    // std::unique drops only neighbouring repeats, collapsing the repeated "Writing output PDF"
    // details into one.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Page 1/3", "Page 2/3 kept original (The model failed)",
                                               "Page 3/3", "Writing output PDF"}));
}

TEST_F(PdfHandlerTest, ACancelDuringPageTwoLeavesNothingBehind) {
    std::vector<tolvane::testing::PdfTestPage> pages = three_pages();
    pages[1].runs = {{"Middle page text", 72, 100, 10, ROBOTO, BLACK}};
    const std::string source = pdf_source("report.pdf", pages);
    // The cancel is set while page 2 is being translated, yet the call still returns a
    // translation, so the job must notice the cancel by itself.
    fake_.set_translator([this](const tolvane::testing::FakeBackendCall& call) {
        if (call.text.find("Middle") != std::string::npos) settings_.cancel_event->set();
        return translate_words(call.text);
    });
    EXPECT_THROW(run(source), BatchCancelledError);
    // Neither a partial PDF nor any file of page 1 remains.
    EXPECT_EQ(files_in_out(), std::vector<std::string>{});
    // Page 2 never reports, since the job stops before its progress event.
    EXPECT_EQ(details(), std::vector<std::string>{"Page 1/3"});
}

TEST_F(PdfHandlerTest, AFileThatCannotBeReadFailsWithItsReasonAndWithoutOutput) {
    const std::string plain = pdf_source("plain.pdf", three_pages());
    // An encrypted copy of a readable PDF, so only the lock makes it fail.
    tolvane::testing::write_encrypted_pdf(plain, dir_.path() / "locked.pdf", "secret");
    tolvane::testing::write_file(dir_.path() / "empty.pdf", "");
    tolvane::testing::write_file(dir_.path() / "notes.pdf", "These are notes, not a PDF.\n");
    const std::string plain_bytes = read(plain);
    // The first third of a valid file: it starts like a PDF but the rest is missing.
    tolvane::testing::write_file(dir_.path() / "cut.pdf", plain_bytes.substr(0, plain_bytes.size() / 3));
    // A PDF written with zero pages.
    tolvane::testing::write_raw_pdf(dir_.path() / "blank.pdf", {});
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"locked.pdf", "The PDF file is encrypted and cannot be opened without a password"},
        {"empty.pdf", "The PDF file is damaged or not a PDF"},
        {"notes.pdf", "The PDF file is damaged or not a PDF"},
        {"cut.pdf", "The PDF file is damaged or not a PDF"},
        {"blank.pdf", "The PDF file has no pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        try {
            run((dir_.path() / c.name).string());
            ADD_FAILURE() << "expected a failure";
        } catch (const BatchCancelledError&) {
            ADD_FAILURE() << "not a cancellation";
        } catch (const std::runtime_error& error) {
            const std::string expected =
                std::string("PDF translation failed: ") + c.reason + ": " + (dir_.path() / c.name).string();
            // Only the prefix is compared, so the message may go on after the path.
            EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected) << error.what();
        }
        // The failure comes before any progress event is sent.
        EXPECT_TRUE(events_.empty());
        EXPECT_FALSE(fs::exists(destination(c.name)));
    }
}

TEST_F(PdfHandlerTest, AnOutputThatCannotBeWrittenWholeFailsTheJobAndLeavesNothing) {
    std::vector<tolvane::testing::PdfTestPage> pages = tolvane::testing::two_column_document(6);
    const std::string source = pdf_source("book.pdf", pages);
    const std::string written = run(source);
    // The size of a complete output, measured by a first run that succeeds.
    const auto size = static_cast<rlim_t>(fs::file_size(written));
    fs::remove(written);
    events_.clear();
    {
        // The disk fills up as the output's last bytes go out, once every page file is written.
        const tolvane::testing::FileSizeLimit full_disk(size - 1);
        // With the limit one byte below the whole output, the page files can still be written and
        // only the last bytes of the joined file are refused.
        try {
            run(source);
            ADD_FAILURE() << "the job succeeded";
        } catch (const std::runtime_error& error) {
            const std::string expected =
                "PDF translation failed: The PDF file cannot be written: " + written + " (File too large)";
            // The whole message is compared: the system's reason for the refused write is appended
            // in parentheses.
            EXPECT_EQ(error.what(), expected);
        }
    }
    EXPECT_EQ(details().back(), "Writing output PDF");  // every page was done
    // The partial output is removed as well.
    EXPECT_EQ(files_in_out(), std::vector<std::string>{});
}

TEST_F(PdfHandlerTest, TheOutputLeadsWhereTheSourceLedAndCarriesItsDocumentParts) {
    std::vector<tolvane::testing::PdfTestPage> pages = three_pages();
    pages[1].runs = {{"Second page text", 72, 100, 10, ROBOTO, BLACK}};
    const std::string source = (dir_.path() / "manual.pdf").string();
    tolvane::testing::write_navigation_pdf(source, pages);
    // The source's navigation is checked first, so a fixture that wrote none cannot make the later
    // comparison pass trivially.
    const Navigation before = navigation_of(source);
    ASSERT_EQ(before.outline, (std::vector<std::string>{"Second page -> page 2", "  Introduction -> page 1",
                                                        "Chapter three -> page 3"}));
    ASSERT_EQ(before.links[0],
              (std::vector<std::string>{"page 3", "page 3", "page 1", "https://example.org/"}));

    const std::string output = run(source);
    // The whole Navigation must match: outline targets, each page's links, labels, title, author,
    // language and whether the outline opens shown.
    EXPECT_EQ(navigation_of(output), before);
    expect_translated_in_place(source, output, 0);
}

TEST_F(PdfHandlerTest, TheOutputHoldsEachImageAndEachFontOnce) {
    // Slides whose pages all name one list of every image, each image with a soft mask.
    const std::string deck = (dir_.path() / "deck.pdf").string();
    tolvane::testing::write_slide_deck_pdf(deck, 8, 3);
    const std::string deck_output = run(deck);
    const tolvane::testing::HeldObjects deck_held = tolvane::testing::held_objects(deck_output);
    EXPECT_EQ(deck_held.images, 4);  // three slide images and the form's
    EXPECT_EQ(deck_held.masks, 1);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tolvane::testing::drawn_slide_image(deck_output, i, tolvane::testing::SLIDE_IMAGE_BOX),
                  (tolvane::testing::DrawnImage{true, i % 3 != 1}));
    }
    EXPECT_TRUE(tolvane::testing::drawn_slide_image(deck_output, 0, tolvane::testing::SLIDE_FORM_BOX).shown);

    // Text pages in one font: the source's copy of it, and one more for what is drawn anew on
    // all the pages.
    std::vector<tolvane::testing::PdfTestPage> pages;
    for (const char* text : {"First page text", "Second page text", "Third page text", "Fourth page text"}) {
        pages.push_back({595, 842, {{text, 72, 100, 10, ROBOTO, BLACK}}});
    }
    const std::string text_source = pdf_source("text.pdf", pages);
    // The source embeds a single font program shared by all four pages.
    ASSERT_EQ(tolvane::testing::held_objects(text_source).font_programs, 1);
    const std::string text_output = run(text_source);
    // The output adds exactly one more, so the font for the redrawn text is embedded once for all
    // pages, not per page.
    EXPECT_EQ(tolvane::testing::held_objects(text_output).font_programs, 2);
    for (int i = 0; i < 4; ++i) expect_translated_in_place(text_source, text_output, i);
}

TEST_F(PdfHandlerTest, PageFilesAreNamedAfterTheDestination) {
    struct Case {
        const char* destination;
        int page;
        const char* expected;
    };
    // Page files go into the folder passed first; the destination only gives the stem, with spaces
    // turned into underscores and parentheses dropped, and the number is padded to four digits but
    // never cut, as 10000 shows.
    const Case cases[] = {
        {"/out/report_de.pdf", 1, "/job/report_de_page_0001.pdf"},
        {"/out/report_de.pdf", 10000, "/job/report_de_page_10000.pdf"},
        {"/out/Annual report (de).pdf", 12, "/job/Annual_report_de_page_0012.pdf"},
        {"relative.pdf", 3, "/job/relative_page_0003.pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::pdf_page_output_path("/job", c.destination, c.page), c.expected);
    }
}

TEST_F(PdfHandlerTest, TheTextExportKeepsRunningHeadersAndTranslatesTheRest) {
    const std::string long_line(40, 'x');
    // Repeated on both pages like the header, but the export still translates it, unlike the short
    // "Annual report".
    const std::string repeated_long = "Every page repeats this long line " + std::string(100, 'y');
    const std::string source = pdf_source(
        "book.pdf",
        {{595,
          842,
          {{"Annual report", 72, 40, 9}, {"First page body", 72, 100}, {repeated_long, 20, 140, 4}}},
         {595,
          842,
          {{"Annual report", 72, 40, 9}, {"Closing words", 72, 100}, {repeated_long, 20, 140, 4}}}});
    settings_.pdf_export_format = "txt";
    const std::string output = run(source, "book.txt");
    EXPECT_EQ(output, destination("book.txt"));
    const std::string text = read(output);
    const std::string translated_long = translate_words(repeated_long);
    // "Annual report" must appear untouched, while the bodies appear translated: "First page body"
    // as "iF ap ob" and "Closing words" as "olC ow".
    for (const std::string& expected :
         {std::string("Annual report"), std::string("iF ap ob"), std::string("olC ow"), translated_long}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // At least one blank line appears in the text, and the text ends without a newline.
    EXPECT_NE(text.find("\n\n"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    // Exactly four events; the extraction stage stands at 0.35, and translation ends at 0.95 with
    // the last page's count.
    ASSERT_EQ(events_.size(), 4u);
    EXPECT_EQ(events_[1].stage, "Extracting PDF text");
    EXPECT_NEAR(events_[1].progress, 0.35, 1e-12);
    EXPECT_EQ(events_[3].stage, "Translating PDF text");
    EXPECT_NEAR(events_[3].progress, 0.95, 1e-12);
    EXPECT_EQ(events_[3].detail, "Page 2/2");
}

}  // namespace
}  // namespace tolvane::file_handlers::testing
