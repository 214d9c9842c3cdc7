/*
 * Maps the application's language codes to OCR engine languages. Codes are stripped and
 * lower-cased, with empty meaning English, then looked up in a fixed table and paired with
 * English. The candidate list pairs a source language with one companion, so the model plan covers
 * two languages.
 */
#include "tolvane/file_handlers/ocr_languages.h"

#include <algorithm>
#include <map>

#include "tolvane/text_utils.h"

namespace tolvane::file_handlers::detail {
namespace {

std::string normalised_code(std::string_view code) {
    std::string normalised = ascii_lower(strip_whitespace(code));
    // Example: "  DE " becomes "de", and "" or all-space text becomes "en".
    return normalised.empty() ? std::string("en") : normalised;
}

// The engine's model for every application code it reads. Codes without a model of their own
// take their script's model; Serbian is read in its Cyrillic form, Tagalog through Filipino.
const std::map<std::string, std::string, std::less<>>& engine_models() {
    // Built once on the first call. Keys are lower-case because lookups use the lowered code. A
    // code with a region is found only when it is listed itself: "zh-tw" is, "pt-br" is not.
    static const std::map<std::string, std::string, std::less<>> MODELS{
        {"af", "afr"},          {"am", "amh"},        {"ar", "ara"},        {"ast", "Latin"},
        {"az", "aze"},          {"ba", "Cyrillic"},   {"be", "bel"},        {"bg", "bul"},
        {"bn", "ben"},          {"br", "bre"},        {"bs", "bos"},        {"ca", "cat"},
        {"ceb", "ceb"},         {"cs", "ces"},        {"cy", "cym"},        {"da", "dan"},
        {"de", "deu"},          {"el", "ell"},        {"en", "eng"},        {"es", "spa"},
        {"et", "est"},          {"fa", "fas"},        {"ff", "Latin"},      {"fi", "fin"},
        {"fr", "fra"},          {"fy", "fry"},        {"ga", "gle"},        {"gd", "gla"},
        {"gl", "glg"},          {"gu", "guj"},        {"ha", "Latin"},      {"he", "heb"},
        {"hi", "hin"},          {"hr", "hrv"},        {"ht", "hat"},        {"hu", "hun"},
        {"hy", "hye"},          {"id", "ind"},        {"ig", "Latin"},      {"ilo", "Latin"},
        {"is", "isl"},          {"it", "ita"},        {"ja", "jpn"},        {"jv", "jav"},
        {"ka", "kat"},          {"kk", "kaz"},        {"km", "khm"},        {"kn", "kan"},
        {"ko", "kor"},          {"lb", "ltz"},        {"lg", "Latin"},      {"ln", "Latin"},
        {"lo", "lao"},          {"lt", "lit"},        {"lv", "lav"},        {"mg", "Latin"},
        {"mk", "mkd"},          {"ml", "mal"},        {"mn", "mon"},        {"mr", "mar"},
        {"ms", "msa"},          {"my", "mya"},        {"ne", "nep"},        {"nl", "nld"},
        {"no", "nor"},          {"ns", "Latin"},      {"oc", "oci"},        {"or", "ori"},
        {"pa", "pan"},          {"pl", "pol"},        {"ps", "pus"},        {"pt", "por"},
        {"ro", "ron"},          {"ru", "rus"},        {"sd", "snd"},        {"si", "sin"},
        {"sk", "slk"},          {"sl", "slv"},        {"so", "Latin"},      {"sq", "sqi"},
        {"sr", "srp"},          {"ss", "Latin"},      {"su", "sun"},        {"sv", "swe"},
        {"sw", "swa"},          {"ta", "tam"},        {"th", "tha"},        {"tl", "fil"},
        {"tn", "Latin"},        {"tr", "tur"},        {"uk", "ukr"},        {"ur", "urd"},
        {"uz", "uzb"},          {"vi", "vie"},        {"wo", "Latin"},      {"xh", "Latin"},
        {"yi", "yid"},          {"yo", "yor"},        {"zh", "chi_sim"},    {"zh-cn", "chi_sim"},
        {"zh-hans", "chi_sim"}, {"zh-hk", "chi_tra"}, {"zh-tw", "chi_tra"}, {"zh-hant", "chi_tra"},
        {"zu", "Latin"},
    };
    return MODELS;
}

}  // namespace

std::vector<std::string> ocr_language_candidates(std::string_view source_language) {
    const std::string code = normalised_code(source_language);
    // English pairs with German rather than with itself; " FR" gives {"fr", "en"}.
    const std::string companion = code == "en" ? "de" : "en";
    return {code, companion};
}

// The code is normalised here as well, so "EN" and "" both reach the "eng" entry.
std::vector<std::string> ocr_languages(std::string_view code) {
    const auto& models = engine_models();
    const auto found = models.find(normalised_code(code));
    // Gives "eng" alone both for unknown codes and for English itself, so it is never listed
    // twice: "de" -> {"deu", "eng"}, "ha" -> {"Latin", "eng"}, "pt-br" -> {"eng"}.
    if (found == models.end() || found->second == "eng") return {"eng"};
    return {found->second, "eng"};
}

}  // namespace tolvane::file_handlers::detail
