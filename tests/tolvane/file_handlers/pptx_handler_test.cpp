/*
 * Checks the PPTX handler end to end: each test builds a package with OfficePackage, runs
 * handle_pptx through an OfficeJob, then compares what the job's fake engine received (texts,
 * batch sizes, call count), the progress events and details, and the XML entries read back from
 * the destination archive with zip_entry. The expectations show the fake's default translation as
 * the text with "[de] " in front. Cases that need every run's change to be visible switch in
 * upper_case_translator instead. Every test or case builds its own OfficeJob, so calls and events
 * never carry over between runs.
 */
#include "tolvane/file_handlers/pptx_handler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/office_documents.h"

namespace tolvane::file_handlers {
namespace {

using tolvane::testing::C_NAMESPACES;
using tolvane::testing::OfficeJob;
using tolvane::testing::OfficePackage;
using tolvane::testing::P_NAMESPACES;
using tolvane::testing::pptx_paragraph;
using tolvane::testing::pptx_slide;
using tolvane::testing::pptx_text_shape;
using tolvane::testing::XML_HEADER;
using tolvane::testing::zip_entry;
using Texts = std::vector<std::string>;

// One extension names both the source and the destination of a job, so job.source(PPTX) and
// job.destination(PPTX) always pair up.
constexpr const char* PPTX = ".pptx";

std::string slide_with(const std::string& text) {
    // Builds one text shape holding a single paragraph; callers place it inside a slide or a notes
    // shape tree.
    return pptx_text_shape(2, pptx_paragraph({text}));
}

// A chart with a title, an axis title and category names that are cached values, not text.
std::string bar_chart() {
    // Only the two <a:t> texts may be translated; the <c:f> formula and the cached
    // <c:v>North</c:v> must come back unchanged, which the chart checks in the first test rely on.
    return std::string(XML_HEADER) + "<c:chartSpace " + C_NAMESPACES +
           "><c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Sales</a:t></a:r></a:p></c:rich></"
           "c:tx>"
           "</c:title><c:plotArea><c:barChart><c:ser><c:cat><c:strRef><c:f>Sheet1!$A$2</c:f><c:strCache>"
           "<c:ptCount val=\"1\"/><c:pt "
           "idx=\"0\"><c:v>North</c:v></c:pt></c:strCache></c:strRef></c:cat></c:ser>"
           "</c:barChart><c:catAx><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Region</a:t></a:r></a:p>"
           "</c:rich></c:tx></c:title></c:catAx></c:plotArea></c:chart></c:chartSpace>";
}

// slide10 is added after slide1 and slide2 but sorts between them because entry names compare as
// strings: "slide1.xml" < "slide10.xml" < "slide2.xml". The expected order is therefore First,
// Tenth, Second, then the notes slide, then the chart's two texts.
TEST(PptxHandler, SlidesNotesAndChartsAreVisitedInNameOrder) {
    OfficeJob job;
    OfficePackage package = OfficePackage::pptx({slide_with("First"), slide_with("Second")});
    package.set("ppt/slides/slide10.xml", pptx_slide(slide_with("Tenth")));
    package.set("ppt/notesSlides/notesSlide1.xml", std::string(XML_HEADER) + "<p:notes " + P_NAMESPACES +
                                                       "><p:cSld><p:spTree>" + slide_with("Note") +
                                                       "</p:spTree></p:cSld></p:notes>");
    package.set("ppt/charts/chart1.xml", bar_chart());
    package.write(job.source(PPTX));
    // The layout is read before the run so the last check can prove an entry without translatable
    // text is copied byte for byte.
    const std::string layout = zip_entry(job.source(PPTX), "ppt/slideLayouts/slideLayout1.xml");
    // handle_pptx must return the destination path as a string.
    EXPECT_EQ(job.run(handle_pptx, job.source(PPTX), PPTX), job.destination(PPTX).string());

    EXPECT_EQ(job.fake.texts(), (Texts{"First", "Tenth", "Second", "Note", "Sales", "Region"}));
    // Six texts from four entries go to the engine in one batch, not one call per entry.
    EXPECT_EQ(job.fake.batch_sizes(), (std::vector<std::size_t>{6}));
    // Details name the entry of each text, one per text, so chart1.xml appears once for the title
    // and once for the axis title.
    EXPECT_EQ(job.details(), (Texts{"slide1.xml", "slide10.xml", "slide2.xml", "notesSlide1.xml",
                                    "chart1.xml", "chart1.xml"}));
    EXPECT_EQ(job.events.front().stage, "Translating PPTX");
    // The last event's total is the six texts, and its progress is exactly 1.0.
    EXPECT_EQ(job.events.back().total, 6);
    EXPECT_DOUBLE_EQ(job.events.back().progress, 1.0);

    const std::string chart = zip_entry(job.destination(PPTX), "ppt/charts/chart1.xml");
    EXPECT_NE(chart.find("<a:t>[de] Sales</a:t>"), std::string::npos);
    EXPECT_NE(chart.find("<a:t>[de] Region</a:t>"), std::string::npos);
    EXPECT_NE(chart.find("<c:v>North</c:v>"), std::string::npos);
    // rfind(..., 0) == 0 is a prefix test: the rewritten chart must start with this XML
    // declaration, a newline, and then the root element.
    EXPECT_EQ(chart.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<c:chartSpace xmlns:c=", 0), 0u);
    EXPECT_EQ(zip_entry(job.destination(PPTX), "ppt/slideLayouts/slideLayout1.xml"), layout);
}

TEST(PptxHandler, ParagraphsGoUntrimmedAndKeepTheFirstRunsFormatting) {
    OfficeJob job;
    const std::string paragraph =
        "<a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t> Big </a:t></a:r><a:r><a:rPr "
        "lang=\"en-US\"/><a:t>news</a:t></a:r>"
        "<a:br><a:rPr lang=\"en-US\"/></a:br><a:fld id=\"{1}\" type=\"slidenum\"><a:t>3</a:t></a:fld></a:p>";
    // This overload of job.run takes the package itself rather than a path that was already
    // written.
    job.run(handle_pptx, OfficePackage::pptx({pptx_text_shape(2, paragraph)}), PPTX);

    // The line break cuts the text: the slide number keeps its own field.
    EXPECT_EQ(job.fake.texts(), (Texts{" Big news"}));
    const std::string slide = zip_entry(job.destination(PPTX), "ppt/slides/slide1.xml");
    // The joined text, outer spaces kept, is written into the first run under its bold properties.
    // The second run keeps its own properties with an empty <a:t/>, and the break and field come
    // after them unchanged.
    EXPECT_NE(slide.find("<a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t> [de] Big news</a:t></a:r>"
                         "<a:r><a:rPr lang=\"en-US\"/><a:t/></a:r><a:br><a:rPr lang=\"en-US\"/></a:br>"
                         "<a:fld id=\"{1}\" type=\"slidenum\"><a:t>3</a:t></a:fld>"),
              std::string::npos)
        << slide;
}

// A run whose properties hold `link` (a hyperlink element, or nothing for a plain run).
std::string run(const std::string& text, const std::string& link = "") {
    // An empty link gives a self-closing <a:rPr .../>; otherwise the link element is nested inside
    // <a:rPr>.
    return "<a:r><a:rPr lang=\"en-US\"" + (link.empty() ? "/>" : ">" + link + "</a:rPr>") + "<a:t>" + text +
           "</a:t></a:r>";
}

TEST(PptxHandler, AHyperlinksWordsStayInItsRunsTranslated) {
    const std::string click = "<a:hlinkClick r:id=\"rId2\"/>";
    struct Case {
        const char* name;
        std::string paragraph;
        std::string written;
    };
    const Case cases[] = {
        {"a link in the middle of a sentence",
         "<a:p>" + run("Visit ") + run("our site", click) + run(" today") + "</a:p>",
         "<a:p>" + run("VISIT ") + run("OUR SITE", click) + run(" TODAY") + "</a:p>"},
        // Runs of one link keep its words together, in its first run, as plain runs do.
        {"a link over two runs", "<a:p>" + run("Read ", click) + run("more", click) + run(" now") + "</a:p>",
         "<a:p>" + run("READ MORE", click) + "<a:r><a:rPr lang=\"en-US\">" + click + "</a:rPr><a:t/></a:r>" +
             run(" NOW") + "</a:p>"},
        {"a link shown on hovering",
         "<a:p>" + run("Point ") + run("here", "<a:hlinkMouseOver r:id=\"rId3\"/>") + "</a:p>",
         "<a:p>" + run("POINT ") + run("HERE", "<a:hlinkMouseOver r:id=\"rId3\"/>") + "</a:p>"},
    };
    // A fresh job per case, so the batch sizes of one case never count in the next.
    for (const Case& c : cases) {
        OfficeJob job;
        job.fake.set_translator(tolvane::testing::upper_case_translator());
        job.run(handle_pptx, OfficePackage::pptx({pptx_text_shape(2, c.paragraph)}), PPTX);
        EXPECT_NE(zip_entry(job.destination(PPTX), "ppt/slides/slide1.xml").find(c.written),
                  std::string::npos)
            << c.name;
        // However many runs a paragraph has, it reaches the engine as one text in a single batch.
        EXPECT_EQ(job.fake.batch_sizes(), (std::vector<std::size_t>{1})) << c.name;
    }
}

TEST(PptxHandler, ATextFieldKeepsItsPlaceAndItsStoredTextIsNotSent) {
    const std::string number =
        "<a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"slidenum\"><a:rPr "
        "lang=\"en-US\"/><a:t>3</a:t></a:fld>";
    const std::string date =
        "<a:fld id=\"{1D8BD707-D9CF-40AE-B4C6-C98DA3205C09}\" type=\"datetime1\"><a:rPr lang=\"en-US\"/>"
        "<a:t>Tuesday</a:t></a:fld>";
    struct Case {
        const char* name;
        std::string paragraph;
        Texts sent;
        std::string written;
    };
    // In the sentence case, the text is sent with placeholder tokens in it and the slide number
    // keeps its place in the output. A field that stores words cuts the paragraph, so only the
    // text before it is sent. A paragraph holding only a field sends nothing.
    const Case cases[] = {
        {"a slide number in a sentence",
         "<a:p>" + run("This is slide ") + number + run(" of the deck") + "</a:p>",
         {"{[[VQTOKEN0]]} This is slide {[[VQTOKEN1]]} of the deck"},
         "<a:p>" + run("THIS IS SLIDE ") + number + run(" OF THE DECK") + "</a:p>"},
        {"a date that stores words",
         "<a:p>" + run("Printed on ") + date + "</a:p>",
         {"Printed on "},
         "<a:p>" + run("PRINTED ON ") + date + "</a:p>"},
        {"a field alone", "<a:p>" + date + "</a:p>", {}, "<a:p>" + date + "</a:p>"},
    };
    for (const Case& c : cases) {
        OfficeJob job;
        job.fake.set_translator(tolvane::testing::upper_case_translator());
        job.run(handle_pptx, OfficePackage::pptx({pptx_text_shape(2, c.paragraph)}), PPTX);
        // For the field-only case the expected Texts is empty, so the engine must receive no text
        // at all.
        EXPECT_EQ(job.fake.texts(), c.sent) << c.name;
        EXPECT_NE(zip_entry(job.destination(PPTX), "ppt/slides/slide1.xml").find(c.written),
                  std::string::npos)
            << c.name << ": " << zip_entry(job.destination(PPTX), "ppt/slides/slide1.xml");
    }
}

TEST(PptxHandler, AStrictPresentationIsTranslatedAndKeepsItsNamespaces) {
    OfficeJob job;
    OfficePackage package = OfficePackage::pptx({slide_with("Strict")});
    package.strict = true;
    job.run(handle_pptx, package, PPTX);

    EXPECT_EQ(job.fake.texts(), (Texts{"Strict"}));
    const std::string slide = zip_entry(job.destination(PPTX), "ppt/slides/slide1.xml");
    EXPECT_NE(slide.find("<a:t>[de] Strict</a:t>"), std::string::npos);
    // No transitional namespace URI may appear in the written slide, which shows that the strict
    // namespaces survive the rewrite.
    EXPECT_EQ(slide.find("schemas.openxmlformats.org"), std::string::npos) << slide;
}

TEST(PptxHandler, AnEngineFailureKeepsTheParagraphsText) {
    OfficeJob job;
    // The fake fails on the text "Stubborn" with the message "no translation".
    job.fake.fail_on_text("Stubborn", "no translation");
    job.run(handle_pptx, OfficePackage::pptx({slide_with("Stubborn"), slide_with("Fine")}), PPTX);

    // The batch of both texts fails on "Stubborn"; each then goes alone, and only it fails.
    EXPECT_EQ(job.fake.texts(), (Texts{"Stubborn", "Stubborn", "Fine"}));
    // The paragraph whose translation failed keeps its source text with no "[de] " prefix, while
    // the other slide is still translated.
    EXPECT_NE(zip_entry(job.destination(PPTX), "ppt/slides/slide1.xml").find("<a:t>Stubborn</a:t>"),
              std::string::npos);
    EXPECT_NE(zip_entry(job.destination(PPTX), "ppt/slides/slide2.xml").find("<a:t>[de] Fine</a:t>"),
              std::string::npos);
    // The total still counts two texts, the failed one included.
    EXPECT_EQ(job.events.back().total, 2);
}

TEST(PptxHandler, ACutOffSlideFailsTheJobWithoutOutput) {
    OfficeJob job;
    OfficePackage package = OfficePackage::pptx({slide_with("Fine")});
    package.set("ppt/slides/slide3.xml", pptx_slide(slide_with("Broken")).substr(0, 300));
    // The first 300 characters of slide3 leave its XML unclosed, so parsing must throw a
    // runtime_error whose message starts with the entry name.
    try {
        job.run(handle_pptx, package, PPTX);
        ADD_FAILURE() << "a cut-off slide must fail the job";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("slide3.xml: ", 0), 0u) << error.what();
    }
    // Zero calls: the broken slide stops the job before even slide1's text is sent.
    EXPECT_EQ(job.fake.call_count(), 0u);
    // A failed job leaves neither a destination file nor a temporary folder behind.
    EXPECT_FALSE(std::filesystem::exists(job.destination(PPTX)));
    EXPECT_TRUE(job.leftover_temporary_folders().empty());
}

}  // namespace
}  // namespace tolvane::file_handlers
