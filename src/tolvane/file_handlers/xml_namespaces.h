#pragma once
// Namespace-aware lookups over pugixml trees. pugixml keeps qualified names and xmlns attributes
// as written, so a part can be written back with the prefixes it was read with; these helpers
// resolve a prefix by walking up to its nearest declaration and match elements by namespace URI
// and local name, whatever prefix (or default namespace) a part happens to use.
//
// Plain functions over nodes the caller owns; no state, safe on any thread for distinct trees.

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

// The part of a qualified name after its colon, or the whole name.
std::string_view local_name(std::string_view qualified_name);
// The part of a qualified name before its colon, or the empty text.
std::string_view prefix_of(std::string_view qualified_name);

// The URI bound to a prefix at a node ("" stands for the default namespace); nullopt when unbound.
// An empty default namespace declaration (xmlns="") unbinds the default namespace.
std::optional<std::string_view> lookup_namespace(pugi::xml_node node, std::string_view prefix);
// The namespace URI of an element ("" when it has none).
std::string_view namespace_uri(pugi::xml_node element);

// True for an element of that namespace and local name.
bool is_element(pugi::xml_node node, std::string_view ns, std::string_view local);
// The node itself and every element below it with that name, in document order.
std::vector<pugi::xml_node> iter_elements(pugi::xml_node root, std::string_view ns, std::string_view local);
// Direct children of that name.
std::vector<pugi::xml_node> child_elements(pugi::xml_node parent, std::string_view ns,
                                           std::string_view local);
pugi::xml_node first_child_element(pugi::xml_node parent, std::string_view ns, std::string_view local);

// The attribute of that namespace and local name (a prefixed one: plain attributes have no namespace).
pugi::xml_attribute find_attribute(pugi::xml_node element, std::string_view ns, std::string_view local);

// A qualified name for a new element or attribute of that namespace placed on `element`. Uses a
// prefix already bound there; otherwise declares one on `element` (the preferred prefix unless it
// is taken). An element may use the default namespace when it is bound to `ns`; attributes never do.
std::string qualified_name_for(pugi::xml_node element, std::string_view ns, std::string_view local,
                               std::string_view preferred_prefix, bool for_attribute);

// The text of an element as a tree API sees it: the text before its first child element.
std::string element_text(pugi::xml_node element);
// Replaces that leading text; an empty text leaves no text node.
void set_element_text(pugi::xml_node element, std::string_view text);

// A description of the first prefix that is used without a declaration, or nullopt.
std::optional<std::string> find_unbound_prefix(const pugi::xml_document& document);

}  // namespace tolvane::file_handlers::xml
