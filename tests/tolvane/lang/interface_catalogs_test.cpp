// Every shipped interface catalog against the English one: the same keys, templates that still
// format, help examples with their braces, a text of its own wherever the language has a word, and
// the list of interface languages offering exactly the catalogs present.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/constants.h"
#include "tolvane/lang/catalog_loader.h"
#include "tolvane/lang/template_format.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace {

// The interface languages that may ship a catalog.
const std::set<std::string_view> INTERFACE_LANGUAGES = {
    "af", "ar", "az", "ca", "ceb", "cs", "cy", "da", "de", "el",  "en", "es", "et", "fi", "fr", "ga",
    "gl", "ha", "he", "hi", "ht",  "hu", "hy", "id", "ig", "ilo", "is", "it", "lg", "ln", "mg", "mk",
    "ml", "nl", "ro", "ru", "sk",  "sq", "ss", "sv", "sw", "tl",  "tn", "uk", "ur", "xh", "zh",
};

// The product name is the same in every language.
const std::set<std::string_view> SAME_IN_EVERY_LANGUAGE = {"tab.main"};

// Language names that some languages write exactly as English does, most of them taken from the
// languages' own names.
const std::set<std::string_view> BORROWED_LANGUAGE_NAMES = {
    "Afrikaans", "Bengali",   "Breton",  "Catalan", "Cebuano", "Ganda",   "Gujarati", "Hausa",    "Hindi",
    "Igbo",      "Iloko",     "Kannada", "Kazakh",  "Khmer",   "Lao",     "Lingala",  "Malagasy", "Malayalam",
    "Marathi",   "Nepali",    "Occitan", "Oriya",   "Pashto",  "Punjabi", "Sindhi",   "Sinhala",  "Slovak",
    "Somali",    "Sundanese", "Swahili", "Swati",   "Tagalog", "Tamil",   "Thai",     "Tswana",   "Urdu",
    "Uzbek",     "Wolof",     "Xhosa",   "Yiddish", "Yoruba",  "Zulu",
};

// Interface words that a language writes exactly as English does.
const std::map<std::string_view, std::set<std::string_view>> SAME_WORDS = {
    {"af", {"queue.column.status", "queue.status_running"}},
    {"ca", {"common.no", "progress.detail_node"}},
    {"da",
     {"about.version", "queue.column.status", "queue.output", "queue.status_ok", "queue.status_running",
      "queue.stop"}},
    {"de",
     {"about.version", "model.repository_label", "model.repository_progress", "progress.detail_tag",
      "queue.column.status", "queue.status_ok", "queue.status_running"}},
    {"es", {"common.no"}},
    {"fr", {"about.version", "progress.detail_page"}},
    {"id", {"queue.column.status", "queue.status_ok", "queue.status_running"}},
    {"it", {"common.no", "model.repository_label", "queue.status_ok"}},
    {"nl", {"queue.column.status", "queue.status_ok", "queue.status_running"}},
    {"sv", {"about.version", "queue.column.status", "queue.status_running"}},
};

// Resolved once and shared by every test in this file.
const fs::path& catalog_folder() {
    static const fs::path folder(tolvane::resource_path({"assets", "lang"}));
    return folder;
}

// The codes of the catalog files present, English included, in language-table order.
std::vector<std::string> catalog_codes() {
    // Collects the stems of regular .json files; folders and other extensions are skipped.
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(catalog_folder())) {
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            present.insert(entry.path().stem().string());
    }
    std::vector<std::string> ordered;
    for (const auto& entry : tolvane::LANGUAGE_LABELS) {
        // erase returns how many were removed, so each present code is added once, in table order,
        // and taken out of the set.
        if (present.erase(entry.code) > 0) ordered.push_back(entry.code);
    }
    // Codes missing from the table follow in sorted set order, which makes the listing comparison
    // fail for them.
    for (const auto& stray : present) ordered.push_back(stray);  // reported by the listing test
    return ordered;
}

std::vector<std::string> translated_codes() {
    auto codes = catalog_codes();
    // English is the reference the translated catalogs are checked against, so it is removed here.
    codes.erase(std::remove(codes.begin(), codes.end(), "en"), codes.end());
    return codes;
}

const tolvane::Json& raw_catalog(const std::string& code) {
    // Each raw file is parsed once and kept for later tests. It is read raw rather than through
    // the loader, which fills missing keys with English and would hide them.
    static std::map<std::string, tolvane::Json> loaded;
    auto found = loaded.find(code);
    if (found == loaded.end()) {
        const std::string path = (catalog_folder() / (code + ".json")).string();
        found = loaded.emplace(code, tolvane::load_json(path, tolvane::Json())).first;
    }
    return found->second;
}

const tolvane::lang::Catalog& english() {
    // Loaded once through the loader, like the translated catalogs in the template test.
    static const tolvane::lang::Catalog catalog =
        tolvane::lang::CatalogLoader(catalog_folder()).load_language_module("en");
    return catalog;
}

std::set<std::string> template_fields(const std::string& text) {
    // Unlike the English test's pattern, field names here may also start with an upper-case letter
    // or contain digits.
    static const std::regex field(R"(\{([A-Za-z_][A-Za-z0-9_]*)\})");
    std::set<std::string> fields;
    for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it)
        fields.insert((*it)[1].str());
    return fields;
}

long brace_count(const std::string& text) {
    // Counts opening and closing braces alike; "{a} {b}" gives 4.
    return std::count_if(text.begin(), text.end(), [](char c) { return c == '{' || c == '}'; });
}

bool is_help(const std::string& key) {
    return key.rfind("help.", 0) == 0;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    // Joins with ", " between items; {"x", "y"} gives "x, y".
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Every catalog file must be an allowed interface language, and get_available_ui_languages must
// list exactly those files in table order, each under its language_label.
TEST(InterfaceCatalogs, EveryCatalogIsAnInterfaceLanguageAndIsListed) {
    const auto codes = catalog_codes();
    for (const auto& code : codes) EXPECT_TRUE(INTERFACE_LANGUAGES.contains(code)) << code << ".json";

    std::vector<std::string> listed;
    for (const auto& [code, name] : tolvane::lang::get_available_ui_languages()) {
        listed.push_back(code);
        EXPECT_EQ(name, tolvane::language_label(code)) << code;
    }
    EXPECT_EQ(listed, codes) << "one entry per catalog file, English included, in language-table order";
    EXPECT_NE(std::find(listed.begin(), listed.end(), "en"), listed.end());
}

TEST(InterfaceCatalogs, HoldEveryEnglishKeyAsANonEmptyText) {
    ASSERT_EQ(english().size(), 386u);
    for (const auto& code : translated_codes()) {
        const auto& catalog = raw_catalog(code);
        ASSERT_TRUE(catalog.is_object()) << code << ".json is not a readable JSON object";
        std::vector<std::string> missing, extra, not_texts;
        // Keys English has but the catalog lacks.
        for (const auto& [key, english_text] : english()) {
            if (!catalog.contains(key)) missing.push_back(key);
        }
        for (const auto& [key, value] : catalog.items()) {
            if (!english().contains(key)) extra.push_back(key);
            // A value that is not a string, or is an empty string, is reported by key.
            if (!value.is_string() || value.get<std::string>().empty()) not_texts.push_back(key);
        }
        EXPECT_TRUE(missing.empty()) << code << " lacks " << joined(missing);
        EXPECT_TRUE(extra.empty()) << code << " has keys English lacks: " << joined(extra);
        EXPECT_TRUE(not_texts.empty()) << code << " has empty or non-text values: " << joined(not_texts);
    }
}

TEST(InterfaceCatalogs, TemplatesKeepTheirFieldsAndHelpLinesTheirBraces) {
    for (const auto& code : translated_codes()) {
        // Loaded through the loader, so texts are overlaid on English; a key this catalog lacks
        // shows the English text.
        const auto catalog = tolvane::lang::CatalogLoader(catalog_folder()).load_language_module(code);
        for (const auto& [key, text] : catalog) {
            const auto english_text = english().find(key);
            if (english_text == english().end()) continue;  // reported by the key test
            const std::string& source = english_text->second;
            const auto fields = template_fields(source);
            const auto used = template_fields(text);
            // Both sets are sorted, as std::includes requires. A translation may drop fields but
            // must not name one that English lacks.
            EXPECT_TRUE(std::includes(fields.begin(), fields.end(), used.begin(), used.end()))
                << code << " " << key << " names a field English lacks: " << text;

            if (is_help(key)) {
                // Help lines are shown as written: pattern examples must survive to the letter.
                std::istringstream words(source);
                // Each English word containing a brace must appear verbatim in the translation,
                // and the total brace count must match.
                for (std::string word; words >> word;) {
                    if (brace_count(word) == 0) continue;
                    EXPECT_NE(text.find(word), std::string::npos) << code << " " << key << " lost " << word;
                }
                EXPECT_EQ(brace_count(text), brace_count(source)) << code << " " << key << ": " << text;
            } else if (fields.empty()) {
                // A text with no fields in English must have no braces at all.
                EXPECT_EQ(brace_count(text), 0) << code << " " << key << " has a brace: " << text;
            } else {
                tolvane::lang::TemplateValues values;
                // Every English field gets "x", and the translated text must still format.
                for (const auto& field : fields) values.emplace_back(field, "x");
                EXPECT_TRUE(tolvane::lang::format_template(text, values).has_value())
                    << code << " " << key << " does not format: " << text;
            }
        }
    }
}

TEST(InterfaceCatalogs, TranslateEveryTextTheLanguageHasAWordFor) {
    for (const auto& code : translated_codes()) {
        const auto catalog = tolvane::lang::CatalogLoader(catalog_folder()).load_language_module(code);
        const auto same_words = SAME_WORDS.find(code);
        std::vector<std::string> untranslated;
        for (const auto& [key, text] : catalog) {
            const auto english_text = english().find(key);
            // Only texts identical to their English text need to be accepted.
            if (english_text == english().end() || text != english_text->second) continue;
            // Identical text is accepted for the product name, for a language name that the
            // language writes as English does, or for a word this language lists in SAME_WORDS.
            const bool accepted =
                SAME_IN_EVERY_LANGUAGE.contains(key) ||
                (key.rfind("language.", 0) == 0 && BORROWED_LANGUAGE_NAMES.contains(text)) ||
                (same_words != SAME_WORDS.end() && same_words->second.contains(key));
            if (!accepted) untranslated.push_back(key);
        }
        EXPECT_TRUE(untranslated.empty()) << code << " keeps the English text of " << joined(untranslated);
    }
}

}  // namespace
