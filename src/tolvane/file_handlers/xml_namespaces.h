#pragma once
// Namespace-aware lookups over pugixml trees. pugixml keeps qualified names and xmlns attributes
// as written, so a part can be written back with the prefixes it was read with; these helpers
// resolve a prefix by walking up to its nearest declaration and match elements by namespace URI
// and local name, whatever prefix (or default namespace) a part happens to use.
//
// Packages written in the strict form of Open XML use their own namespace URIs for the same
// vocabularies. Lookups take a strict URI for its transitional twin, so callers name only the
// transitional constants below, and new names are bound to the form the part already uses.
//
// Plain functions over nodes the caller owns; no state, safe on any thread for distinct trees.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace tolvane::file_handlers::xml {

inline constexpr std::string_view WORDPROCESSING_NS =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view PRESENTATION_NS =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view DRAWING_NS = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view CHART_NS = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view SPREADSHEET_NS =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";

// The transitional URI of a strict namespace; any other URI unchanged.
std::string_view transitional_namespace(std::string_view uri);
// The strict URI of a transitional namespace that has one; any other URI unchanged.
std::string_view strict_namespace(std::string_view uri);

// The part of a qualified name after its colon, or the whole name.
std::string_view local_name(std::string_view qualified_name);
// The part of a qualified name before its colon, or the empty text.
std::string_view prefix_of(std::string_view qualified_name);

// The URI bound to a prefix at a node ("" stands for the default namespace); nullopt when unbound.
// An empty default namespace declaration (xmlns="") unbinds the default namespace.
std::optional<std::string_view> lookup_namespace(pugi::xml_node node, std::string_view prefix);
// The namespace URI of an element ("" when it has none), a strict one as its transitional twin.
std::string_view namespace_uri(pugi::xml_node element);

// True for an element of that namespace and local name.
bool is_element(pugi::xml_node node, std::string_view ns, std::string_view local);
// The node itself and every element below it with that name, in document order.
std::vector<pugi::xml_node> iter_elements(pugi::xml_node root, std::string_view ns, std::string_view local);
// The node itself and every element below it that `accept` takes, in document order.
std::vector<pugi::xml_node> iter_elements_if(pugi::xml_node root,
                                             const std::function<bool(pugi::xml_node)>& accept);
// The nearest element above `node` with that name, or an empty node.
pugi::xml_node enclosing_element(pugi::xml_node node, std::string_view ns, std::string_view local);
// Direct children of that name.
std::vector<pugi::xml_node> child_elements(pugi::xml_node parent, std::string_view ns,
                                           std::string_view local);
pugi::xml_node first_child_element(pugi::xml_node parent, std::string_view ns, std::string_view local);

// The attribute of that namespace and local name (a prefixed one: plain attributes have no namespace).
pugi::xml_attribute find_attribute(pugi::xml_node element, std::string_view ns, std::string_view local);

// A qualified name for a new element or attribute of that namespace placed on `element`. Uses a
// prefix already bound there; otherwise declares one on `element` (the preferred prefix unless it
// is taken), with the strict URI when the part's root element is in a strict namespace. An element
// may use the default namespace when it is bound to `ns`; attributes never do.
std::string qualified_name_for(pugi::xml_node element, std::string_view ns, std::string_view local,
                               std::string_view preferred_prefix, bool for_attribute);

// The text of an element as a tree API sees it: the text before its first child element.
std::string element_text(pugi::xml_node element);
// Replaces that leading text; an empty text leaves no text node.
void set_element_text(pugi::xml_node element, std::string_view text);

// A description of the first prefix that is used without a declaration, or nullopt.
std::optional<std::string> find_unbound_prefix(const pugi::xml_document& document);

}  // namespace tolvane::file_handlers::xml
