#pragma once
// The XLSX handler: translates the shared strings, inline strings, legacy comments and chart
// titles of a workbook package through their XML trees, gives the columns of its tables the names
// their translated header cells show, and writes a rebuilt package. Unlike the other Office
// handlers it lets every engine failure end the job. Each unit's text is trimmed before it is
// translated, and its edge white space goes back around the translation; a unit whose translation
// is its text stays as it was. A part that does not parse ends the job, as in every Office handler.
//
// Runs on the batch worker thread; every file of a job lives in its own temporary folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "tolvane/file_handlers/office_xml.h"
#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

std::string handle_xlsx(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings);

namespace detail {

inline constexpr const char* XLSX_STAGE = "Translating XLSX";
inline constexpr const char* XLSX_CHART_STAGE = "Translating XLSX charts";

// The unit elements of one kind of workbook part, found at any depth, and their members: the
// non-blank text elements below them that lie in no `skipped` element.
struct ElementPath {
    std::string_view element;
    std::string_view parent = {};       // when set, the unit is a direct child of such an element
    std::string_view parent_type = {};  // when set, that parent's attribute t has this value
    std::string_view ns = xml::SPREADSHEET_NS;         // of the unit and its parent
    std::string_view member_ns = xml::SPREADSHEET_NS;  // of the members and the skipped elements
    // A phonetic run holds the reading of the text before it, not text of its own.
    std::string_view skipped = "rPh";
    // Members include the text elements of white space only, which keep the words around them apart.
    bool with_spaces = false;
};
inline constexpr ElementPath SHARED_STRING_PATH{"si"};
inline constexpr ElementPath INLINE_STRING_PATH{"is", "c", "inlineStr"};
inline constexpr ElementPath COMMENT_PATH{"text", "comment"};
// A text field of a title shows what the program puts there, whatever text it stores.
inline constexpr ElementPath CHART_TITLE_PATH{.element = "title",
                                              .ns = xml::CHART_NS,
                                              .member_ns = xml::DRAWING_NS,
                                              .skipped = "fld",
                                              .with_spaces = true};

// One list of members per matching element that has any.
std::vector<std::vector<pugi::xml_node>> collect_text_nodes(pugi::xml_node root, const ElementPath& path);
// Units of the shared strings, sheets, comments and charts; a part that does not parse throws.
int count_workbook_units(const std::filesystem::path& folder);
void translate_text_groups(const std::filesystem::path& part, const ElementPath& path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           office::ProgressState& state, const std::string& stage, const std::string& detail);
// The titles of a chart part; a part that is not UTF-8 is left as it is.
void translate_chart_xml(const std::filesystem::path& chart, const office::TextTranslator& translate,
                         const BatchSettings& settings, office::ProgressState& state);
// The whole job with any structured translator.
std::string translate_xlsx(const std::string& source_path, const std::string& destination_path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           const office::TextAnnouncer& announce = {});

}  // namespace detail
}  // namespace tolvane::file_handlers
