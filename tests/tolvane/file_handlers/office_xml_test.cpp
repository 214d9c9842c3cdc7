/*
 * Tests reading and writing XML parts, the namespace helpers, and the rewriting of paragraph
 * groups, which hands a paragraph's text to a translator and writes the answer back into its text
 * elements. parse_text writes a string to a temporary file, so every document goes through
 * read_xml_part. rewrite_word_body wraps a body fragment, collects paragraph_groups, records each
 * group_text, rewrites each group, and cuts the serialized result back down to the fragment. The
 * cases pin down which elements count as text, how tabs and breaks split a translation, and when
 * text elements are left untouched.
 */
#include "tolvane/file_handlers/office_xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/data_dir.h"
#include "tolvane/file_handlers/xml_namespaces.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::office {
namespace {

using tolvane::testing::make_temp_folder;
using tolvane::testing::write_file;

// The temporary folder is removed before the result is checked. A failed part converts to false
// and carries an error message, and ADD_FAILURE reports that message without stopping the test.
std::unique_ptr<pugi::xml_document> parse_text(const std::string& text) {
    const fs::path root = make_temp_folder("tolvane-xml-");
    write_file(root / "part.xml", text);
    ParsedPart part = read_xml_part(root / "part.xml");
    fs::remove_all(root);
    if (!part) ADD_FAILURE() << part.error;
    return std::move(part.document);
}

// Elements match by namespace URI, not by prefix. "x:t" bound to the wordprocessing namespace
// counts, while "w:t" bound to urn:other does not. An unprefixed t under a default namespace
// declaration counts, and xmlns="" on inner resets the default, so its t is skipped. That leaves
// the texts one and two, and two p elements.
TEST(XmlNamespaces, ElementsAreFoundByNamespaceWhateverThePrefix) {
    const std::string w(xml::WORDPROCESSING_NS);
    const auto document =
        parse_text("<doc xmlns:x=\"" + w +
                   "\" xmlns:w=\"urn:other\"><x:p><x:t>one</x:t></x:p><w:p><w:t>other</w:t></w:p>"
                   "<p xmlns=\"" +
                   w + "\"><t>two</t><inner xmlns=\"\"><t>none</t></inner></p></doc>");
    std::vector<std::string> texts;
    for (auto t : xml::iter_elements(*document, xml::WORDPROCESSING_NS, "t"))
        texts.push_back(xml::element_text(t));
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(xml::iter_elements(*document, xml::WORDPROCESSING_NS, "p").size(), 2u);
}

// qualified_name_for reuses a prefix already bound to the namespace in scope ("x") instead of the
// suggested "w", whether the last argument is true or false. When the suggested "y" is already
// bound to another URI, it declares the numbered prefix "y1" on the element itself.
TEST(XmlNamespaces, NewNamesUseABoundPrefixOrDeclareOne) {
    const auto document = parse_text("<x:r xmlns:x=\"" + std::string(xml::WORDPROCESSING_NS) +
                                     "\"><y:r xmlns:y=\"urn:y\"/></x:r>");
    pugi::xml_node outer = document->document_element();
    EXPECT_EQ(xml::qualified_name_for(outer, xml::WORDPROCESSING_NS, "rPr", "w", false), "x:rPr");
    EXPECT_EQ(xml::qualified_name_for(outer, xml::WORDPROCESSING_NS, "ascii", "w", true), "x:ascii");
    pugi::xml_node inner = outer.first_child();
    EXPECT_EQ(xml::qualified_name_for(inner, xml::DRAWING_NS, "t", "y", true), "y1:t");
    EXPECT_STREQ(inner.attribute("xmlns:y1").value(), std::string(xml::DRAWING_NS).c_str());
}

// In a part using the strict wordprocessing URI, the transitional constants still find elements
// and attributes. New names reuse the prefix bound there, and a namespace not yet declared is
// declared with its strict URI rather than the transitional one.
TEST(XmlNamespaces, StrictNamespacesReadAsTheirTransitionalTwinsAndNewNamesStayStrict) {
    const std::string strict_w = "http://purl.oclc.org/ooxml/wordprocessingml/main";
    const auto document = parse_text("<w:document xmlns:w=\"" + strict_w +
                                     "\"><w:body><w:p><w:r w:rsidR=\"1\"><w:t>text</w:t></w:r></w:p>"
                                     "</w:body></w:document>");
    ASSERT_EQ(xml::iter_elements(*document, xml::WORDPROCESSING_NS, "t").size(), 1u);
    pugi::xml_node run = xml::iter_elements(*document, xml::WORDPROCESSING_NS, "r").front();
    EXPECT_TRUE(xml::find_attribute(run, xml::WORDPROCESSING_NS, "rsidR"));
    EXPECT_EQ(xml::qualified_name_for(run, xml::WORDPROCESSING_NS, "rPr", "w", false), "w:rPr");
    // A vocabulary the part has not declared yet is declared in its strict form too.
    EXPECT_EQ(xml::qualified_name_for(run, xml::DRAWING_NS, "t", "a", false), "a:t");
    EXPECT_STREQ(run.attribute("xmlns:a").value(), "http://purl.oclc.org/ooxml/drawingml/main");
}

// The written text gets a fresh declaration with lowercase utf-8 and no standalone, followed by
// "\n" where the source had "\r\n". The comment and the processing instruction are dropped.
// Prefixes, namespace declarations, mc:Ignorable, xml:space, escaped entities, the empty w:t and
// the whitespace text before </w:body> are all kept as they were.
TEST(XmlParts, AWrittenPartKeepsPrefixesDeclarationsAndWhiteSpace) {
    const std::string source =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<!-- a comment -->"
        "<w:document xmlns:w=\"" +
        std::string(xml::WORDPROCESSING_NS) +
        "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" mc:Ignorable=\"w14\">"
        "<w:body><?pi data?><w:p w14:paraId=\"1A\"><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
        "<w:r><w:t>a &amp; b &lt; c</w:t></w:r><w:r><w:t/></w:r></w:p>\n  </w:body></w:document>";
    const auto document = parse_text(source);
    EXPECT_EQ(xml_part_text(*document),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<w:document xmlns:w=\"" +
                  std::string(xml::WORDPROCESSING_NS) +
                  "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                  "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" mc:Ignorable=\"w14\">"
                  "<w:body><w:p w14:paraId=\"1A\"><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
                  "<w:r><w:t>a &amp; b &lt; c</w:t></w:r><w:r><w:t/></w:r></w:p>\n  </w:body></w:document>");
}

// Each bad case must fail in both ways. read_xml_part returns a false part whose error starts with
// the file name (rfind at position 0 checks for a prefix), and parse_xml_part_or_throw throws. An
// unbound prefix on an element or on an attribute counts as malformed, and so does an empty file.
TEST(XmlParts, MalformedPartsAndUnboundPrefixesDoNotParse) {
    const fs::path root = make_temp_folder("tolvane-badxml-");
    const std::pair<const char*, const char*> cases[] = {
        {"mismatch.xml", "<a><b></a>"},
        {"unbound.xml", "<w:document><w:body/></w:document>"},
        {"attribute.xml", "<a q:x=\"1\"/>"},
        {"empty.xml", ""},
    };
    for (const auto& [name, text] : cases) {
        write_file(root / name, text);
        const ParsedPart part = read_xml_part(root / name);
        EXPECT_FALSE(part) << name;
        EXPECT_EQ(part.error.rfind(name, 0), 0u) << part.error;
        EXPECT_THROW(parse_xml_part_or_throw(root / name), std::runtime_error);
    }
    fs::remove_all(root);
}

// Upper-cases only ASCII letters, giving a translator whose output is easy to predict.
std::string upper_cased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Each paragraph's text as the engine receives it, and the part after an upper-casing engine.
struct Rewritten {
    std::vector<std::string> sent;
    std::string written;
};

// The wrapper declares both w and mc, so text-box bodies using mc:AlternateContent parse. Each
// group's text is recorded before it is rewritten, in the order paragraph_groups returns them.
Rewritten rewrite_word_body(const std::string& body, const TextTranslator& translate) {
    const std::string start = "<w:body xmlns:w=\"" + std::string(xml::WORDPROCESSING_NS) +
                              "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">";
    const auto document = parse_text(start + body + "</w:body>");
    Rewritten result;
    for (const auto& group : paragraph_groups(*document, WORD_PARAGRAPHS)) {
        result.sent.push_back(group_text(group));
        // Every group in these bodies must be either rewritten or kept, never skipped;
        // BatchSettings() supplies the default settings.
        EXPECT_NE(rewrite_paragraph_group(group, WORD_PARAGRAPHS, translate, BatchSettings()),
                  GroupRewrite::skipped);
    }
    const std::string text = xml_part_text(*document);
    // The serialized part starts with the XML declaration and then the wrapper start tag, written
    // back with the same attributes. Finding that tag and trimming the closing "</w:body>"
    // therefore leaves just the rewritten fragment.
    result.written = text.substr(text.find(start) + start.size());
    result.written.resize(result.written.size() - std::string("</w:body>").size());
    return result;
}

// In the first case, "A", " " and "name" are sent as one text "A name". The whole answer lands in
// the first text element, and the later ones are emptied; the preserved-space one keeps its
// xml:space. In the second case, w:tab reads as '\t' and w:br and w:cr read as '\n', and each
// piece goes back into the text element between its own breaks. A paragraph with no letters forms
// no group and is written unchanged.
TEST(ParagraphGroups, SpacesTabsAndBreaksArePartOfTheTextAndKeepTheirPlaces) {
    struct Case {
        const char* body;
        std::vector<std::string> sent;
        const char* written;
    };
    const Case cases[] = {
        // A run of a single space joins the words around it.
        {"<w:p><w:r><w:t>A</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
         "<w:r><w:t>name</w:t></w:r></w:p>",
         {"A name"},
         "<w:p><w:r><w:t>A NAME</w:t></w:r><w:r><w:t xml:space=\"preserve\"/></w:r><w:r><w:t/></w:r></w:p>"},
        // Tabs and breaks cut the text; each piece goes back between its own break elements.
        {"<w:p><w:r><w:t>Name</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>Value</w:t><w:br/>"
         "<w:t>next</w:t><w:cr/></w:r></w:p>",
         {"Name\tValue\nnext\n"},
         "<w:p><w:r><w:t>NAME</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>VALUE</w:t><w:br/>"
         "<w:t>NEXT</w:t><w:cr/></w:r></w:p>"},
        // A tab stop of the paragraph properties and a deleted tab are no text.
        {"<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" "
         "w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>kept</w:t></w:r>"
         "<w:del w:id=\"1\"><w:r><w:tab/><w:delText>gone</w:delText></w:r></w:del></w:p>",
         {"kept"},
         "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" "
         "w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>KEPT</w:t></w:r>"
         "<w:del w:id=\"1\"><w:r><w:tab/><w:delText>gone</w:delText></w:r></w:del></w:p>"},
        // A tab written inside a text element stays inside it.
        {"<w:p><w:r><w:t>a\tb</w:t><w:tab/><w:t>c</w:t></w:r></w:p>",
         {"a\tb\tc"},
         "<w:p><w:r><w:t>A\tB</w:t><w:tab/><w:t>C</w:t></w:r></w:p>"},
        // A paragraph of spaces and tabs only is no group.
        {"<w:p><w:r><w:tab/><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>",
         {},
         "<w:p><w:r><w:tab/><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>"},
    };
    for (const auto& c : cases) {
        const Rewritten result = rewrite_word_body(c.body, upper_cased);
        EXPECT_EQ(result.sent, c.sent) << c.body;
        EXPECT_EQ(result.written, c.written);
    }
}

// The translator trims every piece, yet the expected output still has " NAME " with its spaces.
// The spaces around the source text of each element are restored around its translated piece.
// footnoteRef adds no text to what is sent.
TEST(ParagraphGroups, EachPieceKeepsTheSpacesAroundItsSourceText) {
    // As the engine does: every piece between tabs is translated on its own and comes back trimmed.
    const TextTranslator trimming = [](const std::string& text) {
        std::string out;
        std::size_t start = 0;
        // The loop runs while start <= size, so a trailing tab still yields a final empty piece.
        // For "a\tb": the tab is found at 1, giving "A" and start 2. The next search gives npos,
        // treated as 3, giving "A\tB" and start 4, which ends the loop.
        for (std::size_t tab = text.find('\t'); start <= text.size(); tab = text.find('\t', start)) {
            if (tab == std::string::npos) tab = text.size();
            out += std::string(start > 0 ? "\t" : "") +
                   upper_cased(std::string(strip_whitespace(text.substr(start, tab - start))));
            start = tab + 1;
        }
        return out;
    };
    EXPECT_EQ(
        rewrite_word_body("<w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> Name </w:t>"
                          "<w:tab/><w:t>value</w:t></w:r></w:p>",
                          trimming)
            .written,
        "<w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> NAME </w:t><w:tab/>"
        "<w:t>VALUE</w:t></w:r></w:p>");
}

// The answer "ONE TWO" has lost its tab and cannot be cut into the two spans. It goes whole into
// the first w:t, the second w:t is emptied, and the w:tab element stays in place.
TEST(ParagraphGroups, ATranslationThatLosesABreakLandsWholeInTheFirstMember) {
    const TextTranslator joining = [](const std::string& text) {
        std::string out = upper_cased(text);
        std::replace(out.begin(), out.end(), '\t', ' ');
        return out;
    };
    // The translation has no tab left: it goes whole into the first member, the tab stays.
    EXPECT_EQ(
        rewrite_word_body("<w:p><w:r><w:t>one</w:t><w:tab/><w:t>two</w:t></w:r></w:p>", joining).written,
        "<w:p><w:r><w:t>ONE TWO</w:t><w:tab/><w:t/></w:r></w:p>");
    // A piece that would land where a span has no text element does the same.
    const TextTranslator filling = [](const std::string&) { return std::string("X\tY\tZ"); };
    // Two tabs in a row leave the middle span with no text element. So "X\tY\tZ" cannot be placed
    // piece by piece, and the whole string, tabs included, goes into the first w:t.
    EXPECT_EQ(rewrite_word_body("<w:p><w:r><w:t>one</w:t><w:tab/><w:tab/><w:t>two</w:t></w:r></w:p>", filling)
                  .written,
              "<w:p><w:r><w:t>X\tY\tZ</w:t><w:tab/><w:tab/><w:t/></w:r></w:p>");
}

// The outer paragraph's text leaves out the nested text-box paragraphs, so "Before" and "after"
// join as "Beforeafter" with no space. Each of the two copies of the box is its own group, so
// "Boxed" is sent twice and both copies are rewritten.
TEST(ParagraphGroups, ATextBoxIsAGroupOfItsOwnInEachCopy) {
    // Word writes a text box twice: as a drawing and as a fallback picture for older readers. The
    // words on each side of it stay there.
    const std::string box = "<w:p><w:r><w:t>Boxed</w:t></w:r></w:p>";
    const std::string body =
        "<w:p><w:r><w:t>Before</w:t></w:r><w:r><mc:AlternateContent><mc:Choice><w:drawing><w:txbxContent>" +
        box + "</w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>" + box +
        "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>after</w:t></w:r></"
        "w:p>";
    const std::string boxed = "<w:p><w:r><w:t>BOXED</w:t></w:r></w:p>";
    const Rewritten result = rewrite_word_body(body, upper_cased);
    EXPECT_EQ(result.sent, (std::vector<std::string>{"Beforeafter", "Boxed", "Boxed"}));
    EXPECT_EQ(result.written,
              "<w:p><w:r><w:t>BEFORE</w:t></w:r><w:r><mc:AlternateContent><mc:Choice><w:drawing>"
              "<w:txbxContent>" +
                  boxed + "</w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>" +
                  boxed +
                  "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>AFTER</w:t></"
                  "w:r></w:p>");
}

// A translator that throws and one that returns its input must both make rewrite_paragraph_group
// report kept. The a:t texts stay as they were, including the trailing space in "Good ". The a:br
// appears as "\n" in group_text, but group_members lists only the three text elements.
TEST(ParagraphGroups, AnUnchangedTranslationOrAnEngineFailureLeavesTheRunsAsTheyAre) {
    const TextTranslator failing = [](const std::string&) -> std::string {
        throw std::runtime_error("model broke");
    };
    const TextTranslator identity = [](const std::string& text) { return text; };
    for (const TextTranslator& translate : {failing, identity}) {
        const auto document = parse_text("<a:p xmlns:a=\"" + std::string(xml::DRAWING_NS) +
                                         "\"><a:r><a:t>Good </a:t></a:r><a:r><a:t>day</a:t></a:r><a:br/>"
                                         "<a:r><a:t>Sir</a:t></a:r></a:p>");
        const auto groups = paragraph_groups(*document, DRAWING_PARAGRAPHS);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(group_text(groups[0]), "Good day\nSir");
        EXPECT_EQ(rewrite_paragraph_group(groups[0], DRAWING_PARAGRAPHS, translate, BatchSettings()),
                  GroupRewrite::kept);
        std::vector<std::string> texts;
        for (pugi::xml_node member : group_members(groups[0])) texts.push_back(xml::element_text(member));
        EXPECT_EQ(texts, (std::vector<std::string>{"Good ", "day", "Sir"}));
    }
}

}  // namespace
}  // namespace tolvane::file_handlers::office
