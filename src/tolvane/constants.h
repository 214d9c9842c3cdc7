#pragma once
// Product constants, the language table, the accepted file suffixes, the option tables and the
// built-in model catalog. Everything here is immutable after start-up and safe to read from any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

inline constexpr std::string_view APP_NAME = "Tolvane";
inline constexpr std::string_view APP_BRAND_NAME = APP_NAME;
inline constexpr std::string_view VERSION = "1.0.0";
inline constexpr std::string_view SETTINGS_FILE = "tolvane_settings.json";

struct LanguageLabel {
    std::string code;
    std::string label;
};

// The 100 language codes with their English names; this order is the order of every language list.
extern const std::vector<LanguageLabel> LANGUAGE_LABELS;
// The same codes, for membership tests only.
extern const std::vector<std::string> SUPPORTED_LANGUAGE_CODES;
// The 30 accepted input suffixes, lower case with the dot.
extern const std::set<std::string> SUPPORTED_EXTENSIONS;

// Option tables: only the order of their keys is used; the texts come from the interface catalogs.
extern const std::vector<std::string> OUTPUT_MODE_LABELS;
extern const std::vector<std::string> TRANSLATION_MODE_LABELS;
extern const std::vector<std::string> PDF_OVERFLOW_LABELS;

struct ModelCatalogEntry {
    std::string label;
    std::string family;  // "marian" or "m2m100"
    std::string repo_id;
    std::string description;
    std::optional<std::string> local_path;  // imported and discovered models only
    bool custom = false;

    bool operator==(const ModelCatalogEntry&) const = default;
};

using ModelCatalog = std::vector<std::pair<std::string, ModelCatalogEntry>>;

// The built-in model catalog in its fixed order.
extern const ModelCatalog MODEL_CATALOG;

// The English name of a language code, or the code itself when the table lacks it.
std::string language_label(std::string_view code);
bool is_supported_language_code(std::string_view code);

}  // namespace tolvane
