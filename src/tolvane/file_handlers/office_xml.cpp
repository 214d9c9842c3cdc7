#include "tolvane/file_handlers/office_xml.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tolvane/file_handlers/runtime.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::office {
namespace {

constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Keeps white-space-only text (the space runs of a paragraph) and drops comments, processing
// instructions and the document type, as a tree API without them would.
constexpr unsigned PARSE_FLAGS = pugi::parse_default | pugi::parse_ws_pcdata;

std::string line_and_column(std::string_view bytes, std::ptrdiff_t offset) {
    const auto end = static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(bytes.size())));
    const std::string_view before = bytes.substr(0, end);
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    const auto last_break = before.rfind('\n');
    const std::size_t column = last_break == std::string_view::npos ? end : end - last_break - 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A paragraph of a text box goes with the paragraph that anchors the box. When the anchor's
// translation landed in the box (its first member lay there), the inner paragraph is no longer
// blank and would otherwise be translated a second time.
bool lies_inside_any(pugi::xml_node paragraph, const std::set<pugi::xml_node>& outer) {
    for (pugi::xml_node node = paragraph.parent(); node; node = node.parent()) {
        if (outer.count(node) > 0) return true;
    }
    return false;
}

}  // namespace

TextTranslator structured_translator(translation::TranslationEngine& engine) {
    return [&engine](const std::string& text) { return engine.translate_structured_text(text); };
}

ParsedPart read_xml_part(const fs::path& path) {
    ParsedPart part;
    const std::string name = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        part.error = name + ": the part cannot be read";
        return part;
    }
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_buffer(bytes.data(), bytes.size(), PARSE_FLAGS);
    if (!result) {
        part.error = name + ": " + result.description() + ": " + line_and_column(bytes, result.offset);
        return part;
    }
    if (!document->document_element()) {
        part.error = name + ": no root element";
        return part;
    }
    if (const auto problem = xml::find_unbound_prefix(*document)) {
        part.error = name + ": " + *problem;
        return part;
    }
    part.document = std::move(document);
    return part;
}

std::unique_ptr<pugi::xml_document> parse_xml_part_or_throw(const fs::path& path) {
    ParsedPart part = read_xml_part(path);
    if (!part) throw std::runtime_error(part.error);
    return std::move(part.document);
}

std::string xml_part_text(const pugi::xml_document& document) {
    std::ostringstream out;
    out << XML_DECLARATION;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(out).str();
}

void write_xml_part(const pugi::xml_document& document, const fs::path& path) {
    const std::string text = xml_part_text(document);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("Cannot write " + path.filename().string());
}

std::vector<pugi::xml_node> text_members(pugi::xml_node element, std::string_view ns, std::string_view text) {
    std::vector<pugi::xml_node> members = xml::iter_elements(element, ns, text);
    std::erase_if(members, [](pugi::xml_node node) { return tolvane::is_blank(xml::element_text(node)); });
    return members;
}

std::vector<ParagraphGroup> paragraph_groups(pugi::xml_node root, const ParagraphKind& kind) {
    std::vector<ParagraphGroup> groups;
    for (pugi::xml_node paragraph : xml::iter_elements(root, kind.ns, kind.paragraph)) {
        std::vector<pugi::xml_node> members = text_members(paragraph, kind.ns, kind.text);
        if (!members.empty()) groups.push_back({paragraph, std::move(members)});
    }
    return groups;
}

std::string joined_text(const std::vector<pugi::xml_node>& members) {
    std::string text;
    for (pugi::xml_node member : members) text += xml::element_text(member);
    return text;
}

void replace_text_group(const std::vector<pugi::xml_node>& members, std::string_view translation) {
    if (members.empty()) return;
    xml::set_element_text(members.front(), translation);
    for (std::size_t i = 1; i < members.size(); ++i) xml::set_element_text(members[i], "");
}

bool rewrite_paragraph_group(const ParagraphGroup& group, const TextTranslator& translate,
                             const BatchSettings& settings) {
    ensure_not_cancelled(settings);
    const std::string text = joined_text(group.members);
    if (tolvane::is_blank(text)) return false;
    std::string translation;
    try {
        translation = translate(text);
    } catch (const BatchCancelledError&) {
        throw;
    } catch (const std::exception&) {
        // A paragraph the engine cannot translate keeps its own text and the job goes on.
        translation = text;
    }
    replace_text_group(group.members, translation);
    return true;
}

int count_paragraph_groups(const std::vector<fs::path>& parts, const ParagraphKind& kind) {
    int count = 0;
    for (const auto& path : parts) {
        const ParsedPart part = read_xml_part(path);
        if (part) count += static_cast<int>(paragraph_groups(*part.document, kind).size());
    }
    return count;
}

void translate_paragraph_part(const fs::path& path, const ParagraphKind& kind,
                              const TextTranslator& translate, const BatchSettings& settings,
                              const std::function<void(const ParagraphGroup&)>& after_rewrite) {
    const ParsedPart part = read_xml_part(path);
    if (!part) return;
    std::set<pugi::xml_node> rewritten;
    for (const ParagraphGroup& group : paragraph_groups(*part.document, kind)) {
        if (lies_inside_any(group.paragraph, rewritten)) continue;
        if (!rewrite_paragraph_group(group, translate, settings)) continue;
        rewritten.insert(group.paragraph);
        after_rewrite(group);
    }
    if (!rewritten.empty()) write_xml_part(*part.document, path);
}

}  // namespace tolvane::file_handlers::office
