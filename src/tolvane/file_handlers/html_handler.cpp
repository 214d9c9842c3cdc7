#include "tolvane/file_handlers/html_handler.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/text_encoding.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/file_handlers/unit_text.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {
namespace {

// One replacement of a span of the source text.
struct Edit {
    std::size_t offset;
    std::size_t length;
    std::string text;
};

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};
using ParsedPage = std::unique_ptr<GumboOutput, GumboOutputDeleter>;

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f';
}

bool has_class(const GumboElement& element, std::string_view wanted) {
    const GumboAttribute* classes = gumbo_get_attribute(&element.attributes, "class");
    if (!classes) return false;
    const std::string_view list = classes->value;
    std::size_t start = 0;
    while (start < list.size()) {
        while (start < list.size() && is_ascii_space(list[start])) ++start;
        std::size_t end = start;
        while (end < list.size() && !is_ascii_space(list[end])) ++end;
        if (list.substr(start, end - start) == wanted) return true;
        start = end;
    }
    return false;
}

// Elements whose text is code, keyboard input, program output or a variable name.
bool holds_code(GumboTag tag) {
    return tag == GUMBO_TAG_CODE || tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_KBD || tag == GUMBO_TAG_SAMP ||
           tag == GUMBO_TAG_VAR;
}

// Whether an element's text and attributes are translated, given its parent's answer. As HTML
// defines it, translate="no" keeps an element and its descendants and translate="yes" (or an
// empty value) lets a descendant be translated again; any other value inherits. class="notranslate"
// keeps as translate="no" does, and code elements keep their text unless they say translate="yes".
bool translates_content(const GumboElement& element, bool parent_translates) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, "translate");
    const std::string translate = attribute ? ascii_lower(attribute->value) : "";
    if (translate == "no" || has_class(element, "notranslate")) return false;
    if (attribute && (translate == "yes" || translate.empty())) return true;
    return holds_code(element.tag) ? false : parent_translates;
}

// The parse of one page, with the offsets of its nodes mapped back into the whole source.
class PageIndex {
public:
    PageIndex(const std::string& source, std::size_t start) : source_(source), start_(start) {
        page_.reset(
            gumbo_parse_with_options(&kGumboDefaultOptions, source.data() + start, source.size() - start));
        if (!page_) throw std::runtime_error("The HTML parser could not read the page");
        collect();
    }

    const std::string& source() const { return source_; }
    const std::vector<const GumboNode*>& text_nodes() const { return text_nodes_; }
    const std::vector<const GumboElement*>& elements() const { return elements_; }
    // Whether the title and alt of an element of elements() are translated.
    bool attributes_translated(const GumboElement* element) const {
        return !kept_elements_.contains(element);
    }

    // The span of the source that a piece of original text covers, or nothing when the parser
    // made the piece up.
    bool span_of(const GumboStringPiece& piece, std::size_t& offset) const {
        const char* begin = source_.data() + start_;
        const char* end = source_.data() + source_.size();
        if (!piece.data || piece.data < begin || piece.data + piece.length > end) return false;
        offset = static_cast<std::size_t>(piece.data - source_.data());
        return true;
    }

private:
    static bool is_element(const GumboNode* node) {
        return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
    }

    static const GumboVector& children_of(const GumboNode* node) {
        return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    }

    // Elements the source spells with a start tag of their own, each counted once: not the
    // html, head and body the parser implies, nor its copies of misnested formatting tags.
    bool written_in_source(const GumboNode* node, std::unordered_set<const char*>& seen) const {
        constexpr unsigned made_by_parser = GUMBO_INSERTION_IMPLIED | GUMBO_INSERTION_CONVERTED_FROM_END_TAG |
                                            GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                            GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;
        const GumboStringPiece& tag = node->v.element.original_tag;
        std::size_t offset = 0;
        if ((node->parse_flags & made_by_parser) != 0 || tag.length == 0 || !span_of(tag, offset))
            return false;
        return seen.insert(tag.data).second;
    }

    bool translatable_text(const GumboNode* node, bool translate) const {
        if (!translate || node->type != GUMBO_NODE_TEXT) return false;  // comments, CDATA and blank runs stay
        const GumboNode* parent = node->parent;
        if (parent && is_element(parent)) {
            const GumboTag tag = parent->v.element.tag;
            if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE) return false;
        }
        std::size_t offset = 0;
        return node->v.text.original_text.length > 0 && span_of(node->v.text.original_text, offset) &&
               !is_blank(node->v.text.text);
    }

    // Document order without recursion, so deeply nested pages cannot exhaust the stack. Each
    // node carries whether its parent's content is translated.
    void collect() {
        std::unordered_set<const char*> seen;
        std::vector<std::pair<const GumboNode*, bool>> pending{{page_->document, true}};
        while (!pending.empty()) {
            auto [node, translate] = pending.back();
            pending.pop_back();
            if (is_element(node)) {
                translate = translates_content(node->v.element, translate);
                if (!translate) kept_elements_.insert(&node->v.element);
                if (written_in_source(node, seen)) elements_.push_back(&node->v.element);
            }
            if (translatable_text(node, translate)) text_nodes_.push_back(node);
            if (node->type == GUMBO_NODE_DOCUMENT || is_element(node)) {
                const GumboVector& children = children_of(node);
                for (unsigned i = children.length; i > 0; --i) {
                    pending.emplace_back(static_cast<const GumboNode*>(children.data[i - 1]), translate);
                }
            }
        }
    }

    const std::string& source_;
    std::size_t start_;
    ParsedPage page_;
    std::vector<const GumboNode*> text_nodes_;
    std::vector<const GumboElement*> elements_;
    std::unordered_set<const GumboElement*> kept_elements_;
};

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::size_t find_ascii_case_insensitive(std::string_view text, std::string_view needle, std::size_t from,
                                        std::size_t to) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = from; i + needle.size() <= to; ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return to;
}

// Where the character data that starts at `from` ends: at the end tag of an element whose
// content is plain text (title, textarea and the like), else at the first tag, comment or
// declaration. The parser reports a text's source from its first character up to the next
// node it builds, which can take in end tags that build nothing; those must stay in the output.
std::size_t end_of_character_data(std::string_view source, std::size_t from, std::size_t to,
                                  GumboTag parent) {
    switch (parent) {
        case GUMBO_TAG_PLAINTEXT:
            return to;
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
            return find_ascii_case_insensitive(source, "</" + std::string(gumbo_normalized_tagname(parent)),
                                               from, to);
        default:
            break;
    }
    for (std::size_t i = from; i + 1 < to; ++i) {
        const char next = source[i + 1];
        if (source[i] == '<' && (next == '/' || next == '!' || next == '?' || is_ascii_letter(next)))
            return i;
    }
    return to;
}

// The tags of a span and the white space between them; false when the span also holds text.
bool split_markup(std::string_view span, std::string& tags, std::string& spaces) {
    for (std::size_t i = 0; i < span.size(); ++i) {
        if (span[i] == '<') {
            const std::size_t close = span.find('>', i);
            if (close == std::string_view::npos) return false;
            tags.append(span.substr(i, close + 1 - i));
            i = close;
        } else if (is_ascii_space(span[i])) {
            spaces.push_back(span[i]);
        } else {
            return false;
        }
    }
    return true;
}

// Every tag of a span, in order, its text left out.
std::string tags_of(std::string_view span) {
    std::string tags;
    for (std::size_t i = span.find('<'); i != std::string_view::npos; i = span.find('<', i)) {
        const std::size_t close = span.find('>', i);
        if (close == std::string_view::npos) break;
        tags.append(span.substr(i, close + 1 - i));
        i = close + 1;
    }
    return tags;
}

class PageEditor {
public:
    explicit PageEditor(const PageIndex& index) : index_(index) {}

    // Puts the translation of a text node in the place of its character data. Tags that the
    // parser ignored inside the node's source are kept: after the text when text follows them,
    // else where they were, with the white space around them.
    void replace_text(const GumboNode& node, const std::string& translated) {
        const GumboText& text = node.v.text;
        std::size_t offset = 0;
        if (!index_.span_of(text.original_text, offset)) return;
        const std::size_t reported_end = offset + text.original_text.length;
        const GumboTag parent = node.parent && node.parent->type != GUMBO_NODE_DOCUMENT
                                    ? node.parent->v.element.tag
                                    : GUMBO_TAG_UNKNOWN;
        const std::string_view source = index_.source();
        const std::size_t end = end_of_character_data(source, offset, reported_end, parent);
        const std::string_view tail = source.substr(end, reported_end - end);
        std::string tags;
        std::string spaces;
        if (split_markup(tail, tags, spaces)) {
            // The node's text ends with the white space of the tail, which stays in the tail.
            std::string_view body = translated;
            if (body.size() >= spaces.size() && body.substr(body.size() - spaces.size()) == spaces) {
                body.remove_suffix(spaces.size());
            }
            edits_.push_back({offset, end - offset, detail::escape_html_text(body)});
        } else {
            edits_.push_back(
                {offset, reported_end - offset, detail::escape_html_text(translated) + tags_of(tail)});
        }
    }

    void set_attribute(const GumboAttribute& attribute, const std::string& value) {
        std::size_t offset = 0;
        if (attribute.original_value.length > 0 && index_.span_of(attribute.original_value, offset)) {
            edits_.push_back({offset, attribute.original_value.length, detail::quote_html_attribute(value)});
        } else if (index_.span_of(attribute.original_name, offset)) {  // a bare attribute gains a value
            edits_.push_back(
                {offset + attribute.original_name.length, 0, "=" + detail::quote_html_attribute(value)});
        }
    }

    // The output is UTF-8, so a meta element that names another character set is made to say so.
    void declare_utf8(const GumboElement& element) {
        if (element.tag != GUMBO_TAG_META) return;
        if (const GumboAttribute* charset = gumbo_get_attribute(&element.attributes, "charset")) {
            if (std::string_view(charset->value) != "utf-8") set_attribute(*charset, "utf-8");
            return;
        }
        const GumboAttribute* equiv = gumbo_get_attribute(&element.attributes, "http-equiv");
        const GumboAttribute* content = gumbo_get_attribute(&element.attributes, "content");
        if (!equiv || !content || ascii_lower(equiv->value) != "content-type") return;
        const std::string updated = detail::with_utf8_charset(content->value);
        if (updated != content->value) set_attribute(*content, updated);
    }

    std::string apply(const std::string& source) {
        std::stable_sort(edits_.begin(), edits_.end(),
                         [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
        std::string out;
        out.reserve(source.size() + source.size() / 4);
        std::size_t copied = 0;
        for (const Edit& edit : edits_) {
            if (edit.offset < copied) continue;  // never splice into a span already replaced
            out.append(source, copied, edit.offset - copied);
            out.append(edit.text);
            copied = edit.offset + edit.length;
        }
        out.append(source, copied, std::string::npos);
        return out;
    }

private:
    const PageIndex& index_;
    std::vector<Edit> edits_;
};

// The character set that a meta element names, or empty.
std::string charset_of_meta(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_META) return "";
    if (const GumboAttribute* charset = gumbo_get_attribute(&element.attributes, "charset")) {
        return std::string(strip_whitespace(charset->value));
    }
    const GumboAttribute* equiv = gumbo_get_attribute(&element.attributes, "http-equiv");
    const GumboAttribute* content = gumbo_get_attribute(&element.attributes, "content");
    if (!equiv || !content || ascii_lower(equiv->value) != "content-type") return "";
    return detail::charset_of_content(content->value);
}

// The character set that the page's first meta element naming one declares, or empty. The
// declaration is ASCII in every set a page can declare, so the bytes are parsed as UTF-8 with
// replacement for this search.
std::string declared_page_charset(std::string_view bytes) {
    const std::string text = decode_utf8_with_replacement(bytes);
    const ParsedPage page(gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()));
    if (!page) return "";
    std::vector<const GumboNode*> pending{page->document};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_ELEMENT &&
            node->type != GUMBO_NODE_TEMPLATE) {
            continue;
        }
        if (node->type != GUMBO_NODE_DOCUMENT) {
            std::string charset = charset_of_meta(node->v.element);
            if (!charset.empty()) return charset;
        }
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = children.length; i > 0; --i) {
            pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
    }
    return "";
}

// The title and alt values that translate_attributes sends to the engine, trimmed, in order.
std::vector<std::string> attribute_texts(const PageIndex& index) {
    std::vector<std::string> texts;
    for (const GumboElement* element : index.elements()) {
        if (!index.attributes_translated(element)) continue;
        for (const char* name : {"title", "alt"}) {
            const GumboAttribute* attribute = gumbo_get_attribute(&element->attributes, name);
            if (!attribute) continue;
            const std::string_view trimmed = strip_whitespace(attribute->value);
            if (!trimmed.empty()) texts.emplace_back(trimmed);
        }
    }
    return texts;
}

// Every text node, then every attribute value, announced to the engine in the order they are sent.
void announce_page_texts(const PageIndex& index, translation::TranslationEngine& engine) {
    std::vector<std::string> texts;
    texts.reserve(index.text_nodes().size());
    for (const GumboNode* node : index.text_nodes()) texts.emplace_back(node->v.text.text);
    engine.announce_texts(texts);
    engine.announce_texts(attribute_texts(index));
}

void translate_text_nodes(const PageIndex& index, PageEditor& editor, translation::TranslationEngine& engine,
                          const BatchSettings& settings) {
    const int total = std::max<int>(1, static_cast<int>(index.text_nodes().size()));
    int number = 0;
    for (const GumboNode* node : index.text_nodes()) {
        ++number;
        ensure_not_cancelled(settings);
        const std::string text = node->v.text.text;
        const std::string translated = translate_keeping_edges(engine, text);
        if (translated != text) editor.replace_text(*node, translated);
        report_unit_progress(settings, "Translating HTML", "Node", number, total);
    }
}

void translate_attributes(const PageIndex& index, PageEditor& editor, translation::TranslationEngine& engine,
                          const BatchSettings& settings) {
    const int total = std::max<int>(1, static_cast<int>(index.elements().size()));
    int number = 0;
    for (const GumboElement* element : index.elements()) {
        ++number;
        ensure_not_cancelled(settings);
        for (const char* name : {"title", "alt"}) {
            const GumboAttribute* attribute = gumbo_get_attribute(&element->attributes, name);
            if (!attribute || !index.attributes_translated(element)) continue;
            const std::string_view trimmed = strip_whitespace(attribute->value);
            if (trimmed.empty()) continue;
            const std::string translated = engine.translate_text(std::string(trimmed));
            if (translated != attribute->value) editor.set_attribute(*attribute, translated);
        }
        report_unit_progress(settings, "Updating HTML attributes", "Tag", number, total);
    }
}

}  // namespace

namespace detail {

std::string escape_html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string quote_html_attribute(std::string_view value) {
    std::string escaped = escape_html_text(value);
    const bool has_double = escaped.find('"') != std::string::npos;
    const bool has_single = escaped.find('\'') != std::string::npos;
    if (has_double && !has_single) return "'" + escaped + "'";
    if (has_double) {
        std::string quoted;
        for (const char c : escaped) {
            if (c == '"')
                quoted += "&quot;";
            else
                quoted.push_back(c);
        }
        escaped = std::move(quoted);
    }
    return "\"" + escaped + "\"";
}

std::string charset_of_content(std::string_view content) {
    const std::string lowered = ascii_lower(content);
    for (std::size_t at = lowered.find("charset"); at != std::string::npos;
         at = lowered.find("charset", at + 1)) {
        std::size_t i = at + 7;
        while (i < content.size() && is_ascii_space(content[i])) ++i;
        if (i >= content.size() || content[i] != '=') continue;
        ++i;
        while (i < content.size() && is_ascii_space(content[i])) ++i;
        if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
            const std::size_t close = content.find(content[i], i + 1);
            if (close == std::string_view::npos) return "";
            return std::string(content.substr(i + 1, close - i - 1));
        }
        const std::size_t end = std::min(content.find_first_of("; \t\n\f\r", i), content.size());
        return std::string(content.substr(i, end - i));
    }
    return "";
}

std::string with_utf8_charset(const std::string& content) {
    const std::string lowered = ascii_lower(content);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = lowered.find("charset="); at != std::string::npos;
         at = lowered.find("charset=", at + 1)) {
        std::size_t before = at;
        while (before > 0 &&
               (lowered[before - 1] == ' ' || lowered[before - 1] == '\t' || lowered[before - 1] == '\n' ||
                lowered[before - 1] == '\r' || lowered[before - 1] == '\f')) {
            --before;
        }
        if (before != 0 && lowered[before - 1] != ';') continue;
        const std::size_t value_start = at + 8;
        const std::size_t value_end = std::min(content.find(';', value_start), content.size());
        out.append(content, copied, value_start - copied);
        out += "utf-8";
        copied = value_end;
    }
    out.append(content, copied, std::string::npos);
    return out;
}

}  // namespace detail

std::string handle_html(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings) {
    const std::string source = read_text_file(source_path, declared_page_charset);
    // The parser would take a leading byte-order mark for page text and imply html, head and
    // body around it; it stays in the output as it was.
    const std::size_t start = source.starts_with(UTF8_BYTE_ORDER_MARK) ? UTF8_BYTE_ORDER_MARK.size() : 0;
    const PageIndex index(source, start);
    PageEditor editor(index);
    announce_page_texts(index, engine);
    translate_text_nodes(index, editor, engine, settings);
    translate_attributes(index, editor, engine, settings);
    for (const GumboElement* element : index.elements()) editor.declare_utf8(*element);
    write_text_file(destination_path, editor.apply(source));
    return destination_path;
}

}  // namespace tolvane::file_handlers
