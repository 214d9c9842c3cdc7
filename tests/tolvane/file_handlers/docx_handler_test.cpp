/*
 * Tests for the DOCX handler, run through an OfficeJob whose fake engine records each text it is
 * sent and the size of each batch. Each test builds a package, lets handle_docx write the
 * destination and compares the rewritten word/document.xml (or the archive, events, export file or
 * thrown error) with expected markup assembled from the small helpers below. Paragraph runs are
 * joined into one text, and inline items such as links or fields split it into marked pieces.
 * Other tests cover part order and progress events, repacking, the output font, engine failure,
 * cut-off parts, stopping, text export and entry paths.
 */
#include "tolvane/file_handlers/docx_handler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/model_folders.h"
#include "support/office_documents.h"
#include "tolvane/file_handlers/base.h"
#include "tolvane/file_handlers/runtime.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {
namespace {

using tolvane::testing::docx_document;
using tolvane::testing::docx_header;
using tolvane::testing::docx_paragraph;
using tolvane::testing::OfficeJob;
using tolvane::testing::OfficePackage;
using tolvane::testing::read_file;
using tolvane::testing::read_zip;
using tolvane::testing::W_NAMESPACES;
using tolvane::testing::write_file;
using tolvane::testing::write_zip;
using tolvane::testing::zip_entry;
using Texts = std::vector<std::string>;

// Extension passed to the job to name the source and destination files.
constexpr const char* DOCX = ".docx";

// A part as the handler writes it back: the same markup behind its own declaration.
std::string written_document(const std::string& body) {
    // The declaration is written with a lowercase "utf-8" and the shared W_NAMESPACES, so an
    // expected part compares equal to the handler's bytes only when both match exactly.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<w:document " + std::string(W_NAMESPACES) +
           "><w:body>" + body + "</w:body></w:document>";
}

std::string output_document(const OfficeJob& job) {
    // Reads the rewritten main part straight from the destination archive, so every comparison
    // sees the bytes as stored.
    return zip_entry(job.destination(DOCX), "word/document.xml");
}

// A plain run; an empty one is written as a translation leaves it.
std::string run(const std::string& text) {
    // With empty text the w:t element is self-closing, which is how the expectations show a run
    // whose words moved into an earlier run.
    return text.empty() ? "<w:r><w:t xml:space=\"preserve\"/></w:r>"
                        : "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// The content inside an element written as `start` ("w:hyperlink r:id=\"rId9\"").
std::string inside(const std::string& start, const std::string& content) {
    // The closing tag is the start up to its first space; with no space, find gives npos and
    // substr keeps the whole start, so "w:sdt" closes as "</w:sdt>".
    return "<" + start + ">" + content + "</" + start.substr(0, start.find(' ')) + ">";
}

// A field written over several runs: its instruction, then the runs of the result a reader sees.
std::string field(const std::string& instruction, const std::string& result) {
    // The instruction is padded with a space on each side, and an empty result yields a field with
    // no runs between separate and end.
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " +
           instruction + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + result +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Searches the in-memory package rather than a written archive; a missing name records a non-fatal
// failure and returns an empty string, so the test goes on to its own checks.
std::string zip_entry_of(const OfficePackage& package, const std::string& name) {
    for (const auto& entry : package.entries) {
        if (entry.name == name) return entry.data;
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// What the model receives for a sentence whose pieces are marked: each marker masked.
std::string marked(const Texts& pieces) {
    std::string sentence;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Example: {"Click", "here"} gives "{[[VQTOKEN0]]} Click {[[VQTOKEN1]]} here"; only the
        // first marker lacks the leading space, and the markers are numbered from 0 in piece
        // order.
        sentence += (i > 0 ? " {[[VQTOKEN" : "{[[VQTOKEN") + std::to_string(i) + "]]} " + pieces[i];
    }
    return sentence;
}

// Each paragraph's runs are sent as one text with the outer spaces trimmed, and the default fake
// answer carries a "[de] " prefix, as the expected output shows.
TEST(DocxHandler, ParagraphTextReachesTheEngineWholeWithItsSpacesTabsAndBreaks) {
    OfficeJob job;
    const std::string body =
        // Two runs of different formatting: the translation takes the bold run's place.
        "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Hello "
        "</w:t></w:r><w:r><w:t>world</w:t></w:r></w:p>"
        // A single-space run keeps the words apart.
        "<w:p><w:r><w:t>Good</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
        "</w:t></w:r><w:r><w:t>morning</w:t></w:r></w:p>"
        // Tabs and breaks cut the text, and each piece stays on its side of them.
        "<w:p><w:r><w:t>Name</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>Value</w:t><w:br/></w:r></w:p>"
        // Hyperlink text and field results are text, each kept in its place; field instructions
        // and deleted text are not text.
        "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>Link</w:t></w:r></w:hyperlink>"
        "<w:fldSimple w:instr=\" DATE \"><w:r><w:t>today</w:t></w:r></w:fldSimple>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
        "</w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>seven</w:t></w:r><w:r><w:fldChar "
        "w:fldCharType=\"end\"/></w:r>"
        "<w:del w:id=\"1\" w:author=\"A\"><w:r><w:delText>removed</w:delText></w:r></w:del></w:p>"
        // White space alone forms no group.
        "<w:p><w:r><w:t xml:space=\"preserve\">   </w:t></w:r></w:p>";
    // The handler returns the path it wrote, which here is the DOCX destination itself.
    EXPECT_EQ(job.run(handle_docx, OfficePackage::docx(body), DOCX), job.destination(DOCX).string());

    // The tagged answer to the marked sentence has words before its first marker, so the link and
    // the fields are then translated one by one.
    EXPECT_EQ(job.fake.texts(), (Texts{"Hello world", "Good morning", "Name", "Value",
                                       marked({"Link", "today", "seven"}), "Link", "today", "seven"}));
    // Announced ahead, the paragraphs' pieces reach the model in one batch.
    EXPECT_EQ(job.fake.batch_sizes(), (std::vector<std::size_t>{5}));
    // The whole translation goes into the first run of each group, keeping that run's formatting,
    // and later runs keep their properties and attributes but lose their text; field instructions
    // and the deleted run are written back unchanged.
    EXPECT_EQ(output_document(job),
              written_document(
                  "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">[de] Hello "
                  "world</w:t></w:r><w:r><w:t/></w:r></w:p>"
                  "<w:p><w:r><w:t>[de] Good morning</w:t></w:r><w:r><w:t xml:space=\"preserve\"/>"
                  "</w:r><w:r><w:t/></w:r></w:p>"
                  "<w:p><w:r><w:t>[de] Name</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>[de] Value</w:t><w:br/>"
                  "</w:r></w:p>"
                  "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>[de] Link</w:t></w:r></w:hyperlink>"
                  "<w:fldSimple w:instr=\" DATE \"><w:r><w:t>[de] today</w:t></w:r></w:fldSimple>"
                  "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> "
                  "PAGE </w:instrText></w:r>"
                  "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>[de] "
                  "seven</w:t></w:r><w:r><w:fldChar "
                  "w:fldCharType=\"end\"/></w:r>"
                  "<w:del w:id=\"1\" w:author=\"A\"><w:r><w:delText>removed</w:delText></w:r></w:del></w:p>"
                  "<w:p><w:r><w:t xml:space=\"preserve\">   </w:t></w:r></w:p>"));
    // The handler's working folders must be removed once the job succeeds.
    EXPECT_TRUE(job.leftover_temporary_folders().empty());
}

// The body with the text of every run upper-cased where it stands.
std::string upper_cased_in_place(const std::string& body) {
    const std::string start = "<w:t xml:space=\"preserve\">";
    std::string out = body;
    // Only text after a start tag carrying xml:space="preserve" is changed, up to the next '<',
    // and only ASCII a-z; plain <w:t> and <w:delText> stay as they are, and searching from at + 1
    // moves past each match.
    for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
        for (std::size_t i = at + start.size(); i < out.size() && out[i] != '<'; ++i)
            if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    return out;
}

// Every inline container splits the sentence into marked pieces, and each piece's translation must
// land back in the runs it came from.
TEST(DocxHandler, TheWordsOfLinksFieldsAndTrackedChangesStayInsideThemTranslated) {
    const std::string link = "w:hyperlink r:id=\"rId9\"";
    struct Case {
        const char* name;
        std::string body;
        Texts sent;
        // With an empty expectation, the body with its preserved run texts upper-cased is
        // expected.
        std::string written;  // empty: every run keeps its own words, upper-cased
    };
    // Pieces are sent trimmed ("Click" from "Click "), yet the written runs keep their own spaces,
    // as upper_cased_in_place shows.
    const Case cases[] = {
        {"a link in the middle of a sentence",
         "<w:p>" + run("Click ") + inside(link, run("here")) + run(" to download") + "</w:p>",
         {marked({"Click", "here", "to download"})},
         ""},
        // The plain runs after the link still take the formatting of their first run.
        {"a link at the start",
         "<w:p>" + inside(link, run("Home")) + run(" page of the ") + run("project") + "</w:p>",
         {marked({"Home", "page of the project"})},
         "<w:p>" + inside(link, run("HOME")) + run(" PAGE OF THE PROJECT") + run("") + "</w:p>"},
        {"two links",
         "<w:p>" + run("Read the ") + inside(link, run("manual")) + run(" and the ") +
             inside("w:hyperlink w:anchor=\"faq\"", run("questions")) + "</w:p>",
         {marked({"Read the", "manual", "and the", "questions"})},
         ""},
        {"a simple field",
         "<w:p>" + run("See ") + inside("w:fldSimple w:instr=\" REF fig1 \"", run("Figure one")) +
             run(" below") + "</w:p>",
         {marked({"See", "Figure one", "below"})},
         ""},
        {"a field over several runs",
         "<w:p>" + run("Read the ") + field("HYPERLINK \"https://example.org\"", run("full guide")) +
             run(" first") + "</w:p>",
         {marked({"Read the", "full guide", "first"})},
         ""},
        {"a smart tag",
         "<w:p>" + run("Meet in ") + inside("w:smartTag w:element=\"City\"", run("Paris")) + run(" today") +
             "</w:p>",
         {marked({"Meet in", "Paris", "today"})},
         ""},
        {"a content control",
         "<w:p>" + run("Dear ") +
             inside("w:sdt", "<w:sdtPr><w:alias w:val=\"Name\"/></w:sdtPr>" +
                                 inside("w:sdtContent", run("customer"))) +
             run(", welcome") + "</w:p>",
         {marked({"Dear", "customer", ", welcome"})},
         ""},
        // Rejecting the insertion must not take the rest of the paragraph with it.
        {"a paragraph whose first run is a tracked insertion",
         "<w:p>" + inside("w:ins w:id=\"1\" w:author=\"A\"", run("Revised: ")) + run("the text stays") +
             "</w:p>",
         {marked({"Revised:", "the text stays"})},
         ""},
        // Rejecting the deletion brings its words back between the same words as before.
        {"a deletion inside a sentence",
         "<w:p>" + run("An ") +
             inside("w:del w:id=\"2\" w:author=\"A\"", "<w:r><w:delText>old </w:delText></w:r>") +
             run("idea") + "</w:p>",
         {marked({"An", "idea"})},
         ""},
        // Accepting drops the paragraph it left, rejecting drops the words where they arrived.
        {"a moved paragraph",
         "<w:p>" + inside("w:moveFrom w:id=\"3\" w:author=\"A\"", run("Moved words")) + "</w:p><w:p>" +
             run("Before ") + inside("w:moveTo w:id=\"4\" w:author=\"A\"", run("moved words")) +
             run(" after") + "</w:p>",
         {"Moved words", marked({"Before", "moved words", "after"})},
         ""},
    };
    // A fresh job per case keeps the fake's recorded texts and batches from mixing between cases.
    for (const Case& c : cases) {
        OfficeJob job;
        // The expected output is upper-cased, so the answers keep the marker text and each piece
        // can be put back where it was.
        job.fake.set_translator(tolvane::testing::upper_case_translator());
        job.run(handle_docx, OfficePackage::docx(c.body), DOCX);
        EXPECT_EQ(job.fake.texts(), c.sent) << c.name;
        EXPECT_EQ(output_document(job),
                  written_document(c.written.empty() ? upper_cased_in_place(c.body) : c.written))
            << c.name;
        // The marked sentences were announced: they reach the model in one batch.
        EXPECT_EQ(job.fake.batch_sizes(), (std::vector<std::size_t>{c.sent.size()})) << c.name;
    }
}

// Items that hold no words themselves still stand between two pieces, so the words before and
// after them are translated apart.
TEST(DocxHandler, TheWordsOnEachSideOfAnInlineItemStayOnThatSide) {
    const std::string before = run("The first words");
    const std::string after = run(" and the last ones");
    // Most cases expect the same two pieces; the leading space of the second run is trimmed from
    // its piece.
    const Texts around = {marked({"The first words", "and the last ones"})};
    struct Case {
        const char* name;
        // Spliced between the two fixed runs of one paragraph.
        std::string inside;  // what stands between the two runs
        Texts sent;
    };
    const std::string picture =
        "<w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" "
        "name=\"Picture 1\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"/></a:graphic></wp:inline>"
        "</w:drawing></w:r>";
    const Case cases[] = {
        {"a footnote mark",
         "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>",
         around},
        {"an endnote mark", "<w:r><w:endnoteReference w:id=\"2\"/></w:r>", around},
        {"a picture", picture, around},
        {"a field without a stored result", field("PAGE", ""), around},
        {"a simple field without a stored result", "<w:fldSimple w:instr=\" AUTHOR \"/>", around},
        {"a no-break hyphen", "<w:r><w:noBreakHyphen/></w:r>", around},
        {"a soft hyphen", "<w:r><w:softHyphen/></w:r>", around},
        {"a symbol", "<w:r><w:sym w:font=\"Wingdings\" w:char=\"F0E0\"/></w:r>", around},
        // A comment's anchor: the commented words stay between its range marks, its mark after them.
        {"a comment anchor",
         "<w:commentRangeStart w:id=\"0\"/>" + run(" commented") +
             "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>",
         {marked({"The first words", "commented", "and the last ones"})}},
        // A cross-reference or a table of contents points at the bookmark's words.
        {"a bookmark around two words",
         "<w:bookmarkStart w:id=\"0\" w:name=\"target\"/>" + run(" two words") +
             "<w:bookmarkEnd w:id=\"0\"/>",
         {marked({"The first words", "two words", "and the last ones"})}},
    };
    // Each body is checked against its own text upper-cased in place, so no run, item or space may
    // move.
    for (const Case& c : cases) {
        OfficeJob job;
        job.fake.set_translator(tolvane::testing::upper_case_translator());
        const std::string body = "<w:p>" + before + c.inside + after + "</w:p>";
        job.run(handle_docx, OfficePackage::docx(body), DOCX);
        EXPECT_EQ(job.fake.texts(), c.sent) << c.name;
        EXPECT_EQ(output_document(job), written_document(upper_cased_in_place(body))) << c.name;
    }
}

// A bookmark opening the paragraph and a footnote mark closing it leave a single unmarked
// sentence, whose translation fills the first run while the second run is emptied.
TEST(DocxHandler, AnItemAtTheEdgeOfAParagraphCutsNothing) {
    OfficeJob job;
    job.fake.set_translator(tolvane::testing::upper_case_translator());
    const std::string body = "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/>" + run("Heading ") +
                             run("text") +
                             "<w:bookmarkEnd w:id=\"0\"/><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>";
    job.run(handle_docx, OfficePackage::docx(body), DOCX);
    EXPECT_EQ(job.fake.texts(), Texts{"Heading text"});
    EXPECT_EQ(output_document(job),
              written_document(
                  "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/>" + run("HEADING TEXT") + run("") +
                  "<w:bookmarkEnd w:id=\"0\"/><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"));
}

// Uses a real engine over a word model rather than the fake, so the marker handling of the
// translation engine itself is exercised.
TEST(DocxHandler, AModelThatLosesTheMarkersStillKeepsTheLinksWordsInTheLink) {
    // The word model knows no brackets or braces: the masked markers come back as nothing, so
    // each piece is translated on its own.
    tolvane::testing::ScopedDataDir data;
    const auto model =
        tolvane::testing::write_marian_word_model(data.path() / "model", tolvane::testing::EN_DE_WORDS());
    translation::TranslationRequest request;
    request.source_language = "en";
    request.target_language = "de";
    request.model_path = model.path.string();
    translation::TranslationEngine engine(request);

    OfficeJob job;
    const std::string link = "w:hyperlink r:id=\"rId9\"";
    OfficePackage::docx("<w:p>" + run("the cat ") + inside(link, run("sleeps")) + run(" and the dog runs") +
                        "</w:p>")
        .write(job.source(DOCX));
    // The handler is called directly here, not through job.run, because the engine is not the
    // job's fake.
    handle_docx(job.source(DOCX).string(), job.destination(DOCX).string(), engine, job.settings);

    // Each piece is translated on its own and stays in its run, the link keeping its own word, and
    // the runs keep their surrounding spaces.
    EXPECT_EQ(output_document(job),
              written_document("<w:p>" + run("die Katze ") + inside(link, run("schläft")) +
                               run(" und die Hund läuft") + "</w:p>"));
    // The marked sentence is stored in the cache under its segment-marker form; its stored answer
    // holding no "VQSEG" shows the markers were lost.
    const auto answer = engine.cache().find(translation::detail::cache_key(
        "de", "{{VQSEG0}} the cat {{VQSEG1}} sleeps {{VQSEG2}} and the dog runs"));
    ASSERT_NE(answer, engine.cache().end());
    EXPECT_EQ(answer->second.find("VQSEG"), std::string::npos) << answer->second;
}

// Headers are ordered by plain string order, so header10 comes before header2, and footers come
// before footnotes, endnotes and comments.
TEST(DocxHandler, PartsAreVisitedInNameOrderWithTheirFileNameAsDetail) {
    OfficeJob job;
    OfficePackage package = OfficePackage::docx(docx_paragraph({"Body"}));
    for (const char* name : {"header2", "header10", "header1"}) {
        package.set(std::string("word/") + name + ".xml", docx_header(docx_paragraph({name})));
    }
    package.set("word/footer1.xml", docx_header(docx_paragraph({"Footer"}), "ftr"));
    package.set("word/comments.xml", docx_header(docx_paragraph({"Comment"}), "comments"));
    package.set("word/endnotes.xml", docx_header(docx_paragraph({"Endnote"}), "endnotes"));
    package.set("word/footnotes.xml", docx_header(docx_paragraph({"Footnote"}), "footnotes"));
    // Parts outside the list keep their text.
    package.set("word/glossary/document.xml", docx_document(docx_paragraph({"Glossary"})));
    package.set("word/charts/chart1.xml", docx_header(docx_paragraph({"Chart"}), "chartSpace"));
    job.run(handle_docx, package, DOCX);

    // The glossary and chart texts are absent, so those parts were never sent.
    EXPECT_EQ(job.fake.texts(),
              (Texts{"Body", "header1", "header10", "header2", "Footer", "Footnote", "Endnote", "Comment"}));
    EXPECT_EQ(job.details(), (Texts{"document.xml", "header1.xml", "header10.xml", "header2.xml",
                                    "footer1.xml", "footnotes.xml", "endnotes.xml", "comments.xml"}));
    // One event per part here, each holding one paragraph; the third event, for example, has
    // current 3 and progress 3 / 8.0 = 0.375.
    for (std::size_t i = 0; i < job.events.size(); ++i) {
        EXPECT_EQ(job.events[i].stage, "Translating DOCX");
        EXPECT_EQ(job.events[i].current, static_cast<int>(i + 1));
        EXPECT_EQ(job.events[i].total, 8);
        EXPECT_DOUBLE_EQ(job.events[i].progress, (i + 1) / 8.0);
    }
    EXPECT_EQ(zip_entry(job.destination(DOCX), "word/glossary/document.xml"),
              docx_document(docx_paragraph({"Glossary"})));
}

// With no document part nothing is sent and no event is raised, yet the archive is still rewritten
// over the older destination file.
TEST(DocxHandler, AnArchiveWithoutPartsIsRepackedAndReplacesTheDestination) {
    OfficeJob job;
    write_zip(job.source(DOCX), {{"[Content_Types].xml", "<Types/>"}, {"docProps/app.xml", "<Properties/>"}});
    write_file(job.destination(DOCX), "an older output");
    job.run(handle_docx, job.source(DOCX), DOCX);

    EXPECT_EQ(job.fake.call_count(), 0u);
    EXPECT_TRUE(job.events.empty());
    const auto entries = read_zip(job.destination(DOCX));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "docProps/app.xml");
    EXPECT_EQ(entries[1].data, "<Properties/>");
}

// The font override is written into every run of a paragraph that was translated, including runs
// emptied by the join.
TEST(DocxHandler, OutputFontGoesOnEveryRunOfATranslatedParagraph) {
    OfficeJob job;
    job.settings.output_font_mode = "auto";  // the name counts whatever the mode says
    job.settings.output_font_name = "Roboto-Medium";
    const std::string body =
        "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>One</w:t></w:r><w:r><w:t>two</w:t></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"Emphasis\"/><w:rFonts w:asciiTheme=\"minorHAnsi\" "
        "w:ascii=\"Old\"/><w:i/></w:rPr>"
        "<w:t>three</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>";
    job.run(handle_docx, OfficePackage::docx(body), DOCX);

    const std::string fonts =
        "w:ascii=\"Roboto-Medium\" w:hAnsi=\"Roboto-Medium\" w:eastAsia=\"Roboto-Medium\" "
        "w:cs=\"Roboto-Medium\"";
    // A run without properties gains an rPr holding only rFonts; an existing rFonts keeps its
    // theme attribute while its ascii value is replaced and the other three faces are added. The
    // whitespace-only paragraph was not translated and gets no font.
    EXPECT_EQ(
        output_document(job),
        written_document("<w:p><w:r><w:rPr><w:rFonts " + fonts +
                         "/><w:b/></w:rPr><w:t>[de] Onetwothree</w:t></w:r>"
                         "<w:r><w:rPr><w:rFonts " +
                         fonts +
                         "/></w:rPr><w:t/></w:r>"
                         "<w:r><w:rPr><w:rStyle w:val=\"Emphasis\"/><w:rFonts w:asciiTheme=\"minorHAnsi\" "
                         "w:ascii=\"Roboto-Medium\" w:hAnsi=\"Roboto-Medium\" w:eastAsia=\"Roboto-Medium\" "
                         "w:cs=\"Roboto-Medium\"/><w:i/></w:rPr><w:t/></w:r></w:p>"
                         "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>"));
}

// With answers equal to their inputs, the part is written back exactly, keeping its comment and
// declaration.
TEST(DocxHandler, AnUnchangedTranslationLeavesThePartsByteForByte) {
    OfficeJob job;
    job.fake.set_translator(tolvane::testing::identity_translator());
    const std::string document = docx_document(
        "<!-- kept --><w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Bold </w:t></w:r>"
        "<w:r><w:t>plain</w:t></w:r><w:r><w:tab/><w:t>after a tab</w:t></w:r></w:p>");
    OfficePackage package = OfficePackage::docx("");
    package.set("word/document.xml", document);
    job.run(handle_docx, package, DOCX);

    // The tab splits the last paragraph's text from the two runs before it.
    EXPECT_EQ(job.fake.texts(), (Texts{"Bold plain", "after a tab"}));
    EXPECT_EQ(output_document(job), document);
    // Progress still ends at exactly 1.0 when nothing changed.
    EXPECT_DOUBLE_EQ(job.events.back().progress, 1.0);
}

// Entries the handler does not rewrite must keep their bytes, including CRLF line ends and binary
// data.
TEST(DocxHandler, UntouchedEntriesStayByteForByteInArchiveOrder) {
    OfficeJob job;
    const std::string styles =
        "<?xml version=\"1.0\"?>\r\n<w:styles xmlns:w=\"urn:x\"><!-- kept --></w:styles>";
    const std::string empty_header = docx_header("<w:p/>");
    write_zip(job.source(DOCX), {{"word/", ""},
                                 {"word/document.xml", docx_document(docx_paragraph({"Text"}))},
                                 {"word/styles.xml", styles},
                                 {"word/header1.xml", empty_header},
                                 {"docProps/core.xml", "<core/>"},
                                 {"_rels/.rels", "<Relationships/>"},
                                 {"word/media/", ""},
                                 {"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
                                 {"[Content_Types].xml", "<Types/>"}});
    job.run(handle_docx, job.source(DOCX), DOCX);

    std::vector<std::string> names;
    for (const auto& entry : read_zip(job.destination(DOCX))) {
        names.push_back(entry.name);
        // Every entry in the rewritten archive, untouched ones included, is stored deflated.
        EXPECT_TRUE(entry.deflated) << entry.name;
    }
    // The expected names are in byte order of the names, whatever order the source held them in,
    // and the directory entries "word/" and "word/media/" are absent.
    EXPECT_EQ(names, (Texts{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "word/document.xml",
                            "word/header1.xml", "word/media/image1.png", "word/styles.xml"}));
    EXPECT_EQ(zip_entry(job.destination(DOCX), "word/styles.xml"), styles);
    // A header whose only paragraph is empty has nothing to translate and is copied unchanged.
    EXPECT_EQ(zip_entry(job.destination(DOCX), "word/header1.xml"), empty_header);
    EXPECT_EQ(zip_entry(job.destination(DOCX), "word/media/image1.png"),
              std::string("\x89PNG\r\n\x1a\n\0\0", 10));
}

// A failure on one paragraph must not stop the job or the paragraphs after it.
TEST(DocxHandler, AnEngineFailureKeepsTheText) {
    OfficeJob job;
    job.fake.fail_on_text("Broken", "the model cannot translate this");
    job.run(handle_docx, OfficePackage::docx(docx_paragraph({"Broken ", "text"}) + docx_paragraph({"Fine"})),
            DOCX);

    // The paragraph the engine failed on keeps its runs as they were.
    EXPECT_EQ(output_document(job),
              written_document(docx_paragraph({"Broken ", "text"}) + docx_paragraph({"[de] Fine"})));
    // Two paragraphs give two progress events, the last reaching 1.0 though one of them failed.
    ASSERT_EQ(job.events.size(), 2u);
    EXPECT_DOUBLE_EQ(job.events.back().progress, 1.0);
}

// A part cut 30 bytes short must fail the job before anything is translated, whichever part it is.
TEST(DocxHandler, ACutOffPartFailsTheJobWithoutOutput) {
    for (const char* part : {"word/document.xml", "word/header1.xml", "word/footnotes.xml"}) {
        OfficeJob job;
        OfficePackage package = OfficePackage::docx(docx_paragraph({"Body"}));
        package.set("word/header1.xml", docx_header(docx_paragraph({"Header"})));
        package.set("word/footnotes.xml", docx_header(docx_paragraph({"Footnote"}), "footnotes"));
        // The whole part is read from the package so that its last 30 bytes can be dropped on the
        // next line.
        const std::string whole = zip_entry_of(package, part);
        package.set(part, whole.substr(0, whole.size() - 30));
        try {
            job.run(handle_docx, package, DOCX);
            ADD_FAILURE() << part << ": a cut-off part must fail the job";
        } catch (const std::runtime_error& error) {
            const std::string name = fs::path(part).filename().string() + ": ";
            // rfind from position 0 checks that the message starts with the part's file name and
            // ": ".
            EXPECT_EQ(std::string(error.what()).rfind(name, 0), 0u) << error.what();
        }
        // No calls even when only a header or the footnotes part is cut: every part is read before
        // any text is sent.
        EXPECT_EQ(job.fake.call_count(), 0u) << part;
        EXPECT_FALSE(fs::exists(job.destination(DOCX))) << part;
        EXPECT_TRUE(job.leftover_temporary_folders().empty()) << part;
    }
}

// The same box words appear in both copies, and each copy must receive the translation in its own
// place.
TEST(DocxHandler, ATextBoxIsTranslatedInItsOwnPlaceInEachCopy) {
    // Word writes a text box twice: as a drawing shape, and as a picture for older readers.
    const auto box = [](const std::string& text) {
        return "<w:txbxContent><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:txbxContent>";
    };
    const auto body = [&box](const std::string& before, const std::string& boxed) {
        return "<w:p><w:r><w:t>" + before +
               "</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
               "<a:graphic><a:graphicData><wps:wsp><wps:txbx>" +
               box(boxed) +
               "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
               "<mc:Fallback><w:pict><v:shape><v:textbox>" +
               box(boxed) + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
    };
    OfficeJob job;
    job.run(handle_docx, OfficePackage::docx(body("Last update:", "May 1, 2017")), DOCX);

    EXPECT_EQ(job.fake.texts(), (Texts{"Last update:", "May 1, 2017"}));  // the copy is a cache hit
    EXPECT_EQ(output_document(job), written_document(body("[de] Last update:", "[de] May 1, 2017")));
    // Three events: the outer paragraph and the paragraph in each copy of the box.
    ASSERT_EQ(job.events.size(), 3u);
    EXPECT_DOUBLE_EQ(job.events.back().progress, 1.0);
}

// A strict package uses different namespace URIs; strict_form turns the expected transitional
// markup into that form.
TEST(DocxHandler, AStrictDocumentIsTranslatedAndKeepsItsNamespaces) {
    OfficeJob job;
    job.settings.output_font_name = "Roboto";
    OfficePackage package = OfficePackage::docx(docx_paragraph({"Strict ", "text"}));
    package.strict = true;
    job.run(handle_docx, package, DOCX);

    EXPECT_EQ(job.fake.texts(), (Texts{"Strict text"}));
    // The font override is added here even though the output font mode is left unset.
    const std::string fonts =
        "<w:rPr><w:rFonts w:ascii=\"Roboto\" w:hAnsi=\"Roboto\" w:eastAsia=\"Roboto\" "
        "w:cs=\"Roboto\"/></w:rPr>";
    EXPECT_EQ(output_document(job),
              tolvane::testing::strict_form(written_document(
                  "<w:p><w:r>" + fonts + "<w:t xml:space=\"preserve\">[de] Strict text</w:t></w:r><w:r>" +
                  fonts + "<w:t xml:space=\"preserve\"/></w:r></w:p>")));
}

// Covers a stop set before the job starts and one set from inside the first progress callback.
TEST(DocxHandler, AStopRequestEndsTheJobWithoutOutput) {
    for (const bool stop_after_first : {false, true}) {
        OfficeJob job;
        job.settings.cancel_event = std::make_shared<CancelEvent>();
        if (stop_after_first) {
            // The recording callback is captured by value, so the first event is still recorded
            // before the stop is set.
            auto record = job.settings.progress_callback;
            job.settings.progress_callback =
                [&job, record](const std::string& stage, double progress, std::optional<int> current,
                               std::optional<int> total, const std::string& detail) {
                    record(stage, progress, current, total, detail);
                    job.settings.cancel_event->set();
                };
        } else {
            job.settings.cancel_event->set();
        }
        OfficePackage package = OfficePackage::docx(docx_paragraph({"One"}) + docx_paragraph({"Two"}));
        // Stopping throws BatchCancelledError rather than finishing with a partial document.
        EXPECT_THROW(job.run(handle_docx, package, DOCX), BatchCancelledError);
        // The first paragraph's batch carries the second; the stop comes before the second unit.
        EXPECT_EQ(job.fake.call_count(), stop_after_first ? 2u : 0u);
        EXPECT_EQ(job.events.size(), stop_after_first ? 1u : 0u);
        EXPECT_FALSE(fs::exists(job.destination(DOCX)));
        EXPECT_TRUE(job.leftover_temporary_folders().empty());
    }
}

// With export format "txt", the main document's paragraphs are written as lines of a text file
// instead of a DOCX.
TEST(DocxHandler, TheTextExportWritesTheMainDocumentsParagraphs) {
    OfficeJob job;
    job.settings.docx_export_format = "txt";
    // An empty paragraph, a table cell and a header part test what the export includes.
    const std::string body = docx_paragraph({"First ", "line"}) + "<w:p/>" + "<w:tbl><w:tr><w:tc>" +
                             docx_paragraph({"Cell"}) + "</w:tc></w:tr></w:tbl>" + docx_paragraph({"Last"});
    OfficePackage package = OfficePackage::docx(body);
    package.set("word/header1.xml", docx_header(docx_paragraph({"Header"})));
    const std::string written = job.run(handle_docx, package, DOCX);

    // The export goes to out/translated.txt beside the job, not to the DOCX destination.
    EXPECT_EQ(written, (job.root / "out" / "translated.txt").string());
    // Lines are joined by "\n" with no trailing newline; the empty paragraph and the header are
    // left out, while the table cell is kept in document order.
    EXPECT_EQ(read_file(written), "[de] First line\n[de] Cell\n[de] Last");
    EXPECT_FALSE(fs::exists(job.destination(DOCX)));
}

// A source that cannot be opened as a zip archive throws and leaves no destination behind.
TEST(DocxHandler, ASourceThatIsNoArchiveFailsWithoutOutput) {
    OfficeJob job;
    write_file(job.source(DOCX), "plain text, not a package");
    EXPECT_THROW(job.run(handle_docx, job.source(DOCX), DOCX), std::runtime_error);
    EXPECT_FALSE(fs::exists(job.destination(DOCX)));
}

// Entry names with ".." steps or a leading "/" are reduced to paths inside the package.
TEST(DocxHandler, EntriesThatClimbOutOfTheFolderAreKeptInsideIt) {
    OfficeJob job;
    write_zip(job.source(DOCX), {{"[Content_Types].xml", "<Types/>"},
                                 {"../../../escaped.xml", "<x/>"},
                                 {"../../../../escaped.xml", "<y/>"},
                                 {"/word/document.xml", docx_document(docx_paragraph({"Inside"}))}});
    job.run(handle_docx, job.source(DOCX), DOCX);

    std::vector<std::string> names;
    for (const auto& entry : read_zip(job.destination(DOCX))) names.push_back(entry.name);
    // Both climbing names reduce to "escaped.xml" and only one entry of that name remains; the
    // leading "/" is dropped, so the main part is still found and translated.
    EXPECT_EQ(names, (Texts{"[Content_Types].xml", "escaped.xml", "word/document.xml"}));
    EXPECT_EQ(job.fake.texts(), (Texts{"Inside"}));
    // The job's folder lies three levels below the data folder: the climb would have ended there.
    EXPECT_FALSE(fs::exists(job.data_dir.path() / "escaped.xml"));
    EXPECT_FALSE(fs::exists(job.data_dir.path().parent_path() / "escaped.xml"));
}

// get_handler finds the DOCX handler from a file name with an upper-case extension.
TEST(DocxHandler, TheTableHoldsTheOfficeHandlers) {
    OfficeJob job;
    job.run(*get_handler("report.DOCX"), OfficePackage::docx(docx_paragraph({"Table"})), DOCX);
    EXPECT_EQ(job.fake.texts(), (Texts{"Table"}));
}

}  // namespace
}  // namespace tolvane::file_handlers
