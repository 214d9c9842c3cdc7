/*
 * Translates a workbook package's shared strings, inline strings, legacy comments and chart
 * titles, and hands the work to the shared package job. workbook_rows and chart_parts list the
 * parts in one fixed order. workbook_texts, count_workbook_units and the translation pass all walk
 * that order, so the announced texts, the unit count and the progress steps follow the same
 * sequence. collect_text_nodes groups the text elements of each unit, and translate_units joins a
 * group, sends its trimmed text and rewrites the group only when the result differs. Table headers
 * are read before any part is translated and compared after it, so rename_translated_columns can
 * tell which headers changed.
 */
#include "tolvane/file_handlers/xlsx_handler.h"

#include "tolvane/file_handlers/office_archive.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/file_handlers/xlsx_tables.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::detail {
namespace {

// One kind of workbook part: the files that hold it, how its units are found in them, and the
// label reported with each progress step.
struct WorkbookRow {
    std::vector<fs::path> parts;
    ElementPath path;
    const char* detail;
};

// Lists the workbook parts in the order every pass walks them: shared strings, then worksheets for
// their inline strings, then comment parts. A package without sharedStrings.xml still gets the
// shared row, with an empty list of parts.
std::vector<WorkbookRow> workbook_rows(const fs::path& folder) {
    const fs::path xl = folder / "xl";
    std::vector<WorkbookRow> rows;
    std::vector<fs::path> shared;
    if (auto part = office::existing_file(xl / "sharedStrings.xml")) shared.push_back(*part);
    rows.push_back({std::move(shared), SHARED_STRING_PATH, "Shared string"});
    rows.push_back(
        {office::matching_files(xl / "worksheets", "sheet", ".xml"), INLINE_STRING_PATH, "Inline string"});
    rows.push_back({office::matching_files(xl, "comments", ".xml"), COMMENT_PATH, "Comment"});
    return rows;
}

std::vector<fs::path> chart_parts(const fs::path& folder) {
    return office::matching_files(folder / "xl" / "charts", "chart", ".xml");
}

// Tells whether the unit element stands where its path expects it. Under INLINE_STRING_PATH an is
// element counts only as a direct child of a c element whose t is inlineStr. Paths without a
// parent accept the element wherever it stands.
bool has_unit_parent(pugi::xml_node element, const ElementPath& path) {
    if (path.parent.empty()) return true;
    const pugi::xml_node parent = element.parent();
    if (!xml::is_element(parent, path.ns, path.parent)) return false;
    return path.parent_type.empty() || parent.attribute("t").value() == path.parent_type;
}

// A chart whose bytes are not UTF-8 keeps its titles, which would reach the model as noise; null
// then. Any other chart that does not parse throws, as every workbook part does.
std::unique_ptr<pugi::xml_document> read_chart_part(const fs::path& chart) {
    const std::string bytes = read_file_bytes(chart.string());
    // The check runs on the raw bytes, before parsing. Such a chart is therefore left out of the
    // count, the announced texts and the translation alike.
    if (find_invalid_utf8(bytes) != std::string::npos) return nullptr;
    office::ParsedPart part = office::parse_xml_part(bytes, chart.filename().string());
    if (!part) throw std::runtime_error(part.error);
    return std::move(part.document);
}

// The units' texts as translate_units sends them: joined and trimmed, the blank ones left out.
std::vector<std::string> unit_texts(pugi::xml_node root, const ElementPath& path) {
    std::vector<std::string> texts;
    for (const auto& members : collect_text_nodes(root, path)) {
        const std::string joined = office::joined_text(members);
        const std::string_view text = strip_whitespace(joined);
        if (!text.empty()) texts.emplace_back(text);
    }
    return texts;
}

// Translates the units of one tree in place; tells whether any unit changed.
bool translate_units(pugi::xml_node root, const ElementPath& path, const office::TextTranslator& translate,
                     const BatchSettings& settings, office::ProgressState& state, const std::string& stage,
                     const std::string& detail) {
    bool rewritten = false;
    for (const auto& members : collect_text_nodes(root, path)) {
        // Cancellation is checked before each unit, not once per part.
        ensure_not_cancelled(settings);
        const std::string joined = office::joined_text(members);
        const std::string_view text = strip_whitespace(joined);
        if (text.empty()) continue;
        // The engine sees only the trimmed text, and the joined text's edge white space goes back
        // around the result. For example, "  Total " translated as "Summe" becomes "  Summe ".
        const std::string translation = with_edges_of(joined, translate(std::string(text)));
        // A unit that comes back unchanged keeps its runs as they are.
        if (translation != joined) {
            office::replace_text_group(members, translation);
            rewritten = true;
        }
        // One step is reported for each unit that was sent, whether or not its translation changed
        // it.
        office::report_step(settings, state, stage, detail);
    }
    return rewritten;
}

// The cell, comment and chart title texts that the job sends, in its order.
std::vector<std::string> workbook_texts(const fs::path& folder) {
    std::vector<std::string> texts;
    // Gathers the texts in the same part order the translation pass uses, so the announced list
    // lines up with the texts that are sent later.
    const auto add = [&texts](pugi::xml_node root, const ElementPath& path) {
        for (std::string& text : unit_texts(root, path)) texts.push_back(std::move(text));
    };
    for (const WorkbookRow& row : workbook_rows(folder)) {
        for (const fs::path& part : row.parts) add(*office::parse_xml_part_or_throw(part), row.path);
    }
    for (const fs::path& chart : chart_parts(folder)) {
        if (const auto document = read_chart_part(chart)) add(*document, CHART_TITLE_PATH);
    }
    return texts;
}

}  // namespace

std::vector<std::vector<pugi::xml_node>> collect_text_nodes(pugi::xml_node root, const ElementPath& path) {
    std::vector<std::vector<pugi::xml_node>> groups;
    // Unit elements are searched at any depth. Elements under the wrong parent are dropped, and
    // each kept element's t members stay in document order.
    for (pugi::xml_node element : xml::iter_elements(root, path.ns, path.element)) {
        if (!has_unit_parent(element, path)) continue;
        std::vector<pugi::xml_node> members = xml::iter_elements(element, path.member_ns, "t");
        // Without with_spaces, a member of white space only is dropped. With it, only empty
        // members go, so a run holding just the space between two words stays part of the joined
        // text. Members inside the skipped element never count.
        std::erase_if(members, [&path](pugi::xml_node t) {
            const std::string text = xml::element_text(t);
            return (path.with_spaces ? text.empty() : is_blank(text)) ||
                   xml::enclosing_element(t, path.member_ns, path.skipped);
        });
        // A chart title whose remaining members join to white space only is not a unit.
        if (members.empty() || (path.with_spaces && is_blank(office::joined_text(members)))) continue;
        groups.push_back(std::move(members));
    }
    return groups;
}

int count_workbook_units(const fs::path& folder) {
    int count = 0;
    for (const WorkbookRow& row : workbook_rows(folder)) {
        for (const fs::path& part : row.parts) {
            const auto document = office::parse_xml_part_or_throw(part);
            count += static_cast<int>(collect_text_nodes(*document, row.path).size());
        }
    }
    // Charts are counted through unit_texts, which leaves out titles that are blank once trimmed.
    for (const fs::path& chart : chart_parts(folder)) {
        if (const auto document = read_chart_part(chart))
            count += static_cast<int>(unit_texts(*document, CHART_TITLE_PATH).size());
    }
    return count;
}

void translate_text_groups(const fs::path& part, const ElementPath& path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           office::ProgressState& state, const std::string& stage,
                           const std::string& detail) {
    // A part that is not there is skipped rather than ending the job.
    if (!office::existing_file(part)) return;
    const auto document = office::parse_xml_part_or_throw(part);
    // The part is written back only when some unit changed, so untouched parts are never
    // rewritten.
    if (translate_units(*document, path, translate, settings, state, stage, detail))
        office::write_xml_part(*document, part);
}

void translate_chart_xml(const fs::path& chart, const office::TextTranslator& translate,
                         const BatchSettings& settings, office::ProgressState& state) {
    // A chart that is not UTF-8 comes back null and is neither translated nor written.
    const auto document = read_chart_part(chart);
    if (document && translate_units(*document, CHART_TITLE_PATH, translate, settings, state, XLSX_CHART_STAGE,
                                    "Chart title"))
        office::write_xml_part(*document, chart);
}

std::string translate_xlsx(const std::string& source_path, const std::string& destination_path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           const office::TextAnnouncer& announce) {
    office::PackageJob job;
    job.count_units = [&announce](const fs::path& folder) {
        // When an announcer is given, every text is announced before the units are counted.
        if (announce) announce(workbook_texts(folder));
        return count_workbook_units(folder);
    };
    job.translate_parts = [&](const fs::path& folder, office::ProgressState& state) {
        // These headers are read before any string is translated. rename_translated_columns
        // compares them with the texts left after translation to find the columns whose header
        // changed.
        const std::vector<TableHeaders> tables = read_table_headers(folder);
        for (const WorkbookRow& row : workbook_rows(folder)) {
            for (const fs::path& part : row.parts) {
                translate_text_groups(part, row.path, translate, settings, state, XLSX_STAGE, row.detail);
            }
        }
        for (const fs::path& chart : chart_parts(folder))
            translate_chart_xml(chart, translate, settings, state);
        // Runs last, once the shared and inline strings of the header cells already hold their
        // translations.
        if (!tables.empty()) rename_translated_columns(folder, tables);
    };
    return office::run_package_job("tolvane_xlsx_", source_path, destination_path, job);
}

}  // namespace tolvane::file_handlers::detail

namespace tolvane::file_handlers {

// The engine reaches the job only as the structured translator and announcer built from it.
std::string handle_xlsx(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings) {
    return detail::translate_xlsx(source_path, destination_path, office::structured_translator(engine),
                                  settings, office::structured_announcer(engine));
}

}  // namespace tolvane::file_handlers
