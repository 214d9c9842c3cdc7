/*
 * Translates every string value of a JSON file and writes the result as a new document.
 * handle_json parses the file and gathers all strings with collect_strings to announce them to the
 * engine. It then builds a translated copy with walk, which checks for cancellation and reports
 * progress before each string. Both functions visit array items and object values in the same
 * order, so the announced list matches the order of translation.
 */
#include "tolvane/file_handlers/json_handler.h"

#include "tolvane/file_handlers/json_document.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/file_handlers/unit_text.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {

namespace detail {

// Object keys are not visited, because iterating an object yields only its values.
void collect_strings(const Json& value, std::vector<std::string>& strings) {
    if (value.is_string()) {
        strings.push_back(value.get_ref<const std::string&>());
    } else if (value.is_array() || value.is_object()) {
        for (const Json& item : value) collect_strings(item, strings);
    }
}

int count_strings(const Json& value) {
    std::vector<std::string> strings;
    collect_strings(value, strings);
    return static_cast<int>(strings.size());
}

// done is counted before the string is translated, so the first report reads 1 of total while that
// string is in progress. A cancellation throws out of the walk before any further string is
// translated.
Json walk(const Json& value, const std::function<std::string(const std::string&)>& translate,
          const BatchSettings& settings, JsonWalkState& state) {
    if (value.is_string()) {
        ensure_not_cancelled(settings);
        ++state.done;
        report_unit_progress(settings, "Translating JSON", "String", state.done, state.total);
        return translate(value.get_ref<const std::string&>());
    }
    if (value.is_array()) {
        Json items = Json::array();
        for (const Json& item : value) items.push_back(walk(item, translate, settings, state));
        return items;
    }
    if (value.is_object()) {
        // Keys are already unique, so members are appended without the ordered map's search.
        Json members = Json::object();
        auto& out = members.get_ref<Json::object_t&>();
        out.reserve(value.size());
        for (const auto& [key, member] : value.items()) {
            // Keys come from a document already parsed by parse_json_document, which holds each
            // key once.
            out.Container::emplace_back(key, walk(member, translate, settings, state));
        }
        return members;
    }
    return value;
}

}  // namespace detail

std::string handle_json(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings) {
    const Json document = parse_json_document(read_text_file_strict(source_path));
    std::vector<std::string> strings;
    detail::collect_strings(document, strings);
    engine.announce_texts(strings);
    detail::JsonWalkState state;
    // At least 1, so a file without strings still reports against a nonzero total.
    state.total = std::max(1, static_cast<int>(strings.size()));
    const auto translate = [&engine](const std::string& text) {
        return translate_keeping_edges(engine, text);
    };
    const Json translated = detail::walk(document, translate, settings, state);
    // The only write in this function, after the whole walk, so a cancellation or failure before
    // it causes no write from here.
    write_text_file(destination_path, dump_json_document(translated));
    return destination_path;
}

}  // namespace tolvane::file_handlers
