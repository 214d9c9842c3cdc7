/*
 * Plans the models of each target language and builds the pieces of one job: the job type shown
 * for a file, the check for a partly written output, the glossary made from dictionary rows and
 * the translation request. resolve_engine_plan reads the runner's settings and asks a
 * ModelManager, made by create_model_manager, for model folders and families. For automatic OPUS
 * selection it turns the manager's per-pair plan into a direct or English-pivot EnginePlan, and
 * build_translation_request copies that plan into the request beside the settings. The detail
 * helpers hold no state and can be called on their own.
 */
#include "tolvane/services/batch_runner.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include "tolvane/file_handlers/base.h"
#include "tolvane/services/model_manager.h"

namespace fs = std::filesystem;

namespace tolvane::services {
namespace {

// The model name that switches resolve_engine_plan from the settings' own model to the manager's
// per-pair plan; validation compares against the same text.
constexpr const char* OPUS_AUTO = "opus-auto";
// Passed to opus_auto_plan as the middle language; in a pivot plan the first step ends in it and
// the second starts from it.
constexpr const char* OPUS_PIVOT_LANGUAGE = "en";

// Only the bytes a to z change, so bytes of multi-byte characters pass through untouched and the
// result does not depend on the locale.
std::string upper_ascii(std::string text) {
    // Taking unsigned char keeps bytes above 127 from being compared as negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    return text;
}

}  // namespace

BatchRunner::BatchRunner(BatchSettings settings, std::vector<std::string> files, std::string output_dir,
                         JobDependencies dependencies)
    : settings_(std::move(settings)),
      files_(std::move(files)),
      output_dir_(std::move(output_dir)),
      dependencies_(std::move(dependencies)),
      effective_target_languages_(settings_.target_languages) {}

ModelManager BatchRunner::create_model_manager() const {
    ModelManager manager = ModelManager::from_batch_settings(settings_);
    // Every manager made from this runner adopts the same shared listing, so validate and all jobs
    // see one pair list.
    if (dependencies_.opus_pairs) manager.adopt_opus_listing(*dependencies_.opus_pairs);
    return manager;
}

bool BatchRunner::model_manager_has_downloadable_candidates(ModelManager& manager,
                                                            const std::string& target_language) {
    return manager.has_downloadable_candidates(settings_.model_name, settings_.source_language,
                                               target_language);
}

EnginePlan BatchRunner::resolve_engine_plan(ModelManager& manager, const std::string& target_language) {
    const BatchSettings& s = settings_;
    // Called only after the path has resolved in every branch, so a missing model throws before
    // the family is looked up.
    const auto family = [&] {
        return manager.resolve_model_family(s.model_source, s.model_name, s.model_family);
    };
    // A fixed model passes the settings' repository id and leaves all pivot fields empty.
    if (s.model_name != OPUS_AUTO) {
        std::string path = manager.resolve_model_path(s.model_source, s.model_name, s.model_path,
                                                      s.model_repo_id, s.source_language, target_language);
        return {"direct", std::move(path), family(), "", "", ""};
    }
    // The plan chooses the mode and the language pair of each step; the folders are resolved from
    // those pairs below.
    const OpusAutoPlan plan = manager.opus_auto_plan(s.source_language, target_language, OPUS_PIVOT_LANGUAGE);
    // Each step names its own pair; the repository comes from the pair list, never the settings.
    const auto step_path = [&](const OpusAutoStep& step) {
        return manager.resolve_model_path(s.model_source, s.model_name, s.model_path, "",
                                          step.source_language, step.target_language);
    };
    if (plan.mode == "direct") {
        // at() throws std::out_of_range instead of reading past a step list that is shorter than
        // the mode needs.
        std::string path = step_path(plan.steps.at(0));
        return {"direct", std::move(path), family(), "", "", ""};
    }
    if (plan.mode == "pivot") {
        std::string first = step_path(plan.steps.at(0));
        std::string second = step_path(plan.steps.at(1));
        // Both steps take the family of the settings' model. Example: source "de", target "ja",
        // mode "pivot": the steps are de to en and en to ja, and pivot_language is the first
        // step's target, "en".
        const std::string shared_family = family();
        return {"pivot",           std::move(first), shared_family, plan.steps.at(0).target_language,
                std::move(second), shared_family};
    }
    // Any other mode, such as "unavailable", ends here with the manager's text, which validation
    // then reports.
    throw std::runtime_error(manager.opus_auto_unavailable_message(s.source_language, target_language));
}

namespace detail {

std::string job_type_for_path(const std::string& source_path) {
    // Built once, on first call; a function-local static is initialised only once even with
    // several threads.
    static const std::map<std::string, std::string> types = {
        {".txt", "Text"},      {".md", "Text"},       {".json", "JSON"},
        {".js", "JavaScript"}, {".jsx", "React JSX"}, {".po", "PO"},
        {".py", "Python"},     {".html", "HTML"},     {".htm", "HTML"},
        {".ts", "TypeScript"}, {".tsx", "React TSX"}, {".toml", "TOML"},
        {".yaml", "YAML"},     {".yml", "YAML"},      {".ini", "INI"},
        {".cfg", "CFG"},       {".env", "ENV"},       {".properties", "Properties"},
        {".docx", "DOCX"},     {".xlsx", "XLSX"},     {".pptx", "PPTX"},
        {".pdf", "PDF"},
    };
    // The key is compared with dotted suffixes, and substr(1) below drops its first character.
    const std::string key = file_handlers::detail::path_key(source_path);
    if (key.empty()) return "File";
    if (const auto it = types.find(key); it != types.end()) return it->second;
    // Example: a key ".csv", not in the table, gives "CSV".
    return upper_ascii(key.substr(1));
}

std::string existing_partial_output(const std::string& output_path) {
    if (output_path.empty()) return "";
    // With an error code, a failed check, such as a denied folder, counts as nothing there instead
    // of throwing.
    std::error_code ec;
    return fs::exists(output_path, ec) ? output_path : "";
}

Json glossary_from_dictionary(const std::vector<DictionaryEntry>& entries) {
    Json glossary = Json::object();
    for (const DictionaryEntry& entry : entries) {
        // A row without a source term or a translation adds nothing; an empty target language is
        // kept as it stands.
        if (entry.source.empty() || entry.translation.empty()) continue;
        Json translations = Json::object();
        translations[entry.target_language] = entry.translation;
        // Example: rows ("Save", "de", ...) then ("Save", "fr", ...) leave only the "fr"
        // translation under "Save".
        glossary[entry.source] = std::move(translations);
    }
    return glossary;
}

translation::TranslationRequest build_translation_request(const BatchSettings& settings,
                                                          const std::string& target_language,
                                                          const EnginePlan& plan) {
    translation::TranslationRequest request;
    request.source_language = settings.source_language;
    request.target_language = target_language;
    // Rebuilt for every request from the settings' rows, so each job gets its own glossary object.
    request.glossary_entries = glossary_from_dictionary(settings.dictionary_entries);
    request.keyword_lines = settings.keyword_list;
    request.protection_patterns = settings.protection_patterns;
    // Default protection stays on in every translation mode except "all_text".
    request.include_default_protection = settings.translation_mode != "all_text";
    request.model_name = settings.model_name;
    // For a direct plan the three pivot fields below are empty, so the request carries no pivot
    // step.
    request.model_path = plan.model_path;
    request.model_family = plan.model_family;
    request.pivot_language = plan.pivot_language;
    request.pivot_model_path = plan.pivot_model_path;
    request.pivot_model_family = plan.pivot_model_family;
    request.threads = settings.threads;
    request.speed_profile = settings.speed_profile;
    return request;
}

}  // namespace detail

}  // namespace tolvane::services
