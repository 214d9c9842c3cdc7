#pragma once
// Plain scans of the two JSON shapes that token lists come in: an array of strings (the runtime's
// vocabularies) and an object from token to id (a tokenizer's vocab.json). Converters write them
// the same way every time and every model load reads them again, so they are read here without a
// document in between. A scan accepts only text that the JSON library reads the same way; for
// anything else (malformed text included) it returns nullopt, and the caller asks the library,
// which reads what the scan left or says what is wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/token_table.h"

namespace tolvane::inference {

// The strings of the array as spans of `text`, or of `decoded` (counted from text.size() on) for
// strings written with escapes.
std::optional<std::vector<TokenSpan>> scan_json_string_array(std::string_view text, std::string& decoded);

// The members of an object whose values are whole numbers from 0 to 2^31 - 1, in the order of the
// text, keys as spans as above; repeated keys are kept as they come.
struct TokenIds {
    std::vector<TokenSpan> keys;
    std::vector<int32_t> ids;
};
std::optional<TokenIds> scan_json_token_ids(std::string_view text, std::string& decoded);

}  // namespace tolvane::inference
