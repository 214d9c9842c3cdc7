/*
 * Checks the fixed tables of languages, file suffixes and models against each other and against a
 * few known entries. The label table and the supported code list must hold the same hundred codes,
 * the labels keep a given order, lookups fall back to the code itself, and the catalog's
 * repository ids are built from the account set at build time.
 */
#include "tolvane/constants.h"

#include <gtest/gtest.h>

#include "tolvane/build_config.h"

#include <algorithm>
#include <set>

namespace tolvane {
namespace {

TEST(Constants, LanguageTablesHoldTheSameHundredCodes) {
    ASSERT_EQ(LANGUAGE_LABELS.size(), 100u);
    std::set<std::string> label_codes;
    for (const auto& entry : LANGUAGE_LABELS) label_codes.insert(entry.code);
    // Comparing sets ignores order and repeats, so the size check above and the index checks below
    // cover what this comparison cannot.
    const std::set<std::string> supported(SUPPORTED_LANGUAGE_CODES.begin(), SUPPORTED_LANGUAGE_CODES.end());
    EXPECT_EQ(label_codes.size(), 100u);
    EXPECT_EQ(label_codes, supported);
    // The label table keeps br before bg and ha before he; the code list swaps ha and he only.
    const auto index_of = [](const std::string& code) {
        return std::find_if(LANGUAGE_LABELS.begin(), LANGUAGE_LABELS.end(),
                            [&](const LanguageLabel& e) { return e.code == code; }) -
               LANGUAGE_LABELS.begin();
    };
    EXPECT_LT(index_of("br"), index_of("bg"));
    EXPECT_LT(index_of("ha"), index_of("he"));
    EXPECT_EQ(LANGUAGE_LABELS.front().code, "af");
    EXPECT_EQ(LANGUAGE_LABELS.back().label, "Zulu");
    EXPECT_EQ(language_label("ns"), "Northern Sotho");
    // A code missing from the table comes back unchanged as its own label.
    EXPECT_EQ(language_label("xx"), "xx");
}

TEST(Constants, SuffixesAndCatalog) {
    EXPECT_EQ(SUPPORTED_EXTENSIONS.size(), 30u);
    EXPECT_TRUE(SUPPORTED_EXTENSIONS.count(".env"));
    EXPECT_FALSE(SUPPORTED_EXTENSIONS.count(".PDF"));
    ASSERT_EQ(MODEL_CATALOG.size(), 3u);
    EXPECT_EQ(MODEL_CATALOG[0].first, "opus-auto");
    EXPECT_EQ(MODEL_CATALOG[0].second.repo_id, "");
    const std::string account(build_config::M2M100_CATALOG_ACCOUNT);
    EXPECT_EQ(MODEL_CATALOG[1].second.repo_id, account + "/m2m100-1.2B-ctranslate2");
    EXPECT_EQ(MODEL_CATALOG[2].second.repo_id, account + "/m2m100-418M-ctranslate2");
    EXPECT_EQ(MODEL_CATALOG[2].second.family, "m2m100");
}

}  // namespace
}  // namespace tolvane
