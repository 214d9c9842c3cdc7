/*
 * Holds the program's fixed tables, namely the language names, the accepted suffixes, the option
 * keys and the built-in model catalog, plus two lookups over the language data. They are
 * namespace-scope objects built during dynamic initialization and only read afterwards. The batch
 * code and the interface take their lists from here, so an entry's position decides where it
 * appears. language_label searches LANGUAGE_LABELS, while is_supported_language_code searches the
 * separate SUPPORTED_LANGUAGE_CODES list, so a code added to one list must be added to the other
 * too.
 */
#include "tolvane/constants.h"

#include <algorithm>

#include "tolvane/build_config.h"

namespace tolvane {

// One entry per code, each with its English name; a language list shows entries in this vector's
// order, not sorted by name.
const std::vector<LanguageLabel> LANGUAGE_LABELS = {
    {"af", "Afrikaans"}, {"am", "Amharic"}, {"ar", "Arabic"}, {"ast", "Asturian"},
    {"az", "Azerbaijani"}, {"ba", "Bashkir"}, {"be", "Belarusian"}, {"bn", "Bengali"},
    {"br", "Breton"}, {"bg", "Bulgarian"}, {"bs", "Bosnian"}, {"ca", "Catalan"},
    {"ceb", "Cebuano"}, {"cs", "Czech"}, {"cy", "Welsh"}, {"da", "Danish"},
    {"de", "German"}, {"el", "Greek"}, {"en", "English"}, {"es", "Spanish"},
    {"et", "Estonian"}, {"fa", "Persian"}, {"ff", "Fulah"}, {"fi", "Finnish"},
    {"fr", "French"}, {"fy", "Western Frisian"}, {"ga", "Irish"}, {"gd", "Scottish Gaelic"},
    {"gl", "Galician"}, {"gu", "Gujarati"}, {"ha", "Hausa"}, {"he", "Hebrew"},
    {"hi", "Hindi"}, {"hr", "Croatian"}, {"ht", "Haitian Creole"}, {"hu", "Hungarian"},
    {"hy", "Armenian"}, {"id", "Indonesian"}, {"ig", "Igbo"}, {"ilo", "Iloko"},
    {"is", "Icelandic"}, {"it", "Italian"}, {"ja", "Japanese"}, {"jv", "Javanese"},
    {"ka", "Georgian"}, {"kk", "Kazakh"}, {"km", "Khmer"}, {"kn", "Kannada"},
    {"ko", "Korean"}, {"lb", "Luxembourgish"}, {"lg", "Ganda"}, {"ln", "Lingala"},
    {"lo", "Lao"}, {"lt", "Lithuanian"}, {"lv", "Latvian"}, {"mg", "Malagasy"},
    {"mk", "Macedonian"}, {"ml", "Malayalam"}, {"mn", "Mongolian"}, {"mr", "Marathi"},
    {"ms", "Malay"}, {"my", "Burmese"}, {"ne", "Nepali"}, {"nl", "Dutch"},
    {"no", "Norwegian"}, {"ns", "Northern Sotho"}, {"oc", "Occitan"}, {"or", "Oriya"},
    {"pa", "Punjabi"}, {"pl", "Polish"}, {"ps", "Pashto"}, {"pt", "Portuguese"},
    {"ro", "Romanian"}, {"ru", "Russian"}, {"sd", "Sindhi"}, {"si", "Sinhala"},
    {"sk", "Slovak"}, {"sl", "Slovenian"}, {"so", "Somali"}, {"sq", "Albanian"},
    {"sr", "Serbian"}, {"ss", "Swati"}, {"su", "Sundanese"}, {"sv", "Swedish"},
    {"sw", "Swahili"}, {"ta", "Tamil"}, {"th", "Thai"}, {"tl", "Tagalog"},
    {"tn", "Tswana"}, {"tr", "Turkish"}, {"uk", "Ukrainian"}, {"ur", "Urdu"},
    {"uz", "Uzbek"}, {"vi", "Vietnamese"}, {"wo", "Wolof"}, {"xh", "Xhosa"},
    {"yi", "Yiddish"}, {"yo", "Yoruba"}, {"zh", "Chinese"}, {"zu", "Zulu"},
};

// Holds the same codes as LANGUAGE_LABELS, written out a second time; only membership is read from
// it, so its order does not matter.
const std::vector<std::string> SUPPORTED_LANGUAGE_CODES = {
    "af", "am", "ar", "ast", "az", "ba", "be", "bn", "br", "bg", "bs", "ca", "ceb", "cs", "cy",
    "da", "de", "el", "en", "es", "et", "fa", "ff", "fi", "fr", "fy", "ga", "gd", "gl", "gu",
    "he", "ha", "hi", "hr", "ht", "hu", "hy", "id", "ig", "ilo", "is", "it", "ja", "jv", "ka",
    "kk", "km", "kn", "ko", "lb", "lg", "ln", "lo", "lt", "lv", "mg", "mk", "ml", "mn", "mr",
    "ms", "my", "ne", "nl", "no", "ns", "oc", "or", "pa", "pl", "ps", "pt", "ro", "ru", "sd",
    "si", "sk", "sl", "so", "sq", "sr", "ss", "su", "sv", "sw", "ta", "th", "tl", "tn", "tr",
    "uk", "ur", "uz", "vi", "wo", "xh", "yi", "yo", "zh", "zu",
};

// Every suffix here must also be a key of the handler table in base.cpp, where a file's key is
// matched against both.
const std::set<std::string> SUPPORTED_EXTENSIONS = {
    ".txt", ".md", ".json", ".po", ".html", ".htm", ".js", ".jsx", ".ts", ".tsx",
    ".py", ".toml", ".yaml", ".yml", ".ini", ".cfg", ".env", ".properties", ".docx", ".pptx",
    ".xlsx", ".pdf", ".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tif", ".tiff", ".webp",
};

// Only the order of these keys matters; the shown texts come from elsewhere.
const std::vector<std::string> OUTPUT_MODE_LABELS = {"same_folder", "new_folder", "custom"};
const std::vector<std::string> TRANSLATION_MODE_LABELS = {"auto", "all_text", "key_values", "missing_only"};
const std::vector<std::string> PDF_OVERFLOW_LABELS = {"fit", "grow"};

namespace {

// Joins the build-time account with the model name under a "/", giving
// "<account>/m2m100-418M-ctranslate2" for the third catalog entry.
std::string m2m100_repo(std::string_view name) {
    return std::string(build_config::M2M100_CATALOG_ACCOUNT) + "/" + std::string(name);
}

}  // namespace

// Entries are key–entry pairs in display order. The OPUS entry has an empty repository because
// each language pair is resolved to its own repository later. None of the built-in entries has a
// local path or the custom flag.
const ModelCatalog MODEL_CATALOG = {
    {"opus-auto",
     {"OPUS-MT Auto", "marian", "",
      "Uses smaller high-quality OPUS-MT CTranslate2 models for supported English-paired UI "
      "languages and resolves the exact direction automatically.",
      std::nullopt, false}},
    {"m2m100-1.2b-ctranslate2",
     {"M2M100 1.2B Multilingual", "m2m100", m2m100_repo("m2m100-1.2B-ctranslate2"),
      "Recommended multilingual fallback when no direct OPUS pair is available.", std::nullopt, false}},
    {"m2m100-418m-ctranslate2",
     {"M2M100 418M Multilingual", "m2m100", m2m100_repo("m2m100-418M-ctranslate2"),
      "Moderate-size multilingual option when you want lighter CPU usage than M2M100 1.2B.",
      std::nullopt, false}},
};

// Does a linear search over the 100 entries and returns the first match, so "xx" gives back "xx"
// itself.
std::string language_label(std::string_view code) {
    for (const auto& entry : LANGUAGE_LABELS) {
        if (entry.code == code) return entry.label;
    }
    return std::string(code);
}

// The match is exact and case-sensitive: "en" passes but "EN" does not.
bool is_supported_language_code(std::string_view code) {
    return std::find(SUPPORTED_LANGUAGE_CODES.begin(), SUPPORTED_LANGUAGE_CODES.end(), code) !=
           SUPPORTED_LANGUAGE_CODES.end();
}

}  // namespace tolvane
