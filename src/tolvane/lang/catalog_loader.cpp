/*
 * Reads interface text catalogs from a folder of JSON files and overlays a language's texts on the
 * base language's. A loader lists the folder once, keeping the listed codes in language-table
 * order together with each code's file, then reads each catalog at most once into its cache and
 * hands out copies. Codes are trimmed and lower-cased before any lookup, and only codes of the
 * language table are ever read. The free functions route to one loader over the resource folder,
 * built on first use.
 */
#include "tolvane/lang/catalog_loader.h"

#include <algorithm>
#include <system_error>

#include "tolvane/constants.h"
#include "tolvane/models.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::lang {
namespace {

constexpr std::string_view CATALOG_SUFFIX = ".json";

// Texts only: a value of another kind cannot be shown, so it counts as absent.
Catalog catalog_from_json(const Json& value) {
    Catalog catalog;
    // A top-level value that is not an object, such as an array, gives an empty catalog.
    if (!value.is_object()) return catalog;
    for (const auto& [key, text] : value.items()) {
        if (text.is_string()) catalog.emplace(key, text.get<std::string>());
    }
    return catalog;
}

}  // namespace

namespace detail {

std::string normalize_language_code(std::string_view value) {
    // Trims ASCII space, tab, newline, vertical tab, form feed and carriage return; e.g. " EN\n"
    // becomes "en".
    const auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!value.empty() && is_space(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
    while (!value.empty() && is_space(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    std::string code(value);
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return code;
}

const std::set<std::string, std::less<>>& known_ui_languages() {
    // Built once on the first call; later calls share the same set.
    static const std::set<std::string, std::less<>> known = [] {
        std::set<std::string, std::less<>> codes;
        for (const auto& entry : LANGUAGE_LABELS) codes.insert(normalize_language_code(entry.code));
        return codes;
    }();
    return known;
}

CatalogLoader& resource_catalog_loader() {
    static CatalogLoader loader(fs::path(resource_path({"assets", "lang"})));
    return loader;
}

}  // namespace detail

CatalogLoader::CatalogLoader(fs::path folder) : folder_(std::move(folder)) {}

const std::vector<std::string>& CatalogLoader::discover_available_language_codes() {
    if (available_) return *available_;
    // The base code is listed even when its file is absent.
    std::set<std::string, std::less<>> found{std::string(BASE_LANGUAGE)};
    std::error_code ec;
    // A listing that fails part-way keeps what it found so far.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // An entry whose type cannot be read is skipped rather than ending the listing.
        if (!it->is_regular_file(type_ec)) continue;
        const fs::path& path = it->path();
        // The extension test is case-sensitive, so "fr.JSON" is not listed, while the stem is
        // normalised, so "FR.json" lists as "fr".
        if (path.extension() != CATALOG_SUFFIX) continue;
        const std::string code = detail::normalize_language_code(path.stem().string());
        if (code.empty() || !detail::known_ui_languages().contains(code)) continue;
        found.insert(code);
        // emplace keeps the first file seen for a code, so when two names normalise alike the
        // directory's order decides which one is read.
        files_.emplace(code, path);
    }
    std::vector<std::string> ordered;
    for (const auto& entry : LANGUAGE_LABELS) {
        if (found.contains(entry.code)) ordered.push_back(entry.code);
    }
    available_ = std::move(ordered);
    return *available_;
}

Catalog CatalogLoader::load_language_module(std::string_view code) {
    const std::string normalized = detail::normalize_language_code(code);
    if (normalized.empty() || !detail::known_ui_languages().contains(normalized)) return {};
    // A cached catalog is returned as a copy, so a caller's changes never reach the cache.
    if (auto cached = cache_.find(normalized); cached != cache_.end()) return cached->second;
    discover_available_language_codes();
    const auto listed = files_.find(normalized);
    // A code the listing did not find, such as a base language without a listed file, falls back
    // to the plain file name.
    const fs::path file =
        listed != files_.end() ? listed->second : folder_ / (normalized + std::string(CATALOG_SUFFIX));
    Catalog catalog = catalog_from_json(load_json(file.string(), Json()));
    // Whatever was read is cached, an empty result included, so the file is not read again.
    cache_.emplace(normalized, catalog);
    return catalog;
}

std::vector<UiLanguage> CatalogLoader::get_available_ui_languages() {
    std::vector<UiLanguage> languages;
    for (const auto& code : discover_available_language_codes()) {
        languages.emplace_back(code, language_label(code));
    }
    return languages;
}

Catalog CatalogLoader::get_translations(std::string_view code) {
    Catalog texts = load_language_module(BASE_LANGUAGE);
    const std::string normalized = detail::normalize_language_code(code);
    if (normalized.empty() || normalized == BASE_LANGUAGE) return texts;
    const auto& available = discover_available_language_codes();
    // A code whose file was not listed gives the base texts alone.
    if (std::find(available.begin(), available.end(), normalized) == available.end()) return texts;
    // Keys of the chosen catalog replace base texts one by one; e.g. base {a: A, b: B} with {a: Á}
    // gives {a: Á, b: B}.
    for (auto& [key, text] : load_language_module(normalized)) texts.insert_or_assign(key, std::move(text));
    return texts;
}

std::vector<UiLanguage> get_available_ui_languages() {
    return detail::resource_catalog_loader().get_available_ui_languages();
}

Catalog get_translations(std::string_view code) {
    return detail::resource_catalog_loader().get_translations(code);
}

}  // namespace tolvane::lang
