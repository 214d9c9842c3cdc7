#include "tolvane/file_handlers/xlsx_formulas.h"

#include <gtest/gtest.h>

#include "tolvane/file_handlers/xlsx_tables.h"

namespace tolvane::file_handlers::detail {
namespace {

TEST(StructuredReferences, ReferencesToARenamedColumnNameItsNewName) {
    const ColumnRenames renames = {{name_key("Sales"),
                                    {{name_key("Unit price"), "Prix unitaire"},
                                     {name_key("Name"), "Nom"},
                                     {name_key("Qty"), "Qté, net"},
                                     {name_key("Total"), "Total [€]"},
                                     {name_key("It's"), "C'est"}}}};
    struct Case {
        const char* formula;
        const char* renamed;
        const char* own_table = "";
    };
    const Case cases[] = {
        {"SUM(Sales[Unit price])", "SUM(Sales[Prix unitaire])"},
        // Table and column names are compared without regard to letter case.
        {"sales[UNIT PRICE]*2", "sales[Prix unitaire]*2"},
        {"Sales[[#This Row],[Name]]", "Sales[[#This Row],[Nom]]"},
        {"Sales[@Name]&Sales[@[Unit price]]", "Sales[@Nom]&Sales[@[Prix unitaire]]"},
        {"COUNTA(Sales[[#Headers],[Name]:[Unit price]])", "COUNTA(Sales[[#Headers],[Nom]:[Prix unitaire]])"},
        // A name with characters that mean something in formulas needs brackets of its own, and
        // brackets, # and apostrophes inside them are escaped.
        {"Sales[Qty]+Sales[@Qty]", "Sales[[Qté, net]]+Sales[@[Qté, net]]"},
        {"Sales[Total]", "Sales[[Total '[€']]]"},
        {"Sales[[It''s]]", "Sales[[C''est]]"},
        // Special items, other tables and other columns stay as they are.
        {"ROWS(Sales[#All])+ROWS(Sales[])+Other[Name]+Sales[Names]",
         "ROWS(Sales[#All])+ROWS(Sales[])+Other[Name]+Sales[Names]"},
        // Texts and quoted sheet names are no references; brackets that do not close stay as written.
        {"\"Sales[Name]\"&'Sales[Name]'!A1", "\"Sales[Name]\"&'Sales[Name]'!A1"},
        {"[1]Sheet1!A1+Sales[Name", "[1]Sheet1!A1+Sales[Name"},
        // A table's own column formulas may leave out its name.
        {"[@Name]&[Unit price]", "[@Nom]&[Prix unitaire]", "Sales"},
        {"[@Name]", "[@Name]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rename_structured_references(c.formula, renames, c.own_table), c.renamed) << c.formula;
}

TEST(StructuredReferences, ColumnNamesEscapeWhatAnAttributeCannotHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"Sales\nQ1", "Sales_x000A_Q1"},
        {"Tab\there", "Tab_x0009_here"},
        {"_x0041_ stays", "_x005F_x0041_ stays"},
        {"plain_name", "plain_name"},
    };
    for (const auto& [name, written] : cases) {
        EXPECT_EQ(column_name_attribute(name), written);
        EXPECT_EQ(column_name_from_attribute(written), name);
    }
    EXPECT_EQ(column_name_from_attribute("Sales_x000a_Q1"), "Sales\nQ1");
}

}  // namespace
}  // namespace tolvane::file_handlers::detail
