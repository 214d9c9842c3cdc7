#pragma once
// The tables of a workbook name each column after its header cell, and spreadsheet programs repair
// or refuse a table whose header cells and column names differ. Once the cells are translated, a
// column whose header cell shows a new text takes that text as its name (made unique within its
// table as the programs do themselves, "Name2", the header cell then showing it too), and the
// structured references of the workbook's formulas follow it.
//
// Plain functions over one job's folder, called on the batch worker thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::file_handlers::detail {

// A table with a header row and the texts its header cells show.
struct TableHeaders {
    std::filesystem::path table;     // the table part
    std::filesystem::path sheet;     // the worksheet part that holds it
    std::vector<std::string> cells;  // the reference of each column's header cell, in column order
    std::vector<std::optional<std::string>> texts;  // each cell's text; nullopt when it holds no string
};

// The workbook's tables with the texts their header cells show now. A part that does not parse
// throws std::runtime_error.
std::vector<TableHeaders> read_table_headers(const std::filesystem::path& folder);
// After the cells were translated (`before` as read_table_headers gave it then): renames each
// column whose header cell shows another text now, if its name was its header's text, and the
// structured references to it in the worksheets, the defined names and the tables' own formulas.
void rename_translated_columns(const std::filesystem::path& folder, const std::vector<TableHeaders>& before);

// A column name as a table part writes it: characters that XML cannot hold as "_x000A_".
std::string column_name_attribute(const std::string& name);
std::string column_name_from_attribute(const std::string& written);

}  // namespace tolvane::file_handlers::detail
