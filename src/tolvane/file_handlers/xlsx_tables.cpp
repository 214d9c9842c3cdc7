/*
 * Gives the columns of a workbook's tables the names their translated header cells now show, and
 * carries the new names into the formulas that refer to them. read_table_headers runs before
 * translation. It follows each worksheet's relationships to its table parts, derives each column's
 * header cell from the table's ref, and records the text each of those cells shows.
 * rename_translated_columns runs afterwards and reads the same cells again. It renames a column
 * only where the header text changed and the old name equalled the old header text. It then
 * rewrites the table parts, the formulas of the worksheets, workbook and tables, and the header
 * cells that need a numbered name to stay distinct.
 */
#include "tolvane/file_handlers/xlsx_tables.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "tolvane/file_handlers/office_archive.h"
#include "tolvane/file_handlers/office_xml.h"
#include "tolvane/file_handlers/xlsx_formulas.h"
#include "tolvane/file_handlers/xml_namespaces.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::detail {
namespace {

constexpr std::string_view S = xml::SPREADSHEET_NS;

// A cell's place: its column (1 for A) and row, both from 1.
struct CellPlace {
    int column = 0;
    int row = 0;
    // Places compare by column first, then by row, which sets the order of the map keys built from
    // them.
    auto operator<=>(const CellPlace&) const = default;
};

// Parses a plain reference into a place: "C5" gives column 3, row 5, and "AB7" gives column 1*26+2
// = 28, row 7. It gives nothing for a reference without letters or digits, for one with "$" or any
// other character, for row 0, and for anything past column 16384 or row 1048576.
std::optional<CellPlace> place_of(std::string_view reference) {
    CellPlace place;
    std::size_t i = 0;
    for (; i < reference.size() &&
           ((reference[i] >= 'A' && reference[i] <= 'Z') || (reference[i] >= 'a' && reference[i] <= 'z'));
         ++i) {
        // Setting bit 0x20 turns an upper-case letter into lower case, so one subtraction serves
        // both cases.
        place.column = place.column * 26 + ((reference[i] | 0x20) - 'a' + 1);
        if (place.column > 16384) return std::nullopt;
    }
    if (i == 0 || i == reference.size()) return std::nullopt;
    for (; i < reference.size(); ++i) {
        if (reference[i] < '0' || reference[i] > '9') return std::nullopt;
        place.row = place.row * 10 + (reference[i] - '0');
        if (place.row > 1048576) return std::nullopt;
    }
    return place.row > 0 ? std::optional(place) : std::nullopt;
}

// Turns a place back into letters and digits. For column 28, (28-1)%26 = 1 gives B, then (28-1)/26
// = 1 gives A, which makes "AB". The references used as keys below are all made here, so they
// match what reference_of gives for a place again.
std::string reference_of(CellPlace place) {
    std::string letters;
    for (int column = place.column; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    return letters + std::to_string(place.row);
}

// A string of the cell elements below `element` (a shared string's si, a cell's is): its text
// elements joined, phonetic readings left out.
std::string string_text(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node t : xml::iter_elements(element, S, "t")) {
        if (!xml::enclosing_element(t, S, "rPh")) text += xml::element_text(t);
    }
    return text;
}

// The cells of a worksheet at the wanted places. Rows and cells that do not say where they stand
// follow the one before them.
std::map<CellPlace, pugi::xml_node> cells_at(pugi::xml_node sheet, const std::set<CellPlace>& wanted) {
    std::map<CellPlace, pugi::xml_node> found;
    const pugi::xml_node data = xml::first_child_element(sheet, S, "sheetData");
    int row_number = 0;
    for (pugi::xml_node row : xml::child_elements(data, S, "row")) {
        const pugi::xml_attribute r = row.attribute("r");
        // A row without r takes the number after the previous row. The row number of a cell always
        // comes from its row element, never from the cell's own r.
        row_number = r ? r.as_int() : row_number + 1;
        int column = 0;
        for (pugi::xml_node cell : xml::child_elements(row, S, "c")) {
            const auto place = place_of(cell.attribute("r").value());
            // A cell without a readable r stands one column right of the previous cell, so such a
            // cell at the start of a row is column 1.
            column = place ? place->column : column + 1;
            const CellPlace here{column, row_number};
            if (wanted.contains(here)) found.emplace(here, cell);
        }
    }
    return found;
}

std::unique_ptr<pugi::xml_document> parse_if_present(const fs::path& part) {
    // Null for a missing part; a present part that does not parse throws.
    if (!office::existing_file(part)) return nullptr;
    return office::parse_xml_part_or_throw(part);
}

// The texts the header cells of the tables show, read from the worksheets and shared strings as
// they stand now.
void fill_header_texts(const fs::path& folder, std::vector<TableHeaders>& tables) {
    // The wanted places are grouped by worksheet so that each sheet is parsed once. The references
    // came from reference_of, so place_of always reads them.
    std::map<fs::path, std::set<CellPlace>> wanted;
    for (const TableHeaders& table : tables) {
        for (const std::string& cell : table.cells) wanted[table.sheet].insert(*place_of(cell));
    }
    std::map<std::pair<fs::path, CellPlace>, std::optional<std::string>> texts;
    std::map<std::pair<fs::path, CellPlace>, std::size_t> shared;
    for (const auto& [sheet, places] : wanted) {
        const auto document = office::parse_xml_part_or_throw(sheet);
        for (const auto& [place, cell] : cells_at(document->document_element(), places)) {
            // Only shared and inline strings yield a text. Any other cell type leaves its column
            // without one, so that column is never taken as translated.
            const std::string_view type = cell.attribute("t").value();
            if (type == "s") {
                const std::string value = xml::element_text(xml::first_child_element(cell, S, "v"));
                std::size_t index = 0;
                // The index counts only when v is all digits: "12" is read, while "12a" or an
                // empty v are not.
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
                if (error == std::errc() && end == value.data() + value.size())
                    shared[{sheet, place}] = index;
            } else if (type == "inlineStr") {
                texts[{sheet, place}] = string_text(xml::first_child_element(cell, S, "is"));
            }
        }
    }
    // The shared strings are parsed only when some header cell uses them, and an index past the
    // last si gives no text.
    if (!shared.empty()) {
        const auto strings = parse_if_present(folder / "xl" / "sharedStrings.xml");
        std::vector<pugi::xml_node> items;
        if (strings) items = xml::child_elements(strings->document_element(), S, "si");
        for (const auto& [cell, index] : shared) {
            if (index < items.size()) texts[cell] = string_text(items[index]);
        }
    }
    // Texts go back in the order of each table's cells, with nullopt where a cell was not found or
    // held no string, so texts[i] belongs to column i.
    for (TableHeaders& table : tables) {
        table.texts.clear();
        for (const std::string& cell : table.cells) {
            const auto text = texts.find({table.sheet, *place_of(cell)});
            table.texts.push_back(text == texts.end() ? std::nullopt : text->second);
        }
    }
}

// The part a relationship of `source` points to, when it lies inside the package folder.
std::optional<fs::path> relationship_target(const fs::path& folder, const fs::path& source,
                                            std::string_view target) {
    // A target starting with "/" is taken from the package folder, any other from the source
    // part's folder. For example, "../tables/table1.xml" from xl/worksheets/sheet1.xml resolves to
    // xl/tables/table1.xml.
    const fs::path resolved = target.starts_with('/')
                                  ? (folder / fs::path(target.substr(1))).lexically_normal()
                                  : (source.parent_path() / fs::path(target)).lexically_normal();
    const fs::path inside = resolved.lexically_relative(folder);
    // A target that normalises to a place outside the package folder gives no part.
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    return office::existing_file(resolved);
}

// The table parts that a worksheet's relationships name.
std::vector<fs::path> tables_of_sheet(const fs::path& folder, const fs::path& sheet) {
    std::vector<fs::path> tables;
    // A sheet's relationships sit in _rels/<sheet file>.rels beside it; a sheet without that file
    // has no tables.
    const auto relationships =
        parse_if_present(sheet.parent_path() / "_rels" / (sheet.filename().string() + ".rels"));
    if (!relationships) return tables;
    for (pugi::xml_node relationship : relationships->document_element().children()) {
        if (xml::local_name(relationship.name()) != "Relationship") continue;
        const std::string_view type = relationship.attribute("Type").value();
        // Only relationships whose type ends in "/table" count, and external targets are never
        // followed.
        if (!type.ends_with("/table") ||
            std::string_view(relationship.attribute("TargetMode").value()) == "External")
            continue;
        if (auto table = relationship_target(folder, sheet, relationship.attribute("Target").value()))
            tables.push_back(*table);
    }
    return tables;
}

std::vector<pugi::xml_node> table_columns(pugi::xml_node table) {
    return xml::child_elements(xml::first_child_element(table, S, "tableColumns"), S, "tableColumn");
}

// The header cells of a table part, one per column; none when the table shows no header row.
std::vector<std::string> header_cells(pugi::xml_node table) {
    if (std::string_view(table.attribute("headerRowCount").value()) == "0") return {};
    const std::string_view range = table.attribute("ref").value();
    const std::size_t colon = range.find(':');
    const auto first = place_of(range.substr(0, colon));
    // A ref without a colon is a single cell, serving as both first and last.
    const auto last = colon == std::string_view::npos ? first : place_of(range.substr(colon + 1));
    if (!first || !last || last->column < first->column) return {};
    const std::size_t width = static_cast<std::size_t>(last->column - first->column + 1);
    std::vector<std::string> cells;
    // For example, ref "B2:D9" with three tableColumn elements gives B2, C2 and D2. When the width
    // of the range and the number of columns differ, the smaller one decides.
    for (std::size_t i = 0; i < std::min(width, table_columns(table).size()); ++i)
        cells.push_back(reference_of({first->column + static_cast<int>(i), first->row}));
    return cells;
}

// displayName is preferred and name is used when it is missing. The result is the key the renames
// are filed under.
std::string table_name(pugi::xml_node table) {
    const pugi::xml_attribute shown = table.attribute("displayName");
    return shown ? shown.value() : table.attribute("name").value();
}

// A header cell that shows `text` as a string of its own (its style stays).
void show_in_cell(pugi::xml_node cell, const std::string& text) {
    // Any stored value or string is removed so the cell shows only the new text. Its other
    // children and attributes, such as its style, stay.
    for (const char* local : {"v", "is"}) {
        while (pugi::xml_node child = xml::first_child_element(cell, S, local)) cell.remove_child(child);
    }
    if (pugi::xml_attribute type = cell.attribute("t"))
        type.set_value("inlineStr");
    else
        cell.append_attribute("t").set_value("inlineStr");
    // The new is element goes before an extLst child when there is one, so that extLst stays the
    // last child.
    const pugi::xml_node after = xml::first_child_element(cell, S, "extLst");
    pugi::xml_node string =
        after ? cell.insert_child_before(pugi::node_element, after) : cell.append_child(pugi::node_element);
    string.set_name(xml::qualified_name_for(cell, S, "is", "x", false).c_str());
    pugi::xml_node t = string.append_child(pugi::node_element);
    t.set_name(xml::qualified_name_for(cell, S, "t", "x", false).c_str());
    xml::set_element_text(t, text);
    // A text starting or ending with a space is marked xml:space="preserve" so those edge spaces
    // are kept.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
        t.append_attribute("xml:space").set_value("preserve");
}

// The new name of each renamed column of one table, by its index, with the header cells that must
// show another text than their translation so that no two columns share a name.
struct TableRenames {
    // Column index mapped to its new name.
    std::map<std::size_t, std::string> names;
    std::map<std::string, std::string> cell_texts;  // header cell reference -> text
};

TableRenames renames_of(pugi::xml_node table, const TableHeaders& before, const TableHeaders& after) {
    const std::vector<pugi::xml_node> columns = table_columns(table);
    TableRenames renames;
    std::vector<std::size_t> pending;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string name = column_name_from_attribute(columns[i].attribute("name").value());
        // A column counts as translated only when both header texts exist, they differ, and the
        // old text equals the column's current name. after.texts is as long as before.texts,
        // because after holds the same cells.
        const bool translated = i < before.texts.size() && before.texts[i] && after.texts[i] &&
                                *before.texts[i] != *after.texts[i] && *before.texts[i] == name;
        if (translated) {
            pending.push_back(i);
        } else {
            // Names that stay are reserved first, without regard to letter case, so no translated
            // column can take one of them.
            taken.insert(name_key(name));
        }
    }
    for (const std::size_t i : pending) {
        const std::string& text = *after.texts[i];
        std::string name = text;
        // Clashes are resolved in column order. If Amount and Sum both become Summe, the first
        // column gets Summe and the second Summe2; a column named summe that was not translated
        // would push the first to Summe2 as well.
        for (int number = 2; taken.contains(name_key(name)); ++number) name = text + std::to_string(number);
        taken.insert(name_key(name));
        renames.names[i] = name;
        // Only a header whose shown text differs from its column's new name is rewritten.
        if (name != text) renames.cell_texts[before.cells[i]] = name;
    }
    return renames;
}

// Whether an escape "_xHHHH_" of a character begins at `i`.
bool is_escape_at(std::string_view text, std::size_t i) {
    // For example, "_x000D_" is seven characters and matches at 0. The i + 6 < size test keeps the
    // closing underscore inside the text.
    return text.substr(i, 2) == "_x" && i + 6 < text.size() && text[i + 6] == '_' &&
           text.substr(i + 2, 4).find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

bool is_formula_element(pugi::xml_node element) {
    const std::string_view local = xml::local_name(element.name());
    // Elements are matched by local name alone, whatever namespace prefix they carry.
    return local == "f" || local == "formula" || local == "formula1" || local == "formula2" ||
           local == "calculatedColumnFormula" || local == "totalsRowFormula" || local == "definedName";
}

// Renames the structured references of every formula in the tree; tells whether any changed.
bool rename_in_formulas(pugi::xml_node root, const ColumnRenames& renames, std::string_view own_table = {}) {
    bool changed = false;
    for (pugi::xml_node element : xml::iter_elements_if(root, is_formula_element)) {
        const std::string formula = xml::element_text(element);
        // A structured reference always contains a bracket, so formulas without one are skipped
        // without being parsed.
        if (formula.find('[') == std::string::npos) continue;
        const std::string renamed = rename_structured_references(formula, renames, own_table);
        if (renamed == formula) continue;
        xml::set_element_text(element, renamed);
        changed = true;
    }
    return changed;
}

}  // namespace

// Escapes characters below 0x20, and an underscore that starts an _xHHHH_ sequence. A line feed
// becomes "_x000A_", and a literal "_x0041_" becomes "_x005F_x0041_".
std::string column_name_attribute(const std::string& name) {
    std::string written;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A literal "_x0041_" keeps its underscore as an escape of its own, or it would read as "A".
        if (c < 0x20 || is_escape_at(name, i)) {
            char escape[8];
            // Seven characters plus the terminating null fill the eight-byte buffer. c is below
            // 0x80 here, so four hex digits are always enough.
            std::snprintf(escape, sizeof escape, "_x%04X_", c);
            written += escape;
        } else {
            written += name[i];
        }
    }
    return written;
}

// Decodes escapes below 0x80 only. For example, "_x005F_x0041_" decodes its first escape to "_",
// skips past it, and copies "x0041_" as written, which gives back "_x0041_".
std::string column_name_from_attribute(const std::string& written) {
    std::string name;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Programs escape only controls and the underscore; any other escape stays as written.
        const unsigned long code =
            is_escape_at(written, i) ? std::stoul(written.substr(i + 2, 4), nullptr, 16) : 0x80;
        if (code < 0x80) {
            name += static_cast<char>(code);
            // Skips the rest of the escape; the loop's increment then moves past its closing
            // underscore.
            i += 6;
        } else {
            name += written[i];
        }
    }
    return name;
}

std::vector<TableHeaders> read_table_headers(const fs::path& folder) {
    std::vector<TableHeaders> tables;
    for (const fs::path& sheet : office::matching_files(folder / "xl" / "worksheets", "sheet", ".xml")) {
        for (const fs::path& part : tables_of_sheet(folder, sheet)) {
            const auto document = office::parse_xml_part_or_throw(part);
            std::vector<std::string> cells = header_cells(document->document_element());
            // Tables without header cells are dropped. texts starts empty and is filled in a
            // single pass for all tables, before anything is translated.
            if (!cells.empty()) tables.push_back({part, sheet, std::move(cells), {}});
        }
    }
    if (!tables.empty()) fill_header_texts(folder, tables);
    return tables;
}

void rename_translated_columns(const fs::path& folder, const std::vector<TableHeaders>& before) {
    // after keeps before's cells and reads their texts again from the translated parts.
    std::vector<TableHeaders> after = before;
    fill_header_texts(folder, after);
    ColumnRenames renames;
    std::map<fs::path, std::map<std::string, std::string>> cell_texts;  // by worksheet
    for (std::size_t t = 0; t < before.size(); ++t) {
        const auto document = office::parse_xml_part_or_throw(before[t].table);
        const pugi::xml_node table = document->document_element();
        const TableRenames table_renames = renames_of(table, before[t], after[t]);
        if (table_renames.names.empty()) continue;
        const std::vector<pugi::xml_node> columns = table_columns(table);
        // Renames are keyed by table name and then by the column's old name, both case-folded,
        // which is the form rename_structured_references looks them up in.
        auto& names = renames[name_key(table_name(table))];
        for (const auto& [index, name] : table_renames.names) {
            pugi::xml_attribute attribute = columns[index].attribute("name");
            // The old name is read from the attribute before it is overwritten with the escaped
            // new one.
            names[name_key(column_name_from_attribute(attribute.value()))] = name;
            attribute.set_value(column_name_attribute(name).c_str());
        }
        // Each renamed table part is written at once, and it is parsed again further down for its
        // own formulas.
        office::write_xml_part(*document, before[t].table);
        cell_texts[before[t].sheet].insert(table_renames.cell_texts.begin(), table_renames.cell_texts.end());
    }
    // When no column was renamed, no formula or cell needs touching.
    if (renames.empty()) return;

    for (const fs::path& sheet : office::matching_files(folder / "xl" / "worksheets", "sheet", ".xml")) {
        const auto document = office::parse_xml_part_or_throw(sheet);
        // Sheet formulas get no own table, so here only references that name their table are
        // renamed.
        bool changed = rename_in_formulas(*document, renames);
        if (const auto texts = cell_texts.find(sheet); texts != cell_texts.end()) {
            std::set<CellPlace> places;
            for (const auto& [reference, text] : texts->second) places.insert(*place_of(reference));
            // The header cells that must show a numbered name are rewritten. Their keys were made
            // by reference_of, so reference_of(place) finds them.
            for (const auto& [place, cell] : cells_at(document->document_element(), places)) {
                show_in_cell(cell, texts->second.at(reference_of(place)));
                changed = true;
            }
        }
        if (changed) office::write_xml_part(*document, sheet);
    }
    if (const auto workbook = parse_if_present(folder / "xl" / "workbook.xml")) {
        // Defined names in workbook.xml can hold structured references too.
        if (rename_in_formulas(*workbook, renames))
            office::write_xml_part(*workbook, folder / "xl" / "workbook.xml");
    }
    std::set<fs::path> tables;
    for (const TableHeaders& table : before) tables.insert(table.table);
    for (const fs::path& part : office::matching_files(folder / "xl" / "tables", "table", ".xml"))
        tables.insert(part);
    for (const fs::path& part : tables) {
        const auto document = office::parse_xml_part_or_throw(part);
        if (rename_in_formulas(*document, renames, table_name(document->document_element())))
            office::write_xml_part(*document, part);
    }
}

}  // namespace tolvane::file_handlers::detail
