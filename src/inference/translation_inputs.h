#pragma once
// How the token lists of a translation request become the ids the model reads: source ids with the
// model's begin/end tokens and truncation, the decoder start token and forced prefix, the end ids,
// and the rule that skips empty sources. Pure functions of the model's configuration and vocabularies.

#include <cstdint>
#include <string>
#include <vector>

#include "inference/beam_search.h"
#include "inference/model.h"

namespace tolvane::inference::detail {

// [bos if configured] + tokens + [eos if configured], unknown tokens as the unknown id. A longer
// sequence is cut to max_input_length (0: no limit); an end token that closed the sequence, or
// that stood just before its last token (a language code), keeps its place at the end.
std::vector<int32_t> make_source_ids(const std::vector<std::string>& tokens, const Model& model,
                                     std::size_t max_input_length);

// Cuts ids as make_source_ids does, given the end id.
void truncate_source(std::vector<int32_t>& ids, std::size_t max_input_length, int32_t eos_id);

// The start token (configured, or else the first prefix token) and the forced tokens after it.
SearchStart make_search_start(const std::vector<std::string>& prefix, const Model& model);

// True when nothing is left once one leading bos and the trailing eos (with a token after it) are
// discounted; such sources are not run through the model.
bool is_empty_source(const std::vector<int32_t>& ids, const Model& model);

// The ids of the requested end tokens, or of the model's eos when none is requested.
std::vector<int32_t> end_ids(const std::vector<std::string>& end_tokens, const Model& model);

}  // namespace tolvane::inference::detail
