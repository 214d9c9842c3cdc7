// Every text the window looks up exists in the English catalog with the default of its call site.

#include <gtest/gtest.h>

#include <set>

#include "tolvane/constants.h"
#include "tolvane/lang/catalog_loader.h"
#include "tolvane/lang/ui_texts.h"
#include "tolvane/utils.h"

namespace tolvane::lang {
namespace {

TEST(UiTexts, MatchTheEnglishCatalog) {
    CatalogLoader loader(resource_path({"assets", "lang"}));
    const Catalog english = loader.load_language_module("en");
    ASSERT_FALSE(english.empty());
    std::set<std::string_view> keys;
    for (const UiText& text : UI_TEXTS) {
        EXPECT_TRUE(keys.insert(text.key).second) << "listed twice: " << text.key;
        const auto found = english.find(text.key);
        ASSERT_NE(found, english.end()) << text.key;
        EXPECT_EQ(found->second, text.english) << text.key;
    }
    for (const auto& entry : LANGUAGE_LABELS) {
        EXPECT_EQ(english.at("language." + entry.code), entry.label) << "the default of language_label";
    }
}

}  // namespace
}  // namespace tolvane::lang
