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
#include <span>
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
// Tells a translator's engine the texts it will be given next, so that it can translate them in
// batches; empty for a translator without a look-ahead.
using TextAnnouncer = std::function<void(const std::vector<std::string>&)>;
TextAnnouncer structured_announcer(translation::TranslationEngine& engine);

// A part read into a tree, or the parser's message when it is not well-formed (namespaces included).
struct ParsedPart {
    std::unique_ptr<pugi::xml_document> document;
    std::string error;
    explicit operator bool() const noexcept { return document != nullptr; }
};
ParsedPart read_xml_part(const std::filesystem::path& path);
// The same for a part's bytes already read; `name` leads the message.
ParsedPart parse_xml_part(std::string_view bytes, const std::string& name);
// Like read_xml_part, but a part that does not parse throws std::runtime_error with the message.
std::unique_ptr<pugi::xml_document> parse_xml_part_or_throw(const std::filesystem::path& path);
// Writes the tree over the part file, behind the XML declaration and a line feed.
void write_xml_part(const pugi::xml_document& document, const std::filesystem::path& path);
// The bytes that write_xml_part writes.
std::string xml_part_text(const pugi::xml_document& document);

// An element that stands for one character of its paragraph's text (a tab, a line break).
struct BreakElement {
    std::string_view local;
    char character;
};

// The element names that make paragraph groups in one kind of part.
struct ParagraphKind {
    std::string_view ns;
    std::string_view paragraph;
    std::string_view text;
    // Break elements count only as direct children of this element (a tab stop is no tab).
    std::string_view break_parent;
    std::span<const BreakElement> breaks;
    // Containers whose content is not part of the paragraph's text (deleted runs, the stored
    // text of a field that a reader's program fills in).
    std::span<const std::string_view> excluded;
    // Containers inside a paragraph whose text belongs to them (links, fields, content controls,
    // tracked changes): a translation keeps their words inside them.
    std::span<const std::string_view> containers;
    // Things that stand at one point of a paragraph's text without being text (note marks,
    // pictures, hyphens a program draws, bookmark and comment boundaries): the words on each side
    // stay on that side.
    std::span<const std::string_view> items;
    // Run properties that make a run a link of its own; neighbouring runs with the same link
    // properties keep their words together.
    std::span<const std::string_view> run_links;
    // The mark that begins, separates and ends a field written over several runs (its instruction,
    // then the result a reader sees); empty where there is none. The result's words stay in it.
    std::string_view field_char;
    // Whether a text element drops white space at its edges unless it says xml:space="preserve".
    bool needs_preserve_mark;
};
inline constexpr BreakElement WORD_BREAKS[] = {{"tab", '\t'}, {"br", '\n'}, {"cr", '\n'}};
inline constexpr std::string_view WORD_EXCLUDED[] = {"del"};
inline constexpr std::string_view WORD_CONTAINERS[] = {"hyperlink", "fldSimple", "smartTag", "sdt",
                                                       "ins",       "moveTo",    "moveFrom"};
inline constexpr std::string_view WORD_ITEMS[] = {"footnoteReference",
                                                  "endnoteReference",
                                                  "commentReference",
                                                  "footnoteRef",
                                                  "endnoteRef",
                                                  "annotationRef",
                                                  "drawing",
                                                  "pict",
                                                  "object",
                                                  "noBreakHyphen",
                                                  "softHyphen",
                                                  "sym",
                                                  "ptab",
                                                  "bookmarkStart",
                                                  "bookmarkEnd",
                                                  "commentRangeStart",
                                                  "commentRangeEnd"};
inline constexpr BreakElement DRAWING_BREAKS[] = {{"br", '\n'}};
// A text field (slide number, date) shows what the program puts there, whatever text it stores.
inline constexpr std::string_view DRAWING_FIELDS[] = {"fld"};
inline constexpr std::string_view DRAWING_RUN_LINKS[] = {"hlinkClick", "hlinkMouseOver"};
inline constexpr ParagraphKind WORD_PARAGRAPHS{
    .ns = xml::WORDPROCESSING_NS,
    .paragraph = "p",
    .text = "t",
    .break_parent = "r",
    .breaks = WORD_BREAKS,
    .excluded = WORD_EXCLUDED,
    .containers = WORD_CONTAINERS,
    .items = WORD_ITEMS,
    .run_links = {},
    .field_char = "fldChar",
    .needs_preserve_mark = true,
};
inline constexpr ParagraphKind DRAWING_PARAGRAPHS{
    .ns = xml::DRAWING_NS,
    .paragraph = "p",
    .text = "t",
    .break_parent = "p",
    .breaks = DRAWING_BREAKS,
    .excluded = DRAWING_FIELDS,
    .containers = {},
    .items = DRAWING_FIELDS,
    .run_links = DRAWING_RUN_LINKS,
    .field_char = {},
    .needs_preserve_mark = false,
};

// What document order tells of a member beyond the elements around it: the fields written over
// several runs whose result holds it (their begin marks, outermost first), which may span
// paragraphs, and the number of points of its paragraph before it that words must not cross:
// items, deletions, field marks and the starts of containers (an empty one holds no words, but
// stands between the words around it).
struct MemberPlace {
    std::vector<pugi::xml_node> fields;
    std::size_t items_before = 0;
    bool operator==(const MemberPlace&) const = default;
};

// One paragraph and the pieces of its own text, in document order: the non-empty text elements
// whose nearest paragraph it is (a text box inside it holds paragraphs of its own), cut into spans
// where a break element stands. There is one span more than breaks; a span may be empty.
struct ParagraphGroup {
    pugi::xml_node paragraph;
    std::vector<std::vector<pugi::xml_node>> spans;
    std::string breaks;               // the character of each break element, in order
    std::vector<MemberPlace> places;  // one per member, in order
};

// The non-blank text elements of that name anywhere below `element`, in document order.
std::vector<pugi::xml_node> text_members(pugi::xml_node element, std::string_view ns, std::string_view text);
// Every paragraph at any depth whose text is not blank, in document order (nested ones included).
std::vector<ParagraphGroup> paragraph_groups(pugi::xml_node root, const ParagraphKind& kind);
// The group's text: its spans' texts with each break's character between them, nothing trimmed.
std::string group_text(const ParagraphGroup& group);
// The text elements of every span, in order.
std::vector<pugi::xml_node> group_members(const ParagraphGroup& group);
// The members' texts joined, nothing trimmed.
std::string joined_text(const std::vector<pugi::xml_node>& members);
// The first member receives the translation and every other member's text becomes empty.
void replace_text_group(const std::vector<pugi::xml_node>& members, std::string_view translation);
// Puts a translation of group_text back: cut at the tabs and line breaks that stand for break
// elements, each piece into the first member of its span, so the break elements keep their places.
// When the translation does not keep the text's tabs and line breaks in order, or puts text where a
// span has no member, the whole translation goes into the first member. The other members become
// empty either way, and each piece keeps the white space that its source had at its ends. A span
// whose text comes back as it was is left as it is. Returns whether anything changed.
bool replace_paragraph_text(const ParagraphGroup& group, std::string_view translation,
                            const ParagraphKind& kind);

// A stretch of a paragraph's text that one kind of place holds: the members of one span that lie in
// the same inline containers and field results (or carry the same link) on the same side of every
// item, deletion and field, or a break element (no members; its text is the break's character).
struct TextPiece {
    std::vector<pugi::xml_node> members;
    std::string text;
};
// Whether the group's members lie in different inline containers, field results or links, or on
// both sides of an item, a deletion or a field, so that putting its translation into the first
// member would move words into or out of a container, or past what stands between them.
bool is_cut_into_pieces(const ParagraphGroup& group, const ParagraphKind& kind);
// The group's pieces in document order; joined, their texts give group_text.
std::vector<TextPiece> paragraph_pieces(const ParagraphGroup& group, const ParagraphKind& kind);
// The texts that rewriting the group sends to the translator first, in that order.
std::vector<std::string> group_requests(const ParagraphGroup& group, const ParagraphKind& kind);

// What became of one group.
enum class GroupRewrite {
    skipped,   // blank text: nothing was sent and nothing is reported
    kept,      // translated, but the text came back as it was (or the engine failed)
    replaced,  // the translation replaced the text
};
// Rewrites one group: cancel check, then the translation of its text. Where the translation gives
// back the text as it was, the runs stay as they are, so nothing moves between them. A group cut
// into pieces is translated piece by piece (office_pieces): each piece's translation goes into its
// first member, so the words of a link, a field or a tracked change stay inside it, the text
// around it stays outside, and the words on each side of a footnote mark or a picture stay there.
GroupRewrite rewrite_paragraph_group(const ParagraphGroup& group, const ParagraphKind& kind,
                                     const TextTranslator& translate, const BatchSettings& settings);

// A part that does not parse (one cut off, say) throws std::runtime_error with the parser's
// message from each of the three below: a job must not report success with a part left as it was.

// The groups of the parts.
int count_paragraph_groups(const std::vector<std::filesystem::path>& parts, const ParagraphKind& kind);
// The unit count of the parts, after announcing the texts their groups send first (group_requests),
// in the order translate_paragraph_part sends them, when there is an announcer.
int announce_paragraphs(const std::vector<std::filesystem::path>& parts, const ParagraphKind& kind,
                        const TextAnnouncer& announce);
// Translates one part in place: `after_translation` runs after each translated group and tells
// whether it changed the part, and the part is written back only when something in it changed.
void translate_paragraph_part(const std::filesystem::path& part, const ParagraphKind& kind,
                              const TextTranslator& translate, const BatchSettings& settings,
                              const std::function<bool(const ParagraphGroup&)>& after_translation);

}  // namespace tolvane::file_handlers::office
