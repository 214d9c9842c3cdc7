#pragma once
// The XML side of the Office handlers: reading a part into a tree, writing it back, paragraph
// groups and their rewriting.
//
// A part is written back as it was read (prefixes, namespace declarations, attributes, element
// order and untouched text), behind an XML declaration for version 1.0 in UTF-8; comments and
// processing instructions of a rewritten part are dropped. Everything runs on the batch worker
// thread over trees the caller owns.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "tolvane/file_handlers/office_archive.h"
#include "tolvane/file_handlers/xml_namespaces.h"
#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers::office {

// What the handlers ask of the engine: one structured text in, its translation out.
using TextTranslator = std::function<std::string(const std::string&)>;
// The engine's structured translation; the engine must outlive the translator.
TextTranslator structured_translator(translation::TranslationEngine& engine);

// A part read into a tree, or the parser's message when it is not well-formed (namespaces included).
struct ParsedPart {
    std::unique_ptr<pugi::xml_document> document;
    std::string error;
    explicit operator bool() const noexcept { return document != nullptr; }
};
ParsedPart read_xml_part(const std::filesystem::path& path);
// Like read_xml_part, but a part that does not parse throws std::runtime_error with the message.
std::unique_ptr<pugi::xml_document> parse_xml_part_or_throw(const std::filesystem::path& path);
// Writes the tree over the part file, behind the XML declaration and a line feed.
void write_xml_part(const pugi::xml_document& document, const std::filesystem::path& path);
// The bytes that write_xml_part writes.
std::string xml_part_text(const pugi::xml_document& document);

// The element names that make paragraph groups in one kind of part.
struct ParagraphKind {
    std::string_view ns;
    std::string_view paragraph;
    std::string_view text;
};
inline constexpr ParagraphKind WORD_PARAGRAPHS{xml::WORDPROCESSING_NS, "p", "t"};
inline constexpr ParagraphKind DRAWING_PARAGRAPHS{xml::DRAWING_NS, "p", "t"};

// One paragraph and its members: the text elements below it, in document order, whose text is
// neither empty nor white space only.
struct ParagraphGroup {
    pugi::xml_node paragraph;
    std::vector<pugi::xml_node> members;
};

// The non-blank text elements of that name anywhere below `element`, in document order.
std::vector<pugi::xml_node> text_members(pugi::xml_node element, std::string_view ns, std::string_view text);
// Every paragraph at any depth that has members, in document order (nested ones included).
std::vector<ParagraphGroup> paragraph_groups(pugi::xml_node root, const ParagraphKind& kind);
// The members' texts joined, nothing trimmed.
std::string joined_text(const std::vector<pugi::xml_node>& members);
// The first member receives the translation and every other member's text becomes empty.
void replace_text_group(const std::vector<pugi::xml_node>& members, std::string_view translation);

// Rewrites one group: cancel check, blank text skipped (false), an engine failure keeps the
// group's own text. Returns whether the group was rewritten.
bool rewrite_paragraph_group(const ParagraphGroup& group, const TextTranslator& translate,
                             const BatchSettings& settings);

// The groups of the parts that parse; a part that does not parse counts nothing.
int count_paragraph_groups(const std::vector<std::filesystem::path>& parts, const ParagraphKind& kind);
// Translates one part in place: a part that does not parse is skipped, a paragraph inside one
// already rewritten (a text box) is skipped, `after_rewrite` runs after each rewritten group, and
// the part is written back when any group was rewritten.
void translate_paragraph_part(const std::filesystem::path& part, const ParagraphKind& kind,
                              const TextTranslator& translate, const BatchSettings& settings,
                              const std::function<void(const ParagraphGroup&)>& after_rewrite);

}  // namespace tolvane::file_handlers::office
