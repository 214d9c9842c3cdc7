// The shipped English catalog: every key of the interface, each with its English text.

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tolvane/constants.h"
#include "tolvane/lang/catalog_loader.h"
#include "tolvane/lang/template_format.h"
#include "tolvane/utils.h"

namespace {

// Loads the shipped English catalog from the resource folder assets/lang.
tolvane::lang::Catalog english_catalog() {
    tolvane::lang::CatalogLoader loader(tolvane::resource_path({"assets", "lang"}));
    return loader.load_language_module("en");
}

TEST(EnglishCatalog, HoldsTheKeysOfEveryFamily) {
    const auto catalog = english_catalog();
    // The family counts below add up to exactly these 386 keys.
    ASSERT_EQ(catalog.size(), 386u);
    const std::map<std::string, int> expected_families = {
        {"about", 22},      {"batch", 5},    {"common", 5},   {"dialog", 8},     {"editor", 4},
        {"file_filter", 1}, {"header", 4},   {"help", 87},    {"language", 100}, {"message", 11},
        {"model", 21},      {"ocr", 7},      {"options", 33}, {"preset", 4},     {"progress", 23},
        {"queue", 39},      {"settings", 9}, {"tab", 3},
    };
    std::map<std::string, int> families;
    // A key is a lower-case family, one dot, then lower-case letters, digits or underscores. Keys
    // under queue.column. carry a second dot and are exempt.
    const std::regex key_shape(R"([a-z_]+\.[a-z0-9_]+)");
    for (const auto& [key, text] : catalog) {
        // The family is the text before the first dot, for example "queue" for
        // "queue.column.status".
        families[key.substr(0, key.find('.'))] += 1;
        const bool queue_column = key.rfind("queue.column.", 0) == 0;
        EXPECT_TRUE(queue_column || std::regex_match(key, key_shape)) << key;
        EXPECT_FALSE(text.empty()) << key;
    }
    EXPECT_EQ(families, expected_families);
}

TEST(EnglishCatalog, LanguageNamesAreThoseOfTheLanguageTable) {
    const auto catalog = english_catalog();
    for (const auto& entry : tolvane::LANGUAGE_LABELS) {
        EXPECT_EQ(catalog.at("language." + entry.code), entry.label) << entry.code;
    }
}

TEST(EnglishCatalog, TemplatesFormatWithTheirOwnFields) {
    const auto catalog = english_catalog();
    // Each {field} found is given the value "x", and the template must then format.
    const std::regex field(R"(\{([a-z_]+)\})");
    int templates = 0;
    for (const auto& [key, text] : catalog) {
        if (key.rfind("help.", 0) == 0) continue;  // help lines are shown as written, never formatted
        tolvane::lang::TemplateValues values;
        for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it) {
            values.emplace_back((*it)[1].str(), "x");
        }
        if (values.empty()) continue;
        ++templates;
        EXPECT_TRUE(tolvane::lang::format_template(text, values).has_value()) << key;
    }
    // 38 texts outside the help family contain at least one field.
    EXPECT_EQ(templates, 38);
}

TEST(EnglishCatalog, KeepsTheExactWordingOfTemplates) {
    const auto catalog = english_catalog();
    // Filling {percent} with 7 must give exactly "Progress: 7%".
    EXPECT_EQ(tolvane::lang::format_template(catalog.at("queue.progress_percent"), {{"percent", 7}}),
              "Progress: 7%");
    EXPECT_EQ(catalog.at("queue.current_job_progress"),
              "Current job: {job_index}/{job_count}  {file_name} -> {target_language}");
    EXPECT_EQ(catalog.at("tab.main"), "Tolvane");
    // At least one help line keeps a literal brace.
    EXPECT_NE(catalog.at("help.patterns_3").find('{'), std::string::npos)
        << "pattern examples keep their braces";
}

}  // namespace
