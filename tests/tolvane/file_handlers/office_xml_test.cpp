#include "tolvane/file_handlers/office_xml.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/data_dir.h"
#include "tolvane/file_handlers/xml_namespaces.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::office {
namespace {

using tolvane::testing::make_temp_folder;
using tolvane::testing::write_file;

std::unique_ptr<pugi::xml_document> parse_text(const std::string& text) {
    const fs::path root = make_temp_folder("tolvane-xml-");
    write_file(root / "part.xml", text);
    ParsedPart part = read_xml_part(root / "part.xml");
    fs::remove_all(root);
    if (!part) ADD_FAILURE() << part.error;
    return std::move(part.document);
}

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

TEST(ParagraphGroups, WhiteSpaceRunsAreNoMembersAndNestedParagraphsJoinTheOuterOne) {
    const std::string w(xml::WORDPROCESSING_NS);
    const auto document =
        parse_text("<w:body xmlns:w=\"" + w +
                   "\"><w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
                   "<w:r><w:t>world</w:t></w:r></w:p><w:p><w:r><w:t>  </w:t></w:r></w:p>"
                   "<w:p><w:r><w:t>Outer</w:t><w:txbxContent><w:p><w:r><w:t>Inner</w:t></w:r></w:p></"
                   "w:txbxContent></w:r></w:p>"
                   "</w:body>");
    const auto groups = paragraph_groups(*document, WORD_PARAGRAPHS);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(joined_text(groups[0].members), "Helloworld");
    EXPECT_EQ(joined_text(groups[1].members), "OuterInner");
    EXPECT_EQ(joined_text(groups[2].members), "Inner");

    BatchSettings settings;
    int calls = 0;
    const TextTranslator translate = [&calls](const std::string& text) {
        ++calls;
        return "[" + text + "]";
    };
    std::vector<bool> rewritten;
    for (const auto& group : groups) rewritten.push_back(rewrite_paragraph_group(group, translate, settings));
    EXPECT_EQ(rewritten, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(xml::element_text(groups[1].members[0]), "[OuterInner]");
    EXPECT_EQ(xml::element_text(groups[1].members[1]), "");
}

TEST(ParagraphGroups, AnEngineFailureKeepsTheJoinedText) {
    const auto document = parse_text("<a:p xmlns:a=\"" + std::string(xml::DRAWING_NS) +
                                     "\"><a:r><a:t>Good </a:t></a:r><a:r><a:t>day</a:t></a:r></a:p>");
    const auto groups = paragraph_groups(*document, DRAWING_PARAGRAPHS);
    ASSERT_EQ(groups.size(), 1u);
    const TextTranslator failing = [](const std::string&) -> std::string {
        throw std::runtime_error("model broke");
    };
    EXPECT_TRUE(rewrite_paragraph_group(groups[0], failing, BatchSettings()));
    EXPECT_EQ(xml::element_text(groups[0].members[0]), "Good day");
    EXPECT_EQ(xml::element_text(groups[0].members[1]), "");
}

}  // namespace
}  // namespace tolvane::file_handlers::office
