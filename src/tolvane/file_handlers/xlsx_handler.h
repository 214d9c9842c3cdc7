#pragma once
// The XLSX handler: translates the shared strings, inline strings and legacy comments of a
// workbook package through their XML trees, and chart titles through patterns on the chart
// part's raw text, then writes a rebuilt package. Unlike the other Office handlers it is strict:
// a shared-strings, sheet or comments part that does not parse, and every engine failure, end
// the job. Each unit's text is trimmed before it is translated, and its edge white space goes back
// around the translation; a unit whose translation is its text stays as it was.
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

// The unit elements of one kind of workbook part, found at any depth.
struct ElementPath {
    std::string_view element;
    std::string_view parent = {};       // when set, the unit is a direct child of such an element
    std::string_view parent_type = {};  // when set, that parent's attribute t has this value
};
inline constexpr ElementPath SHARED_STRING_PATH{"si"};
inline constexpr ElementPath INLINE_STRING_PATH{"is", "c", "inlineStr"};
inline constexpr ElementPath COMMENT_PATH{"text", "comment"};

// One list of members (the non-blank t descendants outside phonetic runs) per matching element
// that has any.
std::vector<std::vector<pugi::xml_node>> collect_text_nodes(pugi::xml_node root, const ElementPath& path,
                                                            std::string_view ns = xml::SPREADSHEET_NS);
// Units of the shared strings, sheets and comments (a part that does not parse throws) plus the
// non-blank chart titles of the chart parts that parse.
int count_workbook_units(const std::filesystem::path& folder);
void translate_text_groups(const std::filesystem::path& part, const ElementPath& path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           office::ProgressState& state, const std::string& stage, const std::string& detail);
// The title blocks of a chart part translated in its text; a part that is not UTF-8 is skipped.
void translate_chart_xml(const std::filesystem::path& chart, const office::TextTranslator& translate,
                         const BatchSettings& settings, office::ProgressState& state);
// Only the three references lt, gt and amp are decoded, and only &, < and > encoded.
std::string decode_basic_entities(std::string_view text);
std::string encode_basic_entities(std::string_view text);
// The whole job with any structured translator.
std::string translate_xlsx(const std::string& source_path, const std::string& destination_path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           const office::TextAnnouncer& announce = {});

}  // namespace detail
}  // namespace tolvane::file_handlers
