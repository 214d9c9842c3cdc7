#pragma once
// Structured references of workbook formulas (Sales[Amount], Sales[[#This Row],[Unit price]],
// Sales[@Amount]) name a table's columns by their header text. When a column takes a new name, the
// references to it must take it too, or the formula no longer finds its column.
//
// Pure text functions; safe on any thread.

#include <map>
#include <string>
#include <string_view>

namespace tolvane::file_handlers::detail {

// A name as spreadsheet programs compare table and column names: without regard to letter case.
std::string name_key(std::string_view name);

// The new names of a workbook's renamed columns: by table name, then by old column name, both as
// name_key gives them.
using ColumnRenames = std::map<std::string, std::map<std::string, std::string>>;

// The formula with every structured reference to a renamed column naming it by its new name.
// References without a table name (as in a table's own column formulas) are taken to be to
// `own_table` when it is given. String literals, quoted sheet names and everything else stay as
// written; a reference whose brackets do not close is left as it is.
std::string rename_structured_references(std::string_view formula, const ColumnRenames& renames,
                                         std::string_view own_table = {});

}  // namespace tolvane::file_handlers::detail
