/*
 * Tests CatalogLoader on JSON catalogs written into a fresh temporary folder for each test. They
 * cover how a language's catalog overlays English under a normalised code, which files are listed
 * as interface languages and in what order, and how broken files are handled and remembered. They
 * also check that callers get copies of the catalogs. Two further groups use the shipped resource
 * catalogs and normalize_language_code directly.
 */
#include "tolvane/lang/catalog_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using tolvane::lang::Catalog;
using tolvane::lang::CatalogLoader;
using tolvane::lang::UiLanguage;

namespace {

class CatalogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // A random suffix keeps each fixture in its own folder; TearDown removes it with every
        // catalog written.
        folder_ = fs::temp_directory_path() / ("tolvane-catalogs-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const std::string& name, const std::string& text) const {
        // Written in binary so the bytes land exactly as given, including the byte order mark used
        // below.
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }

    fs::path folder_;
};

// The result expected whenever only the English catalog applies.
const Catalog ENGLISH = {{"a", "A"}, {"b", "B"}, {"c", "C"}};

TEST_F(CatalogFolder, OverlaysEnglishWithTheNormalisedLanguage) {
    write("en.json", R"({"a": "A", "b": "B", "c": "C"})");
    write("de.json", R"({"a": "Ä", "b": "", "extra": "X", "odd": 3})");
    CatalogLoader loader(folder_);

    // " DE " normalises to "de". "a" is overridden, "b" becomes empty, "c" comes from English,
    // "extra" is added and the numeric "odd" is dropped.
    const Catalog german = loader.get_translations(" DE ");
    EXPECT_EQ(german, (Catalog{{"a", "Ä"}, {"b", ""}, {"c", "C"}, {"extra", "X"}}))
        << "an empty text stays empty, a key English lacks is added, a non-text value is ignored";
    for (const char* code : {"", "en", "EN", " en "})
        EXPECT_EQ(loader.get_translations(code), ENGLISH) << code;
}

TEST_F(CatalogFolder, CodesWithoutCatalogGiveEnglishAndAreNotListed) {
    write("en.json", R"({"a": "A", "b": "B", "c": "C"})");
    // xx.json exists, but xx is not in the language table, so it is neither listed nor loaded.
    write("xx.json", R"({"a": "not a language of the table"})");
    CatalogLoader loader(folder_);

    EXPECT_EQ(loader.get_translations("ja"), ENGLISH);
    EXPECT_EQ(loader.get_translations("xx"), ENGLISH);
    EXPECT_EQ(loader.get_available_ui_languages(), (std::vector<UiLanguage>{{"en", "English"}}));
}

TEST_F(CatalogFolder, ListsOnlyCatalogFilesInLanguageTableOrder) {
    for (const char* name : {"zh.json", "af.json", "de.json", "EL.json", "en.json", "fr.txt"})
        write(name, "{}");
    // A folder named like a catalog is not listed, and neither is fr.txt.
    fs::create_directories(folder_ / "es.json");  // a folder is not a catalog
    // The upper-case EL.json is listed as "el". The list follows the language-table order af, de,
    // el, en, zh, not the order the files were written.
    write("EL.json", R"({"a": "Α"})");
    CatalogLoader loader(folder_);

    EXPECT_EQ(
        loader.get_available_ui_languages(),
        (std::vector<UiLanguage>{
            {"af", "Afrikaans"}, {"de", "German"}, {"el", "Greek"}, {"en", "English"}, {"zh", "Chinese"}}));
    EXPECT_EQ(loader.get_translations("el").at("a"), "Α") << "a file found under another case still loads";
}

TEST_F(CatalogFolder, WithoutAnyCatalogEnglishIsStillOffered) {
    // Even for a missing folder, English is offered, and every code yields an empty catalog.
    CatalogLoader loader(folder_ / "missing");
    EXPECT_EQ(loader.get_available_ui_languages(), (std::vector<UiLanguage>{{"en", "English"}}));
    EXPECT_TRUE(loader.get_translations("en").empty());
    EXPECT_TRUE(loader.get_translations("de").empty());
}

TEST_F(CatalogFolder, BrokenCatalogsCountAsEmptyAndAreNotRetried) {
    write("en.json", R"({"a": "A", "b": "B", "c": "C"})");
    // Invalid JSON, a JSON array and a file starting with a UTF-8 byte order mark all yield plain
    // English.
    write("de.json", "{ not json");
    write("fr.json", R"(["a", "b"])");
    write("it.json", "\xEF\xBB\xBF{\"a\": \"I\"}");
    CatalogLoader loader(folder_);

    for (const char* code : {"de", "fr", "it"}) EXPECT_EQ(loader.get_translations(code), ENGLISH) << code;
    // A valid catalog written after the failed load is not read, because the failure is cached.
    write("de.json", R"({"a": "Ä"})");
    EXPECT_EQ(loader.get_translations("de"), ENGLISH) << "a failed catalog is remembered";
}

TEST_F(CatalogFolder, CallersOwnTheirCopies) {
    write("en.json", R"({"a": "A", "b": "B", "c": "C"})");
    CatalogLoader loader(folder_);
    // get_translations returns a copy, so editing it leaves the loader's cached catalog unchanged.
    Catalog first = loader.get_translations("en");
    first["a"] = "changed";
    first.erase("b");
    EXPECT_EQ(loader.get_translations("en"), ENGLISH);
    EXPECT_EQ(loader.load_language_module("en"), ENGLISH);
}

TEST(ResourceCatalogs, EnglishIsAvailable) {
    // The free functions work on the shipped resource catalogs.
    const auto languages = tolvane::lang::get_available_ui_languages();
    EXPECT_NE(std::find(languages.begin(), languages.end(), UiLanguage{"en", "English"}), languages.end());
    // ja is expected to fall back to the English result.
    EXPECT_EQ(tolvane::lang::get_translations("ja"), tolvane::lang::get_translations("en"));
}

TEST(NormalizeLanguageCode, TrimsAndLowerCases) {
    using tolvane::lang::detail::normalize_language_code;
    EXPECT_EQ(normalize_language_code("  DE\t\n"), "de");
    EXPECT_EQ(normalize_language_code(""), "");
    EXPECT_EQ(normalize_language_code("Ceb"), "ceb");
}

}  // namespace
