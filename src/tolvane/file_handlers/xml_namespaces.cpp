/*
 * Resolves XML namespace prefixes over pugixml trees by walking up from a node to the nearest
 * xmlns declaration, and matches elements and attributes by URI and local name rather than by the
 * prefix written. Every match goes through transitional_namespace, so a strict-form URI compares
 * equal to its transitional twin and callers pass only transitional constants. Element searches
 * share one bounded pre-order walk, next_in_document_order, that never leaves the subtree it
 * starts in. qualified_name_for and set_element_text change the tree; the other functions only
 * read it. find_unbound_prefix checks a whole document with its own scope stack instead of calling
 * lookup_namespace per node.
 */
#include "tolvane/file_handlers/xml_namespaces.h"

#include <cstring>

namespace tolvane::file_handlers::xml {
namespace {

constexpr std::string_view XMLNS = "xmlns";

// Pairs each transitional URI with its strict-form twin; the two converters below scan this array
// linearly in opposite directions, and a URI not listed passes through unchanged.
struct NamespaceTwins {
    std::string_view transitional;
    std::string_view strict;
};
constexpr NamespaceTwins STRICT_TWINS[] = {
    {WORDPROCESSING_NS, "http://purl.oclc.org/ooxml/wordprocessingml/main"},
    {PRESENTATION_NS, "http://purl.oclc.org/ooxml/presentationml/main"},
    {DRAWING_NS, "http://purl.oclc.org/ooxml/drawingml/main"},
    {CHART_NS, "http://purl.oclc.org/ooxml/drawingml/chart"},
    {SPREADSHEET_NS, "http://purl.oclc.org/ooxml/spreadsheetml/main"},
};
// Every strict URI in the table starts with this text, so one prefix test tells a strict part from
// a transitional one.
constexpr std::string_view STRICT_NAMESPACE_START = "http://purl.oclc.org/ooxml/";

bool is_strict_part(pugi::xml_node node) {
    // Judges by the document's root element, not by `node`: leading nodes such as the XML
    // declaration or comments are skipped, and a tree with no element gives an empty node whose
    // namespace is "" and so counts as transitional.
    pugi::xml_node root = node.root().first_child();
    while (root && root.type() != pugi::node_element) root = root.next_sibling();
    const std::string_view uri = lookup_namespace(root, prefix_of(root.name())).value_or("");
    return uri.starts_with(STRICT_NAMESPACE_START);
}

bool is_text_node(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The prefix that an attribute declares ("" for xmlns itself), or nullopt for other attributes.
std::optional<std::string_view> declared_prefix(const pugi::xml_attribute& attribute) {
    const std::string_view name = attribute.name();
    if (name == XMLNS) return std::string_view();
    // At least one character must follow the colon, so a bare "xmlns:" or a name like "xmlnsfoo"
    // is not a declaration.
    if (name.size() > XMLNS.size() + 1 && name.substr(0, XMLNS.size()) == XMLNS &&
        name[XMLNS.size()] == ':') {
        return name.substr(XMLNS.size() + 1);
    }
    return std::nullopt;
}

// Lets a lookup start from a text or other non-element node by climbing to its nearest element.
pugi::xml_node element_or_parent(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element) node = node.parent();
    return node;
}

// The next node in document order below `root`, or an empty node when the walk is done.
pugi::xml_node next_in_document_order(pugi::xml_node node, pugi::xml_node root) {
    if (node.first_child()) return node.first_child();
    // Climbing stops at `root`, so siblings of the root are never visited and a walk from a
    // childless root ends at once.
    while (node && node != root) {
        if (node.next_sibling()) return node.next_sibling();
        node = node.parent();
    }
    return pugi::xml_node();
}

}  // namespace

std::string_view transitional_namespace(std::string_view uri) {
    for (const NamespaceTwins& twins : STRICT_TWINS) {
        if (uri == twins.strict) return twins.transitional;
    }
    return uri;
}

std::string_view strict_namespace(std::string_view uri) {
    for (const NamespaceTwins& twins : STRICT_TWINS) {
        if (uri == twins.transitional) return twins.strict;
    }
    return uri;
}

std::string_view local_name(std::string_view qualified_name) {
    const auto colon = qualified_name.find(':');
    return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

std::string_view prefix_of(std::string_view qualified_name) {
    const auto colon = qualified_name.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualified_name.substr(0, colon);
}

std::optional<std::string_view> lookup_namespace(pugi::xml_node node, std::string_view prefix) {
    // The xml prefix is bound by the XML namespaces rules without any declaration.
    if (prefix == "xml") return XML_NS;
    for (pugi::xml_node element = element_or_parent(node); element; element = element.parent()) {
        // Stops at the document node, which cannot declare anything.
        if (element.type() != pugi::node_element) break;
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            const auto declared = declared_prefix(attribute);
            // Scopes are searched from the node outward, so the nearest declaration wins; xmlns=""
            // yields an empty URI, which callers treat as no namespace.
            if (declared && *declared == prefix) return std::string_view(attribute.value());
        }
    }
    // With no default declaration in scope the default namespace is empty rather than unbound, so
    // only a prefixed lookup can return nullopt.
    if (prefix.empty()) return std::string_view();
    return std::nullopt;
}

std::string_view namespace_uri(pugi::xml_node element) {
    // An undeclared prefix also yields "".
    return transitional_namespace(
        lookup_namespace(element, prefix_of(element.name())).value_or(std::string_view()));
}

bool is_element(pugi::xml_node node, std::string_view ns, std::string_view local) {
    // The local name is compared first, so the walk up for the namespace runs only for candidates.
    return node.type() == pugi::node_element && local_name(node.name()) == local && namespace_uri(node) == ns;
}

std::vector<pugi::xml_node> iter_elements(pugi::xml_node root, std::string_view ns, std::string_view local) {
    return iter_elements_if(root, [&](pugi::xml_node node) { return is_element(node, ns, local); });
}

std::vector<pugi::xml_node> iter_elements_if(pugi::xml_node root,
                                             const std::function<bool(pugi::xml_node)>& accept) {
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node node = root; node; node = next_in_document_order(node, root)) {
        if (node.type() == pugi::node_element && accept(node)) found.push_back(node);
    }
    return found;
}

pugi::xml_node enclosing_element(pugi::xml_node node, std::string_view ns, std::string_view local) {
    // Starts at the parent, so `node` itself never matches.
    for (pugi::xml_node above = node.parent(); above; above = above.parent()) {
        if (is_element(above, ns, local)) return above;
    }
    return pugi::xml_node();
}

std::vector<pugi::xml_node> child_elements(pugi::xml_node parent, std::string_view ns,
                                           std::string_view local) {
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node child : parent.children()) {
        if (is_element(child, ns, local)) found.push_back(child);
    }
    return found;
}

pugi::xml_node first_child_element(pugi::xml_node parent, std::string_view ns, std::string_view local) {
    for (pugi::xml_node child : parent.children()) {
        if (is_element(child, ns, local)) return child;
    }
    return pugi::xml_node();
}

pugi::xml_attribute find_attribute(pugi::xml_node element, std::string_view ns, std::string_view local) {
    for (pugi::xml_attribute attribute : element.attributes()) {
        const std::string_view name = attribute.name();
        const std::string_view prefix = prefix_of(name);
        // Unprefixed attributes are in no namespace and xmlns: declarations are not data, so
        // neither can match; an xml: attribute such as xml:space resolves to XML_NS through
        // lookup_namespace.
        if (prefix.empty() || prefix == XMLNS || local_name(name) != local) continue;
        const auto bound = lookup_namespace(element, prefix);
        if (bound && transitional_namespace(*bound) == ns) return attribute;
    }
    return pugi::xml_attribute();
}

std::string qualified_name_for(pugi::xml_node element, std::string_view ns, std::string_view local,
                               std::string_view preferred_prefix, bool for_attribute) {
    const auto binds_ns = [ns](std::optional<std::string_view> uri) {
        return uri && transitional_namespace(*uri) == ns;
    };
    // Only elements take the default namespace; an unprefixed attribute would be in no namespace.
    if (!for_attribute && binds_ns(lookup_namespace(element, ""))) return std::string(local);
    // Scopes are scanned from `element` outward and each scope's attributes in order, so the
    // nearest usable declaration is taken.
    for (pugi::xml_node scope = element; scope && scope.type() == pugi::node_element;
         scope = scope.parent()) {
        for (const pugi::xml_attribute& attribute : scope.attributes()) {
            const auto declared = declared_prefix(attribute);
            // The nearest declaration of that prefix must be this one, or it is shadowed.
            if (declared && !declared->empty() && binds_ns(std::string_view(attribute.value())) &&
                binds_ns(lookup_namespace(element, *declared))) {
                return std::string(*declared) + ":" + std::string(local);
            }
        }
    }
    // A new declaration follows the form the part already uses, so a strict part gets the strict
    // URI.
    const std::string_view declared_ns = is_strict_part(element) ? strict_namespace(ns) : ns;
    std::string prefix(preferred_prefix);
    // Any prefix already bound at `element` is passed over by numbering: with "x" and "x1" taken,
    // the loop settles on "x2".
    for (int suffix = 1; lookup_namespace(element, prefix).has_value(); ++suffix) {
        prefix = std::string(preferred_prefix) + std::to_string(suffix);
    }
    // The declaration goes on `element` itself, so the new name is in scope only there and below.
    element.append_attribute((std::string(XMLNS) + ":" + prefix).c_str())
        .set_value(std::string(declared_ns).c_str());
    return prefix + ":" + std::string(local);
}

std::string element_text(pugi::xml_node element) {
    std::string text;
    // Stops at the first child that is not text (an element, comment or processing instruction),
    // so for a<!--c-->b only "a" is returned.
    for (pugi::xml_node child = element.first_child(); child && is_text_node(child);
         child = child.next_sibling()) {
        text += child.value();
    }
    return text;
}

void set_element_text(pugi::xml_node element, std::string_view text) {
    // Only the leading run of text is removed; everything from the first non-text child on stays
    // in place.
    while (pugi::xml_node child = element.first_child()) {
        if (!is_text_node(child)) break;
        element.remove_child(child);
    }
    if (text.empty()) return;
    // The new text goes before the first remaining child so that element_text reads it back;
    // leading CDATA that was there becomes ordinary character data.
    pugi::xml_node node = element.first_child()
                              ? element.insert_child_before(pugi::node_pcdata, element.first_child())
                              : element.append_child(pugi::node_pcdata);
    node.set_value(std::string(text).c_str());
}

std::optional<std::string> find_unbound_prefix(const pugi::xml_document& document) {
    std::vector<std::string_view> bound;  // prefixes declared by the open elements, innermost last
    std::vector<std::size_t> marks;       // size of `bound` when each open element was entered
    // The "" and xml prefixes need no declaration; others are searched innermost first.
    const auto is_bound = [&bound](std::string_view prefix) {
        if (prefix.empty() || prefix == "xml") return true;
        for (auto it = bound.rbegin(); it != bound.rend(); ++it) {
            if (*it == prefix) return true;
        }
        return false;
    };
    std::optional<std::string> problem;
    // The walk stops once a problem is set, and the element and attribute checks leave an earlier
    // problem in place.
    const auto enter = [&](pugi::xml_node element) {
        marks.push_back(bound.size());
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            const auto declared = declared_prefix(attribute);
            if (!declared || declared->empty()) continue;
            // Undeclaring a prefix is not allowed in XML 1.0 namespaces.
            if (std::strlen(attribute.value()) == 0)
                problem = "empty declaration of prefix " + std::string(*declared);
            // The view points into the document's own attribute name, which stays valid because
            // the document is not changed during the walk.
            bound.push_back(*declared);
        }
        const std::string_view prefix = prefix_of(element.name());
        // The xmlns prefix is reserved for declarations, so an element named with it is reported
        // even when something declares it.
        if (!problem && (prefix == XMLNS || !is_bound(prefix))) {
            problem = "unbound prefix on element " + std::string(element.name());
        }
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            if (problem || declared_prefix(attribute)) continue;
            if (!is_bound(prefix_of(attribute.name())))
                problem = "unbound prefix on attribute " + std::string(attribute.name());
        }
    };
    const auto leave = [&] {
        // Drops the prefixes the element being left declared, restoring its parent's scope.
        bound.resize(marks.back());
        marks.pop_back();
    };

    // An iterative depth-first walk: each element is entered before its children and left after
    // them, while text, comments and other nodes only move the walk on.
    pugi::xml_node node = document.first_child();
    while (node && !problem) {
        if (node.type() == pugi::node_element) {
            enter(node);
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            leave();
        }
        // Climbs out of finished elements, leaving each; reaching the document node ends the walk.
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (!node || node.type() != pugi::node_element) {
                node = pugi::xml_node();
                break;
            }
            leave();
        }
        if (node) node = node.next_sibling();
    }
    return problem;
}

}  // namespace tolvane::file_handlers::xml
