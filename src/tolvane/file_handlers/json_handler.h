#pragma once
// The handler for JSON files: every string value is one unit; object keys, numbers, true, false
// and null are kept. Runs on the batch worker thread, keeps nothing between jobs and writes the
// destination once, after the last string.

#include <functional>
#include <string>
#include <vector>

#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

std::string handle_json(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings);

namespace detail {

struct JsonWalkState {
    int done = 0;
    int total = 1;
};

// Every string of the value in document order (the order walk translates them in).
void collect_strings(const Json& value, std::vector<std::string>& strings);
// 1 for a string, the sum over an array's items or an object's values, 0 for anything else.
int count_strings(const Json& value);

// The copy of value with every string replaced by translate(string), reporting each string
// before it is translated.
Json walk(const Json& value, const std::function<std::string(const std::string&)>& translate,
          const BatchSettings& settings, JsonWalkState& state);

}  // namespace detail
}  // namespace tolvane::file_handlers
