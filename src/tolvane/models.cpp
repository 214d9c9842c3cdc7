/*
 * Converts the two settings records to and from ordered JSON maps and checks a map's value kinds,
 * all driven by the two visitor templates that name each field once. record_to_dict passes every
 * field through a field_to_json overload chosen by its type. record_from_dict starts from a
 * default record, overwrites each field whose key is present and holds the right kind, then
 * rereads protection_patterns leniently as trimmed text. first_mistyped_setting walks the same
 * field lists over throwaway default records, asking takes_as_it_stands for each key present, and
 * stops at the first mismatch, app fields first. The worker thread default is the processor count
 * limited to 1..4.
 */
#include "tolvane/models.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace tolvane {
namespace {

// Each record lists its fields once, in declaration order; conversions walk that list.
template <typename Record, typename Visitor>
void visit_batch_fields(Record& r, Visitor&& v) {
    // The order here is the key order of to_dict, because Json is an ordered map, and also the
    // order in which mistyped keys are found. A field added here is written, read and checked at
    // once, provided its type has overloads of field_to_json, field_from_json, takes_as_it_stands
    // and kind_name.
    v("output_mode", r.output_mode);
    v("output_path", r.output_path);
    v("overwrite", r.overwrite);
    v("conflict_mode", r.conflict_mode);
    v("recursive_scan", r.recursive_scan);
    v("source_language", r.source_language);
    v("target_languages", r.target_languages);
    v("translation_mode", r.translation_mode);
    v("dictionary_entries", r.dictionary_entries);
    v("keyword_entries", r.keyword_entries);
    v("keyword_list", r.keyword_list);
    v("protection_patterns", r.protection_patterns);
    v("preserve_header_footer", r.preserve_header_footer);
    v("pdf_export_format", r.pdf_export_format);
    v("paged_overflow_mode", r.paged_overflow_mode);
    v("docx_export_format", r.docx_export_format);
    v("output_font_mode", r.output_font_mode);
    v("output_font_name", r.output_font_name);
    v("image_render_scale", r.image_render_scale);
    v("threads", r.threads);
    v("speed_profile", r.speed_profile);
    v("model_source", r.model_source);
    v("model_name", r.model_name);
    v("model_family", r.model_family);
    v("model_path", r.model_path);
    v("model_repo_id", r.model_repo_id);
}

template <typename Record, typename Visitor>
void visit_app_fields(Record& r, Visitor&& v) {
    // Keys shared with the batch record, such as output_mode, are checked in this list's order
    // first. Keys that only the batch record has, such as conflict_mode, are checked afterwards.
    v("ui_language", r.ui_language);
    v("output_mode", r.output_mode);
    v("overwrite", r.overwrite);
    v("model_name", r.model_name);
    v("source_language", r.source_language);
    v("target_languages", r.target_languages);
    v("translation_mode", r.translation_mode);
    v("dictionary_entries", r.dictionary_entries);
    v("keyword_entries", r.keyword_entries);
    v("protection_patterns", r.protection_patterns);
    v("paged_overflow_mode", r.paged_overflow_mode);
    v("output_font_name", r.output_font_name);
    v("image_render_scale", r.image_render_scale);
    v("threads", r.threads);
    v("speed_profile", r.speed_profile);
    v("last_output_path", r.last_output_path);
}

// Overloads are picked by each field's static type, so every field type in the visitor lists needs
// one here.
Json field_to_json(const std::string& v) { return v; }
Json field_to_json(bool v) { return v; }
Json field_to_json(int v) { return v; }
Json field_to_json(double v) { return v; }
Json field_to_json(const std::vector<std::string>& v) { return Json(v); }
// Each entry is written as an object with the keys source, target_language and translation.
Json field_to_json(const std::vector<DictionaryEntry>& v) {
    Json list = Json::array();
    for (const auto& entry : v) list.push_back(entry.to_dict());
    return list;
}

// Each reader leaves the field at its default when the value has the wrong kind.
void field_from_json(const Json& j, std::string& out) {
    // Records are default-constructed before reading, so "the default" here is whatever the
    // record's initializer gave.
    if (j.is_string()) out = j.get<std::string>();
}
void field_from_json(const Json& j, bool& out) {
    if (j.is_boolean()) out = j.get<bool>();
}
// Floating values such as 2.0 are not integers here and leave the field unchanged. Out-of-range
// values are clamped rather than rejected: 5000000000 becomes 2147483647.
void field_from_json(const Json& j, int& out) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
        const auto wide = j.get<long long>();
        out = static_cast<int>(std::clamp<long long>(wide, INT32_MIN, INT32_MAX));
    }
}
void field_from_json(const Json& j, double& out) {
    // is_number also accepts integers, so 3 is read as 3.0.
    if (j.is_number()) out = j.get<double>();
}
// A non-array keeps the default. An array replaces the default wholly, so [] clears
// target_languages' {"en"}. Non-text items are dropped silently: ["de", 5, "fr"] gives {"de",
// "fr"}.
void field_from_json(const Json& j, std::vector<std::string>& out) {
    if (!j.is_array()) return;
    out.clear();
    for (const auto& item : j) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
}
// Objects with missing or non-text keys still become entries, with empty texts; non-object items
// are dropped.
void field_from_json(const Json& j, std::vector<DictionaryEntry>& out) {
    if (!j.is_array()) return;
    out.clear();
    for (const auto& item : j) {
        if (item.is_object()) out.push_back(DictionaryEntry::from_dict(item));
    }
}

// The protection patterns are taken as text whatever their kind, trimmed at both ends.
std::string patterns_as_text(const Json& j) {
    // Null, arrays and objects give empty text. Numbers go through dump, so 3.5 becomes "3.5".
    std::string text;
    if (j.is_string()) text = j.get<std::string>();
    else if (j.is_boolean()) text = j.get<bool>() ? "True" : "False";
    else if (j.is_number()) text = j.dump();
    // Space counts as whitespace, and so do the ASCII controls tab through carriage return (tab,
    // LF, VT, FF, CR).
    const auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto begin = std::find_if_not(text.begin(), text.end(), is_space);
    // base() of the reverse iterator points one past the last non-space character.
    auto end = std::find_if_not(text.rbegin(), text.rend(), is_space).base();
    // For all-space text, begin lands at text.end() and end at text.begin(), so begin is not
    // before end and the result is empty. "  a b \n" becomes "a b".
    return begin < end ? std::string(begin, end) : std::string();
}

// What a field's reader takes as it stands, and how a message names it.
bool takes_as_it_stands(const Json& j, const std::string&) {
    return j.is_string();
}
bool takes_as_it_stands(const Json& j, const bool&) {
    return j.is_boolean();
}
bool takes_as_it_stands(const Json& j, const int&) {
    return j.is_number_integer() || j.is_number_unsigned();
}
bool takes_as_it_stands(const Json& j, const double&) {
    return j.is_number();
}
bool takes_as_it_stands(const Json& j, const std::vector<std::string>&) {
    return j.is_array() && std::all_of(j.begin(), j.end(), [](const Json& item) { return item.is_string(); });
}
bool takes_as_it_stands(const Json& j, const std::vector<DictionaryEntry>&) {
    // Keys of an entry may be missing, since from_dict fills them with empty text, but any that
    // are present must be text. Extra keys are not looked at.
    const auto is_entry = [](const Json& item) {
        if (!item.is_object()) return false;
        for (const char* key : {"source", "target_language", "translation"}) {
            const auto it = item.find(key);
            if (it != item.end() && !it->is_string()) return false;
        }
        return true;
    };
    return j.is_array() && std::all_of(j.begin(), j.end(), is_entry);
}
// These texts become MistypedSetting::expected.
const char* kind_name(const std::string&) {
    return "a text";
}
const char* kind_name(const bool&) {
    return "true or false";
}
const char* kind_name(const int&) {
    return "a whole number";
}
const char* kind_name(const double&) {
    return "a number";
}
const char* kind_name(const std::vector<std::string>&) {
    return "a list of texts";
}
const char* kind_name(const std::vector<DictionaryEntry>&) {
    return "a list of dictionary entries";
}

// The record's values are never read; it only gives the visitor fields whose types select the
// overloads. found is shared across calls, and once it is set every later field is skipped, so the
// first mismatch stays. Absent keys are never mistyped.
template <typename Record, typename Visit>
void find_mistyped(const Json& object, Visit visit, std::optional<MistypedSetting>& found) {
    Record record;
    visit(record, [&](const char* name, const auto& field) {
        if (found) return;
        const auto it = object.find(name);
        if (it == object.end()) return;
        // The patterns are read as text from a number or true and false as well.
        const bool patterns_as_text =
            std::string_view(name) == "protection_patterns" && (it->is_boolean() || it->is_number());
        if (!patterns_as_text && !takes_as_it_stands(*it, field))
            found = MistypedSetting{name, kind_name(field)};
    });
}

template <typename Record, typename Visit>
Json record_to_dict(const Record& record, Visit visit) {
    // The run-time slots are not in either visitor list, so they are never serialized.
    Json out = Json::object();
    visit(record, [&](const char* name, const auto& field) { out[name] = field_to_json(field); });
    return out;
}

template <typename Record, typename Visit>
Record record_from_dict(const Json& value, Visit visit) {
    // A non-object is rejected here, before any field is touched.
    if (!value.is_object()) throw std::invalid_argument("settings must be a JSON object");
    Record record;
    visit(record, [&](const char* name, auto& field) {
        auto it = value.find(name);
        if (it != value.end()) field_from_json(*it, field);
    });
    // This runs after the loop on purpose: it overwrites what field_from_json stored, so a string
    // "  x  " ends up as "x". A missing key gives empty text, which is also the default.
    auto patterns = value.find("protection_patterns");
    record.protection_patterns = patterns == value.end() ? std::string() : patterns_as_text(*patterns);
    return record;
}

}  // namespace

std::optional<MistypedSetting> first_mistyped_setting(const Json& object) {
    std::optional<MistypedSetting> found;
    // A non-object has no keys to check, so the result is nullopt.
    if (!object.is_object()) return found;
    find_mistyped<AppSettings>(
        object, [](auto& r, auto&& v) { visit_app_fields(r, v); }, found);
    find_mistyped<BatchSettings>(
        object, [](auto& r, auto&& v) { visit_batch_fields(r, v); }, found);
    return found;
}

Json DictionaryEntry::to_dict() const {
    return Json{{"source", source}, {"target_language", target_language}, {"translation", translation}};
}

DictionaryEntry DictionaryEntry::from_dict(const Json& value) {
    DictionaryEntry entry;
    // A non-object gives an entry whose three texts are all empty.
    if (!value.is_object()) return entry;
    const auto text = [&](const char* key) {
        auto it = value.find(key);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    entry.source = text("source");
    entry.target_language = text("target_language");
    entry.translation = text("translation");
    return entry;
}

int worker_threads_for(unsigned logical_processors) {
    // Zero means the count is unknown and gives 1. Otherwise the clamp applies: 16 gives 4, 2
    // gives 2.
    if (logical_processors == 0) return 1;
    return static_cast<int>(std::clamp(logical_processors, 1u, 4u));
}

// hardware_concurrency returns 0 when it cannot tell, and that case is handled above.
int default_worker_threads() { return worker_threads_for(std::thread::hardware_concurrency()); }

Json BatchSettings::to_dict() const {
    return record_to_dict(*this, [](const auto& r, auto&& v) { visit_batch_fields(r, v); });
}

BatchSettings BatchSettings::from_dict(const Json& value) {
    return record_from_dict<BatchSettings>(value, [](auto& r, auto&& v) { visit_batch_fields(r, v); });
}

// Compares the serialized maps, so only visited fields count and cancel_event and
// progress_callback are ignored.
bool BatchSettings::same_fields(const BatchSettings& other) const { return to_dict() == other.to_dict(); }

Json AppSettings::to_dict() const {
    return record_to_dict(*this, [](const auto& r, auto&& v) { visit_app_fields(r, v); });
}

AppSettings AppSettings::from_dict(const Json& value) {
    return record_from_dict<AppSettings>(value, [](auto& r, auto&& v) { visit_app_fields(r, v); });
}

}  // namespace tolvane
