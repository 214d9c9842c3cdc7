#pragma once
// The interface text catalogs: one JSON file per interface language in the resource folder
// (assets/lang/<code>.json), each a flat object from catalog key to text. English is the base of
// every language: a key that a catalog lacks shows its English text.
//
// Ownership: every catalog handed out is a fresh copy owned by the caller; the loader keeps its
// own cache. Threads: a loader is used from one thread at a time (the window's thread); the
// process-wide loader behind the free functions is filled on demand and never reloaded, so a
// catalog added or changed while the program runs is not seen.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::lang {

using Catalog = std::map<std::string, std::string, std::less<>>;
// (code, English name) of one interface language.
using UiLanguage = std::pair<std::string, std::string>;

inline constexpr std::string_view BASE_LANGUAGE = "en";

class CatalogLoader {
public:
    explicit CatalogLoader(std::filesystem::path folder);

    // The interface languages that have a catalog, English always included, in language-table order.
    std::vector<UiLanguage> get_available_ui_languages();
    // English overlaid by the catalog of the code; any code without a catalog gives English.
    Catalog get_translations(std::string_view code);

    // The codes that have a catalog; listed once, then fixed for the loader's life.
    const std::vector<std::string>& discover_available_language_codes();
    // A copy of one catalog; a failed or unknown catalog gives an empty one (failures are cached).
    Catalog load_language_module(std::string_view code);

private:
    std::filesystem::path folder_;
    std::optional<std::vector<std::string>> available_;
    // The file of each listed code: the file name is only normalised, not renamed.
    std::map<std::string, std::filesystem::path, std::less<>> files_;
    std::map<std::string, Catalog, std::less<>> cache_;
};

// The same operations on the catalogs of the program's resource folder.
std::vector<UiLanguage> get_available_ui_languages();
Catalog get_translations(std::string_view code);

namespace detail {
// Trimmed of surrounding white space and lower-cased.
std::string normalize_language_code(std::string_view value);
// The codes of the language table, normalised; only these can name a catalog.
const std::set<std::string, std::less<>>& known_ui_languages();
// The loader over the resource folder's catalogs, made on first use.
CatalogLoader& resource_catalog_loader();
}  // namespace detail

}  // namespace tolvane::lang
