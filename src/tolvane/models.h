#pragma once
// The settings and result records shared by every subsystem, with their conversion to and from
// JSON maps. Records are plain values; copies share only the run-time cancel flag.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvane/cancel_event.h"

namespace tolvane {

using Json = nlohmann::ordered_json;

// Progress of one job: stage text, fraction 0..1, current item, total items, detail text.
using ProgressCallback = std::function<void(const std::string& stage, double progress,
                                            std::optional<int> current, std::optional<int> total,
                                            const std::string& detail)>;

// The user's rule to find one text and replace it with another; empty target_language means all.
struct DictionaryEntry {
    std::string source;
    std::string target_language;
    std::string translation;

    bool operator==(const DictionaryEntry&) const = default;
    [[nodiscard]] Json to_dict() const;
    // Missing or non-text values become empty texts.
    static DictionaryEntry from_dict(const Json& value);
};

// The processor count limited to 1..4 (1 when it cannot be determined).
int default_worker_threads();
int worker_threads_for(unsigned logical_processors);

struct BatchSettings {
    std::string output_mode = "new_folder";
    std::string output_path;
    bool overwrite = false;
    std::string conflict_mode = "rename";
    bool recursive_scan = true;
    std::string source_language = "en";
    std::vector<std::string> target_languages = {"en"};
    std::string translation_mode = "auto";
    std::vector<DictionaryEntry> dictionary_entries;
    std::vector<std::string> keyword_entries;
    std::string keyword_list;
    std::string protection_patterns;
    bool preserve_header_footer = true;
    std::string pdf_export_format = "pdf";
    std::string paged_overflow_mode = "fit";
    std::string docx_export_format = "docx";
    std::string output_font_mode = "auto";
    std::string output_font_name;
    double image_render_scale = 3.0;
    int threads = default_worker_threads();
    std::string speed_profile = "accurate";
    std::string model_source = "catalog";
    std::string model_name = "opus-auto";
    std::string model_family = "marian";
    std::string model_path;
    std::string model_repo_id;

    // Run-time slots, set by the batch runner for the length of one job; not fields.
    std::shared_ptr<CancelEvent> cancel_event;
    ProgressCallback progress_callback;

    [[nodiscard]] Json to_dict() const;
    // Unknown keys are dropped; a value of the wrong kind takes the field's default.
    // Throws std::invalid_argument when the value is not a JSON object.
    static BatchSettings from_dict(const Json& value);
    // Field-wise equality; the run-time slots take no part.
    [[nodiscard]] bool same_fields(const BatchSettings& other) const;
};

struct AppSettings {
    std::string ui_language = "en";
    std::string output_mode = "new_folder";
    bool overwrite = false;
    std::string model_name = "opus-auto";
    std::string source_language = "en";
    std::vector<std::string> target_languages = {"en"};
    std::string translation_mode = "auto";
    std::vector<DictionaryEntry> dictionary_entries;
    std::vector<std::string> keyword_entries;
    std::string protection_patterns;
    std::string paged_overflow_mode = "fit";
    std::string output_font_name;
    double image_render_scale = 3.0;
    int threads = default_worker_threads();
    std::string speed_profile = "accurate";
    std::string last_output_path;

    bool operator==(const AppSettings&) const = default;
    [[nodiscard]] Json to_dict() const;
    static AppSettings from_dict(const Json& value);
};

// A key of a settings or preset object whose value a record would not take as it stands, and what
// it should hold ("a list of texts", ...).
struct MistypedSetting {
    std::string key;
    std::string expected;

    bool operator==(const MistypedSetting&) const = default;
};

// The first such key of the object, in the order of the settings record's fields and then of the
// batch record's others; none when every value that a record reads has its kind. Keys that no
// record reads are not looked at.
std::optional<MistypedSetting> first_mistyped_setting(const Json& object);

struct FileJobResult {
    std::string source_path;
    std::string target_language;
    std::string output_path;
    bool success = false;
    std::string message;
    std::string processed_at;
    double duration_seconds = 0.0;
    std::vector<std::string> warnings;

    bool operator==(const FileJobResult&) const = default;
};

}  // namespace tolvane
