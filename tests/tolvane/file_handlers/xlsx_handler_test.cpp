/*
 * Runs handle_xlsx on small workbooks built with OfficePackage and checks three things: which
 * texts reach the fake model, in what batches and with which progress details, and what each
 * rewritten zip part holds afterwards. The default fake answers with the text prefixed by "[de] ",
 * while identity and upper-case translators show when parts stay byte-for-byte and how translated
 * text flows on. Shared strings come first, then inline strings and legacy comments, then chart
 * titles. A translated table header also renames its table column, and the new name is carried
 * into structured references in formulas and defined names. Failure and stop cases check that no
 * destination file or temporary folder is left behind.
 */
#include "tolvane/file_handlers/xlsx_handler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/office_documents.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {
namespace {

using tolvane::testing::C_NAMESPACES;
using tolvane::testing::OfficeJob;
using tolvane::testing::OfficePackage;
using tolvane::testing::S_NAMESPACES;
using tolvane::testing::xlsx_sheet;
using tolvane::testing::XML_HEADER;
using tolvane::testing::zip_entry;
using Texts = std::vector<std::string>;

// Passed to job.run, job.source and job.destination, which name the workbook files after it.
constexpr const char* XLSX = ".xlsx";
// Rewritten parts start with this declaration rather than the XML_HEADER the input was built with,
// so expectations for a rewritten part begin with it.
constexpr const char* WRITTEN_HEADER = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Builds a shared-string cell whose value is an index into sharedStrings.xml; for example ("A1",
// 0) gives <c r="A1" t="s"><v>0</v></c>.
std::string shared_string_cell(const char* ref, int index) {
    return std::string("<c r=\"") + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}

// Wraps chart content in c:chartSpace and c:chart with the C_NAMESPACES declarations, preceded by
// XML_HEADER.
std::string chart_with(const std::string& inside_chart) {
    return std::string(XML_HEADER) + "<c:chartSpace " + C_NAMESPACES + "><c:chart>" + inside_chart +
           "</c:chart></c:chartSpace>";
}

// Builds a rich-text chart title; the argument supplies the a:p paragraphs inside a:rich.
std::string title(const std::string& paragraphs) {
    return "<c:title><c:tx><c:rich><a:bodyPr/>" + paragraphs + "</c:rich></c:tx></c:title>";
}

// Sheet 1 references all four shared strings and sheet 2 references only the first. The three-run
// string is sent as one text, and the whole translation lands in its first run while the later
// runs are emptied. The padded string is sent trimmed and gets its two leading spaces and its
// trailing " \n" back around "[de] Padded text". The string of spaces alone is never sent.
TEST(XlsxHandler, SharedStringsAreSentTrimmedAndTakeTheirFirstRunsFormatting) {
    OfficeJob job;
    const std::string untouched_rows = "<row r=\"1\">" + shared_string_cell("A1", 0) + "</row>";
    OfficePackage package =
        OfficePackage::xlsx({"<row r=\"1\">" + shared_string_cell("A1", 0) + shared_string_cell("B1", 1) +
                                 shared_string_cell("C1", 2) + shared_string_cell("D1", 3) + "</row>",
                             untouched_rows},
                            {"<r><rPr><b/></rPr><t xml:space=\"preserve\">Quarterly "
                             "</t></r><r><rPr><i/></rPr><t xml:space=\"preserve\">sales </t>"
                             "</r><r><t>report</t></r>",
                             // Sent trimmed; the white space goes back around the translation.
                             "<t xml:space=\"preserve\">  Padded text \n</t>",
                             "<t>\xE6\x9D\xB1\xE4\xBA\xAC</t><rPh sb=\"0\" eb=\"2\"><t>Tokyo</t></rPh>",
                             "<t xml:space=\"preserve\">   </t>"});
    // Running on a package returns the destination path as a string.
    EXPECT_EQ(job.run(handle_xlsx, package, XLSX), job.destination(XLSX).string());

    // The phonetic reading of a cell is no text of its own.
    EXPECT_EQ(job.fake.texts(), (Texts{"Quarterly sales report", "Padded text", "\xE6\x9D\xB1\xE4\xBA\xAC"}));
    // The three texts go to the model in a single batch.
    EXPECT_EQ(job.fake.batch_sizes(), (std::vector<std::size_t>{3}));
    // One progress detail is reported per text sent; the blank string adds none.
    EXPECT_EQ(job.details(), (Texts{"Shared string", "Shared string", "Shared string"}));
    EXPECT_EQ(job.events.back().stage, "Translating XLSX");
    // The part is compared whole: count and uniqueCount stay 4, the rPh reading stays
    // untranslated, and the blank si is written back unchanged.
    EXPECT_EQ(zip_entry(job.destination(XLSX), "xl/sharedStrings.xml"),
              std::string(WRITTEN_HEADER) + "<sst " + S_NAMESPACES +
                  " count=\"4\" uniqueCount=\"4\">"
                  "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">[de] Quarterly sales "
                  "report</t></r><r><rPr><i/></rPr>"
                  "<t xml:space=\"preserve\"/></r><r><t/></r></si>"
                  "<si><t xml:space=\"preserve\">  [de] Padded text \n</t></si>"
                  "<si><t>[de] \xE6\x9D\xB1\xE4\xBA\xAC</t><rPh sb=\"0\" eb=\"2\"><t>Tokyo</t></rPh></si>"
                  "<si><t xml:space=\"preserve\">   </t></si></sst>");
    // No sheet holds an inline string, so every sheet stays as it was.
    EXPECT_EQ(zip_entry(job.destination(XLSX), "xl/worksheets/sheet2.xml"), xlsx_sheet(untouched_rows));
}

// The identity translator returns each text as it came. Because the package is first written to a
// source file, the destination parts can be compared against the exact source bytes.
TEST(XlsxHandler, AnUnchangedTranslationLeavesThePartsByteForByte) {
    OfficeJob job;
    job.fake.set_translator(tolvane::testing::identity_translator());
    OfficePackage package =
        OfficePackage::xlsx({"<row r=\"1\">" + shared_string_cell("A1", 0) + "</row>"},
                            {"<r><rPr><b/></rPr><t xml:space=\"preserve\">  Two </t></r><r><t>runs</t></r>"});
    const std::string chart =
        chart_with(title("<a:p><a:r><a:t>Sales </a:t></a:r><a:r><a:t>2024</a:t></a:r></a:p>"));
    package.set("xl/charts/chart1.xml", chart);
    package.write(job.source(XLSX));
    // This call takes the written file path rather than the package.
    job.run(handle_xlsx, job.source(XLSX), XLSX);

    // The runs "  Two " and "runs" join and trim to "Two runs", and the chart runs "Sales " and
    // "2024" join to "Sales 2024". Even though those texts changed shape on the way out, identical
    // translations leave both parts untouched.
    EXPECT_EQ(job.fake.texts(), (Texts{"Two runs", "Sales 2024"}));
    for (const char* part : {"xl/sharedStrings.xml", "xl/charts/chart1.xml"})
        EXPECT_EQ(zip_entry(job.destination(XLSX), part), zip_entry(job.source(XLSX), part)) << part;
}

// Sheet 1 holds one true inline string (t="inlineStr") and one formula string (t="str") that also
// has an is element. Sheet 2 has only a number. The legacy comments part and a threaded comments
// part are added as well.
TEST(XlsxHandler, InlineStringsAndLegacyCommentsFollowTheSharedStrings) {
    OfficeJob job;
    const std::string plain_rows = "<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>";
    OfficePackage package =
        OfficePackage::xlsx({"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Inline</t></is></c>"
                             "<c r=\"B1\" t=\"str\"><is><t>Not inline</t></is><v>x</v></c></row>",
                             plain_rows},
                            {"<t>Shared</t>"});
    package.set(
        "xl/comments1.xml",
        std::string(XML_HEADER) + "<comments " + S_NAMESPACES +
            "><authors><author>Ann</author></authors><commentList><comment ref=\"A1\" authorId=\"0\"><text>"
            "<r><rPr><b/></rPr><t>Ann:</t></r><r><t xml:space=\"preserve\"> check this</t></r></text>"
            "</comment></commentList></comments>");
    const std::string threaded =
        std::string(XML_HEADER) +
        "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
        "<threadedComment ref=\"A1\" id=\"{1}\"><text>Threaded</text></threadedComment></ThreadedComments>";
    package.set("xl/threadedComments/threadedComment1.xml", threaded);
    job.run(handle_xlsx, package, XLSX);

    // The order shows shared strings sent before sheet inline strings, and those before comments.
    // The comment's two runs "Ann:" and " check this" join into one text.
    EXPECT_EQ(job.fake.texts(), (Texts{"Shared", "Inline", "Ann: check this"}));
    EXPECT_EQ(job.details(), (Texts{"Shared string", "Inline string", "Comment"}));
    const std::string sheet = zip_entry(job.destination(XLSX), "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<is><t>[de] Inline</t></is>"), std::string::npos) << sheet;
    // The t="str" cell is not treated as an inline string, so its is element is neither sent nor
    // changed.
    EXPECT_NE(sheet.find("<is><t>Not inline</t></is>"), std::string::npos) << sheet;
    // A sheet with no inline string is written back exactly as xlsx_sheet built it.
    EXPECT_EQ(zip_entry(job.destination(XLSX), "xl/worksheets/sheet2.xml"), xlsx_sheet(plain_rows));
    const std::string comments = zip_entry(job.destination(XLSX), "xl/comments1.xml");
    // The author list is not translated.
    EXPECT_NE(comments.find("<author>Ann</author>"), std::string::npos);
    // As with shared strings, the joined translation goes into the first run and the second run is
    // emptied.
    EXPECT_NE(comments.find("<t>[de] Ann: check this</t></r><r><t xml:space=\"preserve\"/></r>"),
              std::string::npos);
    // Threaded comments are never sent and keep their bytes.
    EXPECT_EQ(zip_entry(job.destination(XLSX), "xl/threadedComments/threadedComment1.xml"), threaded);
}

// package.strict makes the package use the strict namespaces. After translation, none of the three
// rewritten parts may fall back to the schemas.openxmlformats.org namespaces.
TEST(XlsxHandler, AStrictWorkbookIsTranslatedAndKeepsItsNamespaces) {
    OfficeJob job;
    OfficePackage package = OfficePackage::xlsx(
        {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Inline</t></is></c></row>"}, {"<t>Shared</t>"});
    package.set("xl/charts/chart1.xml", chart_with(title("<a:p><a:r><a:t>Sales</a:t></a:r></a:p>")));
    package.strict = true;
    job.run(handle_xlsx, package, XLSX);

    EXPECT_EQ(job.fake.texts(), (Texts{"Shared", "Inline", "Sales"}));
    // Progress reaches 1.0 even with inline strings and chart titles in the same job.
    EXPECT_DOUBLE_EQ(job.events.back().progress, 1.0);
    for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/charts/chart1.xml"}) {
        const std::string written = zip_entry(job.destination(XLSX), part);
        EXPECT_NE(written.find("[de] "), std::string::npos) << part;
        EXPECT_EQ(written.find("schemas.openxmlformats.org"), std::string::npos) << written;
    }
}

// The first title carries character references that must be decoded before sending: &apos; and
// &quot; become ' and ", &amp;, &lt; and &gt; become &, < and >, and &#169; becomes the two-byte
// UTF-8 sign. When written back, only &, < and > are escaped again. The axis title shows a run of
// white space joining words and an a:fld whose stored [B1] is neither sent nor changed.
TEST(XlsxHandler, ChartTitlesAreReadAndWrittenThroughTheXmlTree) {
    OfficeJob job;
    job.fake.set_translator(tolvane::testing::upper_case_translator());
    const std::string chart = chart_with(
        title("<a:p><a:r><a:t>Debian&apos;s releases: &quot;stable&quot; &amp; &lt;testing&gt; &#169;</a:t>"
              "</a:r></a:p>") +
        "<c:plotArea><c:valAx>" +
        // Runs of white space keep the words apart; a text field's stored text is not sent.
        title("<a:p><a:r><a:t>Sales</a:t></a:r><a:r><a:t xml:space=\"preserve\"> </a:t></a:r>"
              "<a:r><a:t>in euro</a:t></a:r><a:fld id=\"{1}\" "
              "type=\"CELLRANGE\"><a:t>[B1]</a:t></a:fld></a:p>") +
        "</c:valAx></c:plotArea>");
    // One empty sheet and no shared strings, so the chart titles are the only texts.
    OfficePackage package = OfficePackage::xlsx({""}, {});
    package.set("xl/charts/chart1.xml", chart);
    job.run(handle_xlsx, package, XLSX);

    EXPECT_EQ(job.fake.texts(),
              (Texts{"Debian's releases: \"stable\" & <testing> \xC2\xA9", "Sales in euro"}));
    // Announced with the cells, the titles reach the model together.
    EXPECT_EQ(job.fake.batch_sizes(), (std::vector<std::size_t>{2}));
    // Chart titles report their own detail and their own stage, and progress still ends at 1.0.
    EXPECT_EQ(job.details(), (Texts{"Chart title", "Chart title"}));
    EXPECT_EQ(job.events.back().stage, "Translating XLSX charts");
    EXPECT_DOUBLE_EQ(job.events.back().progress, 1.0);
    std::string expected = chart_with(
        title(
            "<a:p><a:r><a:t>DEBIAN'S RELEASES: \"STABLE\" &amp; &lt;TESTING&gt; \xC2\xA9</a:t></a:r></a:p>") +
        "<c:plotArea><c:valAx>" +
        title("<a:p><a:r><a:t>SALES IN EURO</a:t></a:r><a:r><a:t xml:space=\"preserve\"/></a:r>"
              "<a:r><a:t/></a:r><a:fld id=\"{1}\" type=\"CELLRANGE\"><a:t>[B1]</a:t></a:fld></a:p>") +
        "</c:valAx></c:plotArea>");
    // Swaps the input header at the front of the expected chart for the one the handler writes.
    expected.replace(0, expected.find("<c:chartSpace"), WRITTEN_HEADER);
    EXPECT_EQ(zip_entry(job.destination(XLSX), "xl/charts/chart1.xml"), expected);
}

// Titles are matched by namespace rather than by prefix: chart1 binds the drawing namespace to d
// instead of a. Chart2 carries an xml:space attribute that must survive rewriting. Chart3 has an
// empty c:title that sends nothing, while its axis title still counts.
TEST(XlsxHandler, ChartTitlesAreFoundWhateverTheirPrefixes) {
    OfficeJob job;
    OfficePackage package = OfficePackage::xlsx({""}, {});
    const std::string other_prefix =
        std::string(XML_HEADER) +
        "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
        "xmlns:d=\"http://schemas.openxmlformats.org/drawingml/2006/"
        "main\"><c:title><c:tx><c:rich><d:p><d:r><d:t>Other prefix"
        "</d:t></d:r></d:p></c:rich></c:tx></c:title></c:chartSpace>";
    const std::string attributed =
        chart_with(title("<a:p><a:r><a:t xml:space=\"preserve\">Spaced</a:t></a:r></a:p>"));
    // A title without text of its own (one taken from a cell) sends nothing.
    const std::string empty_title =
        chart_with("<c:title/><c:plotArea><c:valAx>" + title("<a:p><a:r><a:t>Axis</a:t></a:r></a:p>") +
                   "</c:valAx></c:plotArea>");
    package.set("xl/charts/chart1.xml", other_prefix);
    package.set("xl/charts/chart2.xml", attributed);
    package.set("xl/charts/chart3.xml", empty_title);
    job.run(handle_xlsx, package, XLSX);

    EXPECT_EQ(job.fake.texts(), (Texts{"Other prefix", "Spaced", "Axis"}));
    // The total counts the three titles with text across all charts; the empty title is not
    // counted.
    EXPECT_EQ(job.events.back().total, 3);
    EXPECT_DOUBLE_EQ(job.events.back().progress, 1.0);
    EXPECT_NE(zip_entry(job.destination(XLSX), "xl/charts/chart1.xml").find("<d:t>[de] Other prefix</d:t>"),
              std::string::npos);
    EXPECT_NE(zip_entry(job.destination(XLSX), "xl/charts/chart2.xml")
                  .find("<a:t xml:space=\"preserve\">[de] Spaced</a:t>"),
              std::string::npos);
}

// The byte after "Caf" is not a valid UTF-8 sequence. The chart is skipped without any call to the
// model and is copied through unchanged.
TEST(XlsxHandler, AChartThatIsNotUtf8IsLeftAlone) {
    OfficeJob job;
    OfficePackage package = OfficePackage::xlsx({""}, {});
    const std::string latin1 = chart_with(title("<a:p><a:r><a:t>Caf\xE9</a:t></a:r></a:p>"));
    package.set("xl/charts/chart1.xml", latin1);
    job.run(handle_xlsx, package, XLSX);
    EXPECT_EQ(job.fake.call_count(), 0u);
    EXPECT_EQ(zip_entry(job.destination(XLSX), "xl/charts/chart1.xml"), latin1);
}

// A workbook whose sheet holds the table "Sales" over A1:C3 with the given header cells (shared
// string 0 and 1, then an inline string), formulas that name its columns, and a defined name.
OfficePackage sales_table(const std::vector<std::string>& shared_headers, const std::string& inline_header) {
    // Row 1 holds the headers in A1 and B1 (shared strings 0 and 1) and C1 (inline), plus a
    // formula in E1 outside the table whose string literal only looks like a structured reference.
    // Rows 2 and 3 hold shared strings 2 and 3 and formulas that use the This Row and @ forms.
    // shared_headers needs at least two entries, since indexes 0 and 1 are read below.
    const std::string rows =
        "<row r=\"1\">" + shared_string_cell("A1", 0) + shared_string_cell("B1", 1) +
        "<c r=\"C1\" s=\"1\" t=\"inlineStr\"><is><t>" + inline_header +
        "</t></is></c>"
        "<c r=\"E1\"><f>SUM(Sales[Unit price])&amp;\"Sales[Name]\"</f><v>5</v></c></row>"
        "<row r=\"2\">" +
        shared_string_cell("A2", 2) +
        "<c r=\"B2\"><v>2</v></c><c r=\"C2\"><f>Sales[[#This Row],[Unit price]]*2</f><v>4</v></c></row>"
        "<row r=\"3\">" +
        shared_string_cell("A3", 3) +
        "<c r=\"B3\"><v>3</v></c><c r=\"C3\"><f>Sales[@[Unit price]]*2</f><v>6</v></c></row>";
    std::vector<std::string> shared;
    for (const std::string& header : shared_headers) shared.push_back("<t>" + header + "</t>");
    // Apple and Pear follow the headers so that they take shared-string indexes 2 and 3, the ones
    // cells A2 and A3 use.
    shared.push_back("<t>Apple</t>");
    shared.push_back("<t>Pear</t>");
    // The single empty sheet is overwritten just below with the table sheet, its relationship to
    // table1.xml, the table part and a workbook holding the defined name Prices.
    OfficePackage package = OfficePackage::xlsx({""}, shared);
    package.set(
        "xl/worksheets/sheet1.xml",
        std::string(XML_HEADER) + "<worksheet " + S_NAMESPACES + "><sheetData>" + rows +
            "</sheetData><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts></worksheet>");
    package.set("xl/worksheets/_rels/sheet1.xml.rels",
                std::string(XML_HEADER) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/table\" Target=\"../tables/table1.xml\"/></Relationships>");
    package.set(
        "xl/tables/table1.xml",
        std::string(XML_HEADER) + "<table " + S_NAMESPACES +
            " id=\"1\" name=\"Sales\" displayName=\"Sales\" ref=\"A1:C3\" totalsRowShown=\"0\">"
            "<autoFilter ref=\"A1:C3\"/><tableColumns count=\"3\"><tableColumn id=\"1\" name=\"" +
            shared_headers[0] + "\"/><tableColumn id=\"2\" name=\"" + shared_headers[1] +
            "\"/><tableColumn id=\"3\" name=\"" + inline_header +
            "\"><calculatedColumnFormula>Sales[[#This Row],[Unit price]]*2</calculatedColumnFormula>"
            "</tableColumn></tableColumns><tableStyleInfo name=\"TableStyleMedium2\" showFirstColumn=\"0\" "
            "showLastColumn=\"0\" showRowStripes=\"1\" showColumnStripes=\"0\"/></table>");
    package.set("xl/workbook.xml",
                std::string(XML_HEADER) + "<workbook " + S_NAMESPACES +
                    "><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                    "<definedNames><definedName name=\"Prices\">Sales[Unit price]</definedName>"
                    "</definedNames></workbook>");
    return package;
}

// With upper-case translation, every header text becomes the name of its column. The name also
// replaces the column in the calculated column formula, the sheet formulas and the defined name.
// The table name Sales, the autoFilter range and the quoted "Sales[Name]" literal stay as written.
TEST(XlsxHandler, ATableColumnTakesTheTextOfItsTranslatedHeaderAndTheFormulasFollowIt) {
    OfficeJob job;
    job.fake.set_translator(tolvane::testing::upper_case_translator());
    OfficePackage package = sales_table({"Name", "Unit price"}, "Total");
    package.write(job.source(XLSX));
    job.run(handle_xlsx, job.source(XLSX), XLSX);

    const std::string table = zip_entry(job.destination(XLSX), "xl/tables/table1.xml");
    for (const char* written : {"<tableColumn id=\"1\" name=\"NAME\"/><tableColumn id=\"2\" name=\"UNIT "
                                "PRICE\"/><tableColumn id=\"3\" "
                                "name=\"TOTAL\"><calculatedColumnFormula>Sales[[#This Row],[UNIT "
                                "PRICE]]*2</calculatedColumnFormula>",
                                "<autoFilter ref=\"A1:C3\"/>"})
        EXPECT_NE(table.find(written), std::string::npos) << table;
    const std::string sheet = zip_entry(job.destination(XLSX), "xl/worksheets/sheet1.xml");
    for (const char* written : {"<is><t>TOTAL</t></is>", "<f>SUM(Sales[UNIT PRICE])&amp;\"Sales[Name]\"</f>",
                                "<f>Sales[[#This Row],[UNIT PRICE]]*2</f>", "<f>Sales[@[UNIT PRICE]]*2</f>"})
        EXPECT_NE(sheet.find(written), std::string::npos) << sheet;
    EXPECT_NE(zip_entry(job.destination(XLSX), "xl/workbook.xml")
                  .find("<definedName name=\"Prices\">Sales[UNIT PRICE]</definedName>"),
              std::string::npos);
    // The header's shared string is translated like any other.
    EXPECT_NE(zip_entry(job.destination(XLSX), "xl/sharedStrings.xml").find("<si><t>UNIT PRICE</t></si>"),
              std::string::npos);

    // With the text coming back as it was, no part is rewritten.
    OfficeJob identity;
    identity.fake.set_translator(tolvane::testing::identity_translator());
    // A second job over the same source file; identical translations must leave the table, sheet
    // and workbook bytes as they were.
    identity.run(handle_xlsx, job.source(XLSX), XLSX);
    for (const char* part : {"xl/tables/table1.xml", "xl/worksheets/sheet1.xml", "xl/workbook.xml"})
        EXPECT_EQ(zip_entry(identity.destination(XLSX), part), zip_entry(job.source(XLSX), part)) << part;
}

// Both headers translate to "Menge", so the second column gets "Menge2" to keep column names
// distinct within the table.
TEST(XlsxHandler, HeadersThatTranslateAlikeGiveColumnsOfTheirOwnName) {
    OfficeJob job;
    job.fake.set_translator([](const tolvane::testing::FakeBackendCall& call) {
        // Compares the text without surrounding white space and returns every other text
        // unchanged.
        const std::string text(strip_whitespace(call.text));
        return text == "Qty" || text == "Quantity" ? std::string("Menge") : text;
    });
    job.run(handle_xlsx, sales_table({"Qty", "Quantity"}, "Total"), XLSX);

    const std::string table = zip_entry(job.destination(XLSX), "xl/tables/table1.xml");
    EXPECT_NE(table.find("<tableColumn id=\"1\" name=\"Menge\"/><tableColumn id=\"2\" name=\"Menge2\"/>"
                         "<tableColumn id=\"3\" name=\"Total\">"),
              std::string::npos)
        << table;
    // The second header cell shows its column's name; the shared string it showed stays.
    const std::string sheet = zip_entry(job.destination(XLSX), "xl/worksheets/sheet1.xml");
    // B1 stops pointing at shared string 1 and becomes an inline string holding "Menge2", so the
    // cell still shows its column's name. Shared string 1 itself keeps the translation "Menge".
    EXPECT_NE(sheet.find("<c r=\"B1\" t=\"inlineStr\"><is><t>Menge2</t></is></c>"), std::string::npos)
        << sheet;
    EXPECT_NE(zip_entry(job.destination(XLSX), "xl/sharedStrings.xml")
                  .find("<si><t>Menge</t></si><si><t>Menge</t>"),
              std::string::npos);
}

// One part is broken per round: a shared string whose t never closes, and a chart keeping only its
// first 200 characters, which this test expects to leave elements unclosed.
TEST(XlsxHandler, MalformedPartsAndEngineFailuresEndTheJob) {
    const std::pair<const char*, std::string> broken_parts[] = {
        {"xl/sharedStrings.xml", "<sst " + std::string(S_NAMESPACES) + "><si><t>Broken</si></sst>"},
        {"xl/charts/chart1.xml", chart_with(title("<a:p><a:r><a:t>Cut</a:t></a:r></a:p>")).substr(0, 200)},
    };
    // A fresh job for each broken part, so calls and files from one round cannot affect the next.
    for (const auto& [part, text] : broken_parts) {
        OfficeJob job;
        OfficePackage package = OfficePackage::xlsx({""}, {"<t>Fine</t>"});
        package.set(part, text);
        try {
            job.run(handle_xlsx, package, XLSX);
            ADD_FAILURE() << part << ": a malformed part must fail the job";
        } catch (const std::runtime_error& error) {
            // rfind with position 0 is a starts-with test; the message must begin with the part's
            // file name and ": ", for example "sharedStrings.xml: ".
            EXPECT_EQ(std::string(error.what()).rfind(fs::path(part).filename().string() + ": ", 0), 0u)
                << error.what();
        }
        // No call is made even when only the chart is broken, so every part is read before the
        // first text is sent.
        EXPECT_EQ(job.fake.call_count(), 0u);
        // A failed job leaves no destination file and no temporary folder.
        EXPECT_FALSE(fs::exists(job.destination(XLSX)));
        EXPECT_TRUE(job.leftover_temporary_folders().empty());
    }
    {
        OfficeJob job;
        // The fake throws with this message when "Second" is sent, after "First" has already gone
        // through.
        job.fake.fail_on_text("Second", "the model failed");
        OfficePackage package = OfficePackage::xlsx({""}, {"<t>First</t>", "<t>Second</t>"});
        // The inner catch checks that the model's message arrives unchanged, then rethrows so
        // EXPECT_THROW still sees the exception type.
        EXPECT_THROW(
            {
                try {
                    job.run(handle_xlsx, package, XLSX);
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "the model failed");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_FALSE(fs::exists(job.destination(XLSX)));
    }
}

// The stop is requested from inside the progress callback, so it is already set when the first
// progress event returns.
TEST(XlsxHandler, AStopRequestReachesTheChartTitles) {
    OfficeJob job;
    job.settings.cancel_event = std::make_shared<CancelEvent>();
    // The callback the job installed is copied and called first, so job.events still records each
    // event before the stop is set.
    auto record = job.settings.progress_callback;
    job.settings.progress_callback = [&job, record](const std::string& stage, double progress,
                                                    std::optional<int> current, std::optional<int> total,
                                                    const std::string& detail) {
        record(stage, progress, current, total, detail);
        job.settings.cancel_event->set();
    };
    OfficePackage package = OfficePackage::xlsx({""}, {});
    package.set("xl/charts/chart1.xml", chart_with(title("<a:p><a:r><a:t>One</a:t></a:r></a:p>") +
                                                   title("<a:p><a:r><a:t>Two</a:t></a:r></a:p>")));
    // The stop surfaces as BatchCancelledError.
    EXPECT_THROW(job.run(handle_xlsx, package, XLSX), BatchCancelledError);
    // Both titles went to the model in one batch; the stop comes before the second is handled.
    EXPECT_EQ(job.fake.texts(), (Texts{"One", "Two"}));
    // Only the first title's detail was reported before the handler noticed the stop.
    EXPECT_EQ(job.details(), (Texts{"Chart title"}));
    EXPECT_FALSE(fs::exists(job.destination(XLSX)));
}

}  // namespace
}  // namespace tolvane::file_handlers
