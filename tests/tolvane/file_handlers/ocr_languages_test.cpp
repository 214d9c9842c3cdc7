/*
 * Tests the OCR language tables: which codes are tried for a source language (the source plus a
 * companion), and which model names each code is read with. Every supported language is also
 * checked against the engine's model table.
 */
#include "tolvane/file_handlers/ocr_languages.h"

#include <gtest/gtest.h>

#include "platform/ocr/model_table.h"
#include "tolvane/constants.h"

using tolvane::file_handlers::detail::ocr_language_candidates;
using tolvane::file_handlers::detail::ocr_languages;
using Codes = std::vector<std::string>;

namespace {

// The source is trimmed, lower-cased and paired with English. English itself, and an empty source,
// pair with German instead.
TEST(OcrLanguages, CandidatesAreTheSourceAndItsCompanion) {
    const std::pair<const char*, Codes> cases[] = {
        {"en", {"en", "de"}},   {"fr", {"fr", "en"}}, {"de", {"de", "en"}},
        {" DE ", {"de", "en"}}, {"", {"en", "de"}},   {"zh-TW", {"zh-tw", "en"}},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(ocr_language_candidates(source), expected) << source;
}

// Region subtags choose between simplified and traditional Chinese, and their case does not matter
// ("zh-Hans", "zh-tw").
TEST(OcrLanguages, EveryCodeMapsToItsModelWithEnglishBeside) {
    const std::pair<const char*, Codes> cases[] = {
        {"en", {"eng"}},
        {"de", {"deu", "eng"}},
        {"zh", {"chi_sim", "eng"}},
        {"zh-Hans", {"chi_sim", "eng"}},
        {"zh-tw", {"chi_tra", "eng"}},
        {"zh-hk", {"chi_tra", "eng"}},
        {"sr", {"srp", "eng"}},
        {"tl", {"fil", "eng"}},
        // Without a model of their own: the script's model.
        {"ha", {"Latin", "eng"}},
        {"ba", {"Cyrillic", "eng"}},
        // Outside the engine's reach: English alone.
        {"xx", {"eng"}},
        {"", {"eng"}},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(ocr_languages(code), expected) << code;
}

TEST(OcrLanguages, EverySupportedLanguageIsReadWithModelsTheEngineTableKnows) {
    int script_models = 0;
    for (const std::string& code : tolvane::SUPPORTED_LANGUAGE_CODES) {
        const Codes languages = ocr_languages(code);
        EXPECT_EQ(languages.back(), "eng") << code;
        // English alone is read with one model; every other supported code is read with its own
        // model or its script's model, plus English.
        EXPECT_EQ(languages.size(), code == "en" ? 1u : 2u) << code;
        for (const std::string& language : languages) {
            EXPECT_NE(tolvane::platform::ocr::find_model_file(language + ".traineddata"), nullptr) << code;
        }
        // A script model is told apart by the capital first letter of its name, as with "Latin"
        // and "Cyrillic" above.
        script_models += std::isupper(static_cast<unsigned char>(languages.front()[0])) ? 1 : 0;
    }
    EXPECT_EQ(script_models, 16) << "the languages without a model of their own";
}

}  // namespace
