// Validation of a batch: every text here is matched by the window word for word, so it is quoted
// exactly and belongs to the interface.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "tolvane/constants.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/text_utils.h"

namespace tolvane::services {
namespace {

constexpr std::size_t LISTED_TARGETS = 10;
// The opening of ModelManager::resolve_model_path's text for a catalog model with no usable
// snapshot; validate_fixed_model tells a missing download from other failures by it.
constexpr std::string_view MODEL_NOT_DOWNLOADED_PREFIX = "Model not downloaded locally:";

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// Keeps the requested order and any duplicates. Example: source "en", targets {"en", "de", "fr"}
// gives {"de", "fr"}.
std::vector<std::string> requested_targets_to_run(const BatchSettings& settings) {
    std::vector<std::string> targets;
    for (const std::string& target : settings.target_languages) {
        if (!is_blank(target) && target != settings.source_language) targets.push_back(target);
    }
    return targets;
}

std::string missing_downloads_text(const std::vector<std::string>& missing) {
    return "OPUS auto models are not downloaded yet for " + std::to_string(missing.size()) +
           " target languages: " + detail::summarize_targets(missing) + ".";
}

std::string unavailable_text(const std::vector<std::string>& unavailable) {
    return "OPUS auto has no direct or English-pivot model for " + std::to_string(unavailable.size()) +
           " target languages: " + detail::summarize_targets(unavailable) +
           ". Use M2M100 for broad multilingual batches.";
}

// Without a pair list, "no model" is not known: the targets may well have one.
std::string pairs_unknown_text(const std::vector<std::string>& unavailable, const std::string& reason) {
    // An empty reason still yields a readable parenthesis.
    return "OPUS auto could not get its list of language pairs from the model hub (" +
           (reason.empty() ? std::string("no answer yet") : reason) +
           "), so it is not known which models exist for " + std::to_string(unavailable.size()) +
           " target languages: " + detail::summarize_targets(unavailable) +
           ". The list is unknown, not empty: check the network connection and try again.";
}

// Whether every model of the target's plan is on disk.
bool plan_resolves(BatchRunner& runner, ModelManager& manager, const std::string& target) {
    // Resolves the whole plan, pivot steps included; any std::exception means the target cannot
    // run now, while other thrown types pass through.
    try {
        runner.resolve_engine_plan(manager, target);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

namespace detail {

// Example: 12 targets give the first ten joined by ", " then ", and 2 more"; no targets give the
// empty text.
std::string summarize_targets(const std::vector<std::string>& targets) {
    std::string text;
    for (std::size_t i = 0; i < targets.size() && i < LISTED_TARGETS; ++i) {
        if (i > 0) text += ", ";
        text += targets[i];
    }
    if (targets.size() > LISTED_TARGETS)
        text += ", and " + std::to_string(targets.size() - LISTED_TARGETS) + " more";
    return text;
}

std::vector<std::string> file_errors(const std::vector<std::string>& files, const BatchSettings& settings,
                                     const HandlerLookup& handler_lookup,
                                     const PdfDependencyCheck& pdf_check) {
    std::vector<std::string> errors;
    // One file can add several texts: an unknown suffix and a missing handler are both reported,
    // and each PDF repeats the prerequisite texts.
    for (const std::string& path : files) {
        const std::string key = file_handlers::detail::path_key(path);
        if (SUPPORTED_EXTENSIONS.count(key) == 0) errors.push_back("Unsupported input file: " + path);
        if (handler_lookup(path) == nullptr) errors.push_back("No file handler for: " + path);
        if (key == ".pdf") {
            for (std::string& error : pdf_check(settings)) errors.push_back(std::move(error));
        }
    }
    return errors;
}

}  // namespace detail

std::vector<std::string> BatchRunner::validate() {
    validation_warnings_.clear();
    validation_missing_downloads_.clear();
    validation_unavailable_targets_.clear();
    // Recomputed from the settings on every call, so a second call does not start from the list a
    // first call narrowed.
    effective_target_languages_ = requested_targets_to_run(settings_);

    std::vector<std::string> errors;
    if (files_.empty()) errors.emplace_back("No files queued.");
    // An empty request and a request holding only the source language get different texts.
    if (settings_.target_languages.empty()) {
        errors.emplace_back("Select at least one target language.");
    } else if (effective_target_languages_.empty()) {
        errors.emplace_back("Select at least one target language different from the source language.");
    }
    for (std::string& error : detail::file_errors(files_, settings_, dependencies_.handler_lookup))
        errors.push_back(std::move(error));

    // A data folder that cannot hold the model library is a problem of this batch like any other,
    // and the window expects texts, not an exception, from here.
    std::optional<ModelManager> manager;
    try {
        manager.emplace(create_model_manager());
    } catch (const std::exception& error) {
        errors.emplace_back(error.what());
        // Returns at once with the texts gathered so far; without a manager no model check can
        // run.
        return errors;
    }
    // The same text as OPUS_AUTO in the runner's planning code; the two must stay equal.
    if (settings_.model_name == "opus-auto")
        validate_opus_auto(*manager, errors);
    else
        validate_fixed_model(*manager, errors);
    return errors;
}

void BatchRunner::validate_opus_auto(ModelManager& manager, std::vector<std::string>& errors) {
    std::vector<std::string> runnable;
    std::vector<std::string> missing;
    std::vector<std::string> unavailable;
    for (const std::string& target : effective_target_languages_) {
        // Runnable means every model of the target's plan is already on disk.
        if (plan_resolves(*this, manager, target)) {
            runnable.push_back(target);
            continue;
        }
        // Asked outside any handler: a failure here is one more text, never an escape.
        std::string mode;
        try {
            // The plan is asked again only to tell a missing download from a pair that has no
            // model at all.
            mode = manager.opus_auto_plan(settings_.source_language, target, "en").mode;
        } catch (const std::exception& error) {
            // Such a target lands in none of the three lists, so it also drops out of the
            // effective targets.
            errors.emplace_back(error.what());
            continue;
        }
        if (mode == "direct" || mode == "pivot")
            missing.push_back(target);
        else
            unavailable.push_back(target);
    }
    // Only runnable targets are run; downloadable ones are left for the window to offer.
    effective_target_languages_ = runnable;
    validation_missing_downloads_ = missing;
    validation_unavailable_targets_ = unavailable;

    if (!missing.empty()) {
        const std::string text = missing_downloads_text(missing);
        // Missing models are a warning when something can still run, else an error. Example: 3
        // runnable and 2 missing give a warning ending "Proceeding with the 3 ready target
        // languages only unless you download more models first."
        if (!runnable.empty()) {
            validation_warnings_.push_back(
                text + " Proceeding with the " + std::to_string(runnable.size()) +
                " ready target languages only unless you download more models first.");
        } else {
            errors.push_back(text);
        }
    }
    if (!unavailable.empty()) {
        // A reason is present when the pair list could not be fetched, so "no model" is then
        // unknown rather than a fact.
        const auto& unknown = manager.opus_pairs_unknown_reason();
        const std::string text =
            unknown ? pairs_unknown_text(unavailable, *unknown) : unavailable_text(unavailable);
        // Unavailable targets stay a warning when any target is runnable or merely missing; with
        // only missing targets, the missing text is an error and this one a warning.
        if (!runnable.empty() || !missing.empty()) {
            validation_warnings_.push_back(text +
                                           " Proceeding with the available OPUS target languages only.");
        } else {
            errors.push_back(text);
        }
    }
}

void BatchRunner::validate_fixed_model(ModelManager& manager, std::vector<std::string>& errors) {
    std::vector<std::string> targets = effective_target_languages_;
    // When no target differs from the source but a source is set, one empty target still checks
    // the fixed model once.
    if (targets.empty() && !settings_.source_language.empty()) targets.emplace_back();
    std::vector<std::string> missing;
    for (const std::string& target : targets) {
        std::string failure;
        try {
            resolve_engine_plan(manager, target);
            continue;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        bool downloadable = false;
        // Only a not-downloaded failure is tested for a download; any other failure goes to the
        // errors as it is.
        if (starts_with(failure, MODEL_NOT_DOWNLOADED_PREFIX)) {
            try {
                downloadable = model_manager_has_downloadable_candidates(manager, target);
            } catch (const std::exception& error) {
                // The download check's own text is added, and since downloadable stays false the
                // resolve failure is added too, giving two texts.
                errors.emplace_back(error.what());
            }
        }
        if (downloadable)
            missing.push_back(target);
        else
            errors.push_back(std::move(failure));
    }
    // The list was cleared at the start of validate; in this mode the effective targets are not
    // narrowed.
    if (!missing.empty()) validation_missing_downloads_ = missing;
}

}  // namespace tolvane::services
