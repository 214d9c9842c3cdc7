#include "tolvane/file_handlers/office_xml.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tolvane/file_handlers/office_pieces.h"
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

bool is_line_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_break_character(char c) {
    return c == '\t' || c == '\n';
}

// The local name first: resolving the namespace walks up the tree.
bool names_one_of(pugi::xml_node element, const ParagraphKind& kind,
                  std::span<const std::string_view> locals) {
    return std::find(locals.begin(), locals.end(), xml::local_name(element.name())) != locals.end() &&
           xml::namespace_uri(element) == kind.ns;
}

// The fields written over several runs that are open at a point of a part, walked in document
// order: each one's begin mark, and whether its result has begun.
class OpenFields {
public:
    explicit OpenFields(const ParagraphKind& kind) : kind_(kind) {}

    void take(pugi::xml_node mark) {
        const std::string_view type = xml::find_attribute(mark, kind_.ns, "fldCharType").value();
        if (type == "begin") {
            open_.emplace_back(mark, false);
        } else if (type == "separate" && !open_.empty()) {
            open_.back().second = true;
        } else if (type == "end" && !open_.empty()) {
            open_.pop_back();
        }
    }

    // The begin marks of the fields whose result holds the current point.
    [[nodiscard]] std::vector<pugi::xml_node> showing() const {
        std::vector<pugi::xml_node> fields;
        for (const auto& [begin, in_result] : open_) {
            if (in_result) fields.push_back(begin);
        }
        return fields;
    }

private:
    const ParagraphKind& kind_;
    std::vector<std::pair<pugi::xml_node, bool>> open_;
};

// What an element is to the walk over a part's paragraphs.
struct WalkRole {
    enum Kind { none, text, a_break, field_mark, item, excluded } kind = none;
    char character = 0;  // of a break
};

// Every element of a part passes here, so its name is matched before its namespace is resolved.
WalkRole walk_role(pugi::xml_node element, const ParagraphKind& kind) {
    const std::string_view local = xml::local_name(element.name());
    const auto is_one_of = [local](std::span<const std::string_view> names) {
        return std::find(names.begin(), names.end(), local) != names.end();
    };
    WalkRole role;
    if (local == kind.text) {
        role.kind = WalkRole::text;
    } else if (!kind.field_char.empty() && local == kind.field_char) {
        role.kind = WalkRole::field_mark;
    } else if (is_one_of(kind.items) || is_one_of(kind.containers)) {
        role.kind = WalkRole::item;  // a container's start stands between the words around it
    } else if (is_one_of(kind.excluded)) {
        role.kind = WalkRole::excluded;
    } else {
        for (const BreakElement& candidate : kind.breaks) {
            if (local == candidate.local) role = {WalkRole::a_break, candidate.character};
        }
    }
    if (role.kind == WalkRole::none || xml::namespace_uri(element) != kind.ns) return {};
    if (role.kind == WalkRole::a_break && !xml::is_element(element.parent(), kind.ns, kind.break_parent))
        return {};
    return role;
}

// The paragraph whose own text holds the element, or an empty node when the element lies in an
// excluded container first (or in no paragraph at all).
pugi::xml_node owning_paragraph(pugi::xml_node element, const ParagraphKind& kind) {
    for (pugi::xml_node above = element.parent(); above && above.type() == pugi::node_element;
         above = above.parent()) {
        if (xml::is_element(above, kind.ns, kind.paragraph)) return above;
        if (names_one_of(above, kind, kind.excluded)) break;
    }
    return pugi::xml_node();
}

// Word drops white space at the edges of a text element (and folds runs of it) unless the element
// is marked; a piece of translation that lands there must keep the spaces it came with.
void set_member_text(pugi::xml_node member, std::string_view text, const ParagraphKind& kind) {
    xml::set_element_text(member, text);
    if (!kind.needs_preserve_mark || text.empty()) return;
    bool loose = is_line_white_space(text.front()) || is_line_white_space(text.back());
    for (std::size_t i = 1; !loose && i < text.size(); ++i)
        loose = is_line_white_space(text[i]) && is_line_white_space(text[i - 1]);
    if (loose && !xml::find_attribute(member, xml::XML_NS, "space"))
        member.append_attribute("xml:space").set_value("preserve");
}

// The translation cut into one piece per span, or nullopt when its tabs and line breaks are not
// those of the source text in the same order. Tabs and line breaks written inside a text element
// stay inside their piece.
std::optional<std::vector<std::string>> cut_at_breaks(const ParagraphGroup& group,
                                                      std::string_view translation) {
    std::string source_breaks;
    std::vector<bool> is_element_break;
    for (std::size_t span = 0; span < group.spans.size(); ++span) {
        for (pugi::xml_node member : group.spans[span]) {
            for (const char c : xml::element_text(member)) {
                if (!is_break_character(c)) continue;
                source_breaks += c;
                is_element_break.push_back(false);
            }
        }
        if (span < group.breaks.size()) {
            source_breaks += group.breaks[span];
            is_element_break.push_back(true);
        }
    }
    std::vector<std::string> pieces(1);
    std::size_t seen = 0;
    for (const char c : translation) {
        if (!is_break_character(c)) {
            pieces.back() += c;
            continue;
        }
        if (seen >= source_breaks.size() || source_breaks[seen] != c) return std::nullopt;
        if (is_element_break[seen])
            pieces.emplace_back();
        else
            pieces.back() += c;
        ++seen;
    }
    if (seen != source_breaks.size()) return std::nullopt;
    return pieces;
}

// Puts the text into the first member and empties the others, unless the members already hold
// that text: then nothing moves between runs of different formatting. Returns whether it changed.
bool replace_members(const std::vector<pugi::xml_node>& members, const std::string& text,
                     const ParagraphKind& kind) {
    if (members.empty() || joined_text(members) == text) return false;
    set_member_text(members.front(), text, kind);
    for (std::size_t i = 1; i < members.size(); ++i) xml::set_element_text(members[i], "");
    return true;
}

// Where a member's text belongs within its paragraph: the inline containers around it, from the
// member up, the link properties of its run as written, and its place among field results and
// items. Neighbouring members with equal enclosures share one piece.
struct Enclosure {
    std::vector<pugi::xml_node> containers;
    std::string links;
    MemberPlace place;
    bool operator==(const Enclosure&) const = default;
};

Enclosure enclosure_of(pugi::xml_node member, pugi::xml_node paragraph, const ParagraphKind& kind) {
    Enclosure enclosure;
    for (pugi::xml_node above = member.parent(); above && above != paragraph; above = above.parent()) {
        if (names_one_of(above, kind, kind.containers)) enclosure.containers.push_back(above);
    }
    if (kind.run_links.empty()) return enclosure;
    std::ostringstream links;
    for (pugi::xml_node property : xml::first_child_element(member.parent(), kind.ns, "rPr").children()) {
        if (names_one_of(property, kind, kind.run_links)) property.print(links, "", pugi::format_raw);
    }
    enclosure.links = std::move(links).str();
    return enclosure;
}

// The enclosure of every member of the group, in document order.
std::vector<Enclosure> enclosures_of(const ParagraphGroup& group, const ParagraphKind& kind) {
    std::vector<Enclosure> enclosures;
    for (const auto& span : group.spans) {
        for (pugi::xml_node member : span) {
            enclosures.push_back(enclosure_of(member, group.paragraph, kind));
            enclosures.back().place = group.places[enclosures.size() - 1];
        }
    }
    return enclosures;
}

std::vector<std::string> texts_of(const std::vector<TextPiece>& pieces) {
    std::vector<std::string> texts;
    texts.reserve(pieces.size());
    for (const TextPiece& piece : pieces) texts.push_back(piece.text);
    return texts;
}

}  // namespace

TextTranslator structured_translator(translation::TranslationEngine& engine) {
    return [&engine](const std::string& text) { return engine.translate_structured_text(text); };
}

TextAnnouncer structured_announcer(translation::TranslationEngine& engine) {
    return [&engine](const std::vector<std::string>& texts) { engine.announce_structured_texts(texts); };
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
    return parse_xml_part(bytes, name);
}

ParsedPart parse_xml_part(std::string_view bytes, const std::string& name) {
    ParsedPart part;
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
    std::map<pugi::xml_node, std::size_t> group_of;
    for (pugi::xml_node paragraph : xml::iter_elements(root, kind.ns, kind.paragraph)) {
        group_of.emplace(paragraph, groups.size());
        groups.push_back({paragraph, {{}}, {}, {}});
    }
    std::vector<std::size_t> items(groups.size(), 0);
    OpenFields fields(kind);
    std::vector<WalkRole> roles;
    const auto pieces = xml::iter_elements_if(root, [&kind, &roles](pugi::xml_node element) {
        const WalkRole role = walk_role(element, kind);
        if (role.kind != WalkRole::none) roles.push_back(role);
        return role.kind != WalkRole::none;
    });
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const pugi::xml_node piece = pieces[i];
        const WalkRole role = roles[i];
        // A field may begin in one paragraph and end in another, so every mark counts.
        if (role.kind == WalkRole::field_mark) fields.take(piece);
        const auto owner = group_of.find(owning_paragraph(piece, kind));
        if (owner == group_of.end()) continue;
        ParagraphGroup& group = groups[owner->second];
        if (role.kind == WalkRole::field_mark || role.kind == WalkRole::item) {
            ++items[owner->second];
        } else if (role.kind == WalkRole::excluded) {
            // A deletion mark on the paragraph's own properties holds nothing and cuts nothing.
            if (piece.find_child([](pugi::xml_node child) { return child.type() == pugi::node_element; }))
                ++items[owner->second];
        } else if (role.kind == WalkRole::a_break) {
            group.breaks += role.character;
            group.spans.emplace_back();
        } else if (!xml::element_text(piece).empty()) {
            group.spans.back().push_back(piece);
            group.places.push_back({fields.showing(), items[owner->second]});
        }
    }
    std::erase_if(groups, [](const ParagraphGroup& group) { return tolvane::is_blank(group_text(group)); });
    return groups;
}

std::string group_text(const ParagraphGroup& group) {
    std::string text;
    for (std::size_t span = 0; span < group.spans.size(); ++span) {
        text += joined_text(group.spans[span]);
        if (span < group.breaks.size()) text += group.breaks[span];
    }
    return text;
}

std::vector<pugi::xml_node> group_members(const ParagraphGroup& group) {
    std::vector<pugi::xml_node> members;
    for (const auto& span : group.spans) members.insert(members.end(), span.begin(), span.end());
    return members;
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

bool replace_paragraph_text(const ParagraphGroup& group, std::string_view translation,
                            const ParagraphKind& kind) {
    const auto pieces = cut_at_breaks(group, translation);
    bool fits = pieces.has_value();
    for (std::size_t span = 0; fits && span < group.spans.size(); ++span)
        fits = !group.spans[span].empty() || (*pieces)[span].empty();
    // A model returns its text trimmed; the spaces around the source text (the one after a
    // footnote mark, the one before a tab) stay where they were.
    if (!fits)
        return replace_members(group_members(group), with_edges_of(group_text(group), translation), kind);
    bool changed = false;
    for (std::size_t span = 0; span < group.spans.size(); ++span) {
        const std::string source = joined_text(group.spans[span]);
        changed = replace_members(group.spans[span], with_edges_of(source, (*pieces)[span]), kind) || changed;
    }
    return changed;
}

bool is_cut_into_pieces(const ParagraphGroup& group, const ParagraphKind& kind) {
    const std::vector<Enclosure> enclosures = enclosures_of(group, kind);
    return std::any_of(enclosures.begin(), enclosures.end(),
                       [&enclosures](const Enclosure& enclosure) { return enclosure != enclosures.front(); });
}

std::vector<TextPiece> paragraph_pieces(const ParagraphGroup& group, const ParagraphKind& kind) {
    const std::vector<Enclosure> enclosures = enclosures_of(group, kind);
    std::vector<TextPiece> pieces;
    std::size_t index = 0;
    for (std::size_t span = 0; span < group.spans.size(); ++span) {
        for (std::size_t i = 0; i < group.spans[span].size(); ++i, ++index) {
            // An empty piece marks where an item stands, so the text around it stays one sentence.
            if (index > 0 && enclosures[index].place.items_before != enclosures[index - 1].place.items_before)
                pieces.emplace_back();
            if (i == 0 || enclosures[index] != enclosures[index - 1]) pieces.emplace_back();
            pieces.back().members.push_back(group.spans[span][i]);
            pieces.back().text += xml::element_text(group.spans[span][i]);
        }
        if (span < group.breaks.size()) pieces.push_back({{}, std::string(1, group.breaks[span])});
    }
    return pieces;
}

std::vector<std::string> group_requests(const ParagraphGroup& group, const ParagraphKind& kind) {
    if (!is_cut_into_pieces(group, kind)) return {group_text(group)};
    return piece_requests(texts_of(paragraph_pieces(group, kind)));
}

GroupRewrite rewrite_paragraph_group(const ParagraphGroup& group, const ParagraphKind& kind,
                                     const TextTranslator& translate, const BatchSettings& settings) {
    ensure_not_cancelled(settings);
    const std::string text = group_text(group);
    if (tolvane::is_blank(text)) return GroupRewrite::skipped;
    const std::vector<TextPiece> pieces =
        is_cut_into_pieces(group, kind) ? paragraph_pieces(group, kind) : std::vector<TextPiece>();
    std::vector<std::string> translations;
    try {
        translations = pieces.empty() ? std::vector<std::string>{translate(text)}
                                      : translate_pieces(texts_of(pieces), translate);
    } catch (const BatchCancelledError&) {
        throw;
    } catch (const std::exception&) {
        // A paragraph the engine cannot translate keeps its own text and the job goes on.
        return GroupRewrite::kept;
    }
    bool changed = false;
    if (pieces.empty()) {
        changed = replace_paragraph_text(group, translations.front(), kind);
    } else {
        for (std::size_t i = 0; i < pieces.size(); ++i)
            changed = replace_members(pieces[i].members, translations[i], kind) || changed;
    }
    return changed ? GroupRewrite::replaced : GroupRewrite::kept;
}

int count_paragraph_groups(const std::vector<fs::path>& parts, const ParagraphKind& kind) {
    int count = 0;
    for (const auto& path : parts)
        count += static_cast<int>(paragraph_groups(*parse_xml_part_or_throw(path), kind).size());
    return count;
}

int announce_paragraphs(const std::vector<fs::path>& parts, const ParagraphKind& kind,
                        const TextAnnouncer& announce) {
    if (!announce) return count_paragraph_groups(parts, kind);
    int count = 0;
    std::vector<std::string> texts;
    for (const auto& path : parts) {
        const auto document = parse_xml_part_or_throw(path);
        for (const ParagraphGroup& group : paragraph_groups(*document, kind)) {
            ++count;
            for (std::string& text : group_requests(group, kind)) texts.push_back(std::move(text));
        }
    }
    announce(texts);
    return count;
}

void translate_paragraph_part(const fs::path& path, const ParagraphKind& kind,
                              const TextTranslator& translate, const BatchSettings& settings,
                              const std::function<bool(const ParagraphGroup&)>& after_translation) {
    const auto document = parse_xml_part_or_throw(path);
    bool changed = false;
    for (const ParagraphGroup& group : paragraph_groups(*document, kind)) {
        const GroupRewrite outcome = rewrite_paragraph_group(group, kind, translate, settings);
        if (outcome == GroupRewrite::skipped) continue;
        const bool changed_after = after_translation(group);
        changed = changed || changed_after || outcome == GroupRewrite::replaced;
    }
    if (changed) write_xml_part(*document, path);
}

}  // namespace tolvane::file_handlers::office
