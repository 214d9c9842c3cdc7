#include "tolvane/file_handlers/xlsx_handler.h"

#include "tolvane/file_handlers/office_archive.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/regex.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::detail {
namespace {

// Chart titles are found in the raw text, so they depend on the prefixes "c:" and "a:" as written.
const Regex& title_pattern() {
    static const Regex pattern("(<c:title\\b.*?</c:title>)", RegexOption::dot_all);
    return pattern;
}
const Regex& title_text_pattern() {
    static const Regex pattern("<a:t>(.*?)</a:t>", RegexOption::dot_all);
    return pattern;
}

struct WorkbookRow {
    std::vector<fs::path> parts;
    ElementPath path;
    const char* detail;
};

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

bool has_unit_parent(pugi::xml_node element, const ElementPath& path, std::string_view ns) {
    if (path.parent.empty()) return true;
    const pugi::xml_node parent = element.parent();
    if (!xml::is_element(parent, ns, path.parent)) return false;
    return path.parent_type.empty() || parent.attribute("t").value() == path.parent_type;
}

int count_chart_titles(const fs::path& chart) {
    const office::ParsedPart part = office::read_xml_part(chart);
    if (!part) return 0;
    int count = 0;
    for (pugi::xml_node title : xml::iter_elements(*part.document, xml::CHART_NS, "title")) {
        std::string text;
        for (pugi::xml_node t : xml::iter_elements(title, xml::DRAWING_NS, "t")) text += xml::element_text(t);
        if (!strip_whitespace(text).empty()) ++count;
    }
    return count;
}

std::string joined_title_text(const std::vector<RegexMatch>& texts) {
    std::string joined;
    for (const RegexMatch& match : texts) joined += decode_basic_entities(match.str(1));
    return joined;
}

// The chart's title texts as translate_chart_xml sends them, in its order.
std::vector<std::string> chart_title_texts(const fs::path& chart) {
    std::string text;
    try {
        text = read_text_file_strict(chart.string());
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::string> titles;
    for (const RegexMatch& block : title_pattern().find_all(text)) {
        const std::string joined = joined_title_text(title_text_pattern().find_all(block.str(1)));
        const std::string_view trimmed = strip_whitespace(joined);
        if (!trimmed.empty()) titles.emplace_back(trimmed);
    }
    return titles;
}

// One title block: its a:t contents decoded, joined and trimmed go to the engine, and the encoded
// translation replaces the first of them while the others are emptied.
std::string translate_title_block(std::string_view block, const office::TextTranslator& translate,
                                  const BatchSettings& settings, office::ProgressState& state,
                                  bool& translated) {
    ensure_not_cancelled(settings);
    const std::vector<RegexMatch> texts = title_text_pattern().find_all(block);
    if (texts.empty()) return std::string(block);
    const std::string joined = joined_title_text(texts);
    const std::string_view text = strip_whitespace(joined);
    if (text.empty()) return std::string(block);
    const std::string translated_text = with_edges_of(joined, translate(std::string(text)));
    if (translated_text == joined) {
        office::report_step(settings, state, XLSX_CHART_STAGE, "Chart title");
        return std::string(block);
    }
    const std::string translation = encode_basic_entities(translated_text);

    std::string result;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        result.append(block.substr(copied, texts[i].position() - copied));
        result += i == 0 ? "<a:t>" + translation + "</a:t>" : std::string("<a:t></a:t>");
        copied = texts[i].end();
    }
    result.append(block.substr(copied));
    office::report_step(settings, state, XLSX_CHART_STAGE, "Chart title");
    translated = true;
    return result;
}

}  // namespace

std::vector<std::vector<pugi::xml_node>> collect_text_nodes(pugi::xml_node root, const ElementPath& path,
                                                            std::string_view ns) {
    std::vector<std::vector<pugi::xml_node>> groups;
    for (pugi::xml_node element : xml::iter_elements(root, ns, path.element)) {
        if (!has_unit_parent(element, path, ns)) continue;
        std::vector<pugi::xml_node> members = office::text_members(element, ns, "t");
        // A phonetic run holds the reading of the text before it, not text of its own.
        std::erase_if(members, [ns](pugi::xml_node t) { return xml::enclosing_element(t, ns, "rPh"); });
        if (!members.empty()) groups.push_back(std::move(members));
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
    for (const fs::path& chart : chart_parts(folder)) count += count_chart_titles(chart);
    return count;
}

namespace {

// The cell and comment texts that translate_text_groups sends, trimmed, in its order.
std::vector<std::string> workbook_texts(const fs::path& folder) {
    std::vector<std::string> texts;
    for (const WorkbookRow& row : workbook_rows(folder)) {
        for (const fs::path& part : row.parts) {
            if (!office::existing_file(part)) continue;
            const auto document = office::parse_xml_part_or_throw(part);
            for (const auto& members : collect_text_nodes(*document, row.path)) {
                const std::string joined = office::joined_text(members);
                const std::string_view text = strip_whitespace(joined);
                if (!text.empty()) texts.emplace_back(text);
            }
        }
    }
    return texts;
}

}  // namespace

void translate_text_groups(const fs::path& part, const ElementPath& path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           office::ProgressState& state, const std::string& stage,
                           const std::string& detail) {
    if (!office::existing_file(part)) return;
    const auto document = office::parse_xml_part_or_throw(part);
    bool rewritten = false;
    for (const auto& members : collect_text_nodes(*document, path)) {
        ensure_not_cancelled(settings);
        const std::string joined = office::joined_text(members);
        const std::string_view text = strip_whitespace(joined);
        if (text.empty()) continue;
        const std::string translation = with_edges_of(joined, translate(std::string(text)));
        // A unit that comes back unchanged keeps its runs as they are.
        if (translation != joined) {
            office::replace_text_group(members, translation);
            rewritten = true;
        }
        office::report_step(settings, state, stage, detail);
    }
    if (rewritten) office::write_xml_part(*document, part);
}

void translate_chart_xml(const fs::path& chart, const office::TextTranslator& translate,
                         const BatchSettings& settings, office::ProgressState& state) {
    std::string text;
    try {
        text = read_text_file_strict(chart.string());
    } catch (const std::exception&) {
        return;  // a chart that cannot be read as UTF-8 keeps its titles
    }
    bool translated = false;
    const std::string result = title_pattern().replace(text, [&](const RegexMatch& match) {
        return translate_title_block(match.str(1), translate, settings, state, translated);
    });
    if (translated && result != text) write_text_file(chart.string(), result);
}

std::string decode_basic_entities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> REFERENCES[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [reference, character] : REFERENCES) {
                if (text.substr(i, reference.size()) == reference) {
                    decoded += character;
                    i += reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) decoded += text[i++];
    }
    return decoded;
}

std::string encode_basic_entities(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            encoded += "&amp;";
        else if (c == '<')
            encoded += "&lt;";
        else if (c == '>')
            encoded += "&gt;";
        else
            encoded += c;
    }
    return encoded;
}

std::string translate_xlsx(const std::string& source_path, const std::string& destination_path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           const office::TextAnnouncer& announce) {
    office::PackageJob job;
    job.count_units = [&announce](const fs::path& folder) {
        if (announce) {
            std::vector<std::string> texts = workbook_texts(folder);
            for (const fs::path& chart : chart_parts(folder)) {
                for (std::string& title : chart_title_texts(chart)) texts.push_back(std::move(title));
            }
            announce(texts);
        }
        return count_workbook_units(folder);
    };
    job.translate_parts = [&](const fs::path& folder, office::ProgressState& state) {
        for (const WorkbookRow& row : workbook_rows(folder)) {
            for (const fs::path& part : row.parts) {
                translate_text_groups(part, row.path, translate, settings, state, XLSX_STAGE, row.detail);
            }
        }
        for (const fs::path& chart : chart_parts(folder))
            translate_chart_xml(chart, translate, settings, state);
    };
    return office::run_package_job("tolvane_xlsx_", source_path, destination_path, job);
}

}  // namespace tolvane::file_handlers::detail

namespace tolvane::file_handlers {

std::string handle_xlsx(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings) {
    return detail::translate_xlsx(source_path, destination_path, office::structured_translator(engine),
                                  settings, office::structured_announcer(engine));
}

}  // namespace tolvane::file_handlers
