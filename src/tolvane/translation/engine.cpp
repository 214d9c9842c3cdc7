/*
 * Every entry point ends in translate_text. It returns blank, skipped and same-language texts
 * unchanged and looks the rest up in the cache, keyed by target code and text. On a miss it masks
 * the text with the protection patterns and runs the main model, then the pivot model when a pivot
 * language is set. finish restores, glosses and caches the output. Announced texts wait in
 * announced_, with their keys in announced_keys_. The first one asked for pulls up to batch_size_
 * of them through the batch overload of run_models. Lines of several active segments travel as one
 * marker-joined payload that cut_at_segment_markers splits back.
 */
#include "tolvane/translation/engine.h"

#include <algorithm>
#include <stdexcept>

#include "tolvane/text_utils.h"
#include "tolvane/translation/protection.h"

namespace tolvane::translation {
namespace {

// Shared by segment_marker and by the check in cut_at_segment_markers that rejects any piece still
// holding marker text.
constexpr std::string_view SEGMENT_MARKER_PREFIX = "{{VQSEG";

const Regex& page_counter_pattern() {
    // Built once on first use; should_skip_translation requires the whole stripped text to match,
    // so "Page 3 of 12" is skipped but "See page 3 of 12" is not.
    static const Regex pattern(R"(page \d+ of \d+)", RegexOption::ignore_case);
    return pattern;
}

const Regex& letter_pattern() {
    // \p{L} matches one letter in any script, so a text such as "12.50" or "---" has no match and
    // never reaches a model.
    static const Regex pattern(R"(\p{L})");
    return pattern;
}

// Splits at line breaks, trims each line and drops empty ones: "  alpha \n\n beta" gives two
// keywords.
std::vector<std::string> keywords_of(std::string_view keyword_lines) {
    std::vector<std::string> keywords;
    for (const std::string& line : split_lines(keyword_lines)) {
        const std::string_view keyword = strip_whitespace(line);
        if (!keyword.empty()) keywords.emplace_back(keyword);
    }
    return keywords;
}

std::unique_ptr<TranslationBackend> load_backend(const BackendFactory& factory, const BackendSpec& spec) {
    // The factory may return null for a spec it cannot serve; that becomes an exception naming the
    // model path, so the engine never holds a null back end.
    std::unique_ptr<TranslationBackend> backend = factory(spec);
    if (!backend)
        throw std::runtime_error("No translation back end was made for the model " + spec.model_path);
    return backend;
}

BackendSpec pivot_spec(const TranslationRequest& request) {
    // An empty pivot family falls back to "marian"; threads and speed profile are those of the
    // main model.
    return {request.pivot_model_path,
            request.pivot_model_family.empty() ? "marian" : request.pivot_model_family, request.threads,
            request.speed_profile};
}

}  // namespace

// A single space is no separator, so "a b  c" splits into "a b", the two-space run and "c".
const Regex TranslationEngine::STRUCTURE_SPLIT_RE(R"((\r?\n|\t+| {2,}|\|))");

namespace detail {

std::string segment_marker(std::size_t number) {
    // segment_marker(3) gives "{{VQSEG3}}"; the closing braces keep marker 1 from being found
    // inside marker 10.
    return std::string(SEGMENT_MARKER_PREFIX) + std::to_string(number) + "}}";
}

std::string cache_key(std::string_view target_language, std::string_view text) {
    // The NUL keeps code and text apart, so target "en" with text "gX" and target "eng" with text
    // "X" get different keys.
    std::string key(target_language);
    key.push_back('\0');
    key.append(text);
    return key;
}

std::optional<std::vector<std::string>> cut_at_segment_markers(std::string_view translated,
                                                               std::size_t count) {
    // Each piece runs from the end of marker n to the next marker n+1 after it, or to the text's
    // end for the last one. With count 2, "{{VQSEG0}}\nHallo\n{{VQSEG1}}\nWelt" gives "Hallo" and
    // "Welt". Only the first occurrence of each marker is used.
    std::vector<std::string> pieces;
    pieces.reserve(count);
    for (std::size_t number = 0; number < count; ++number) {
        const std::string marker = segment_marker(number);
        const std::size_t found = translated.find(marker);
        if (found == std::string_view::npos) return std::nullopt;
        const std::size_t start = found + marker.size();
        std::size_t end = translated.size();
        if (number + 1 < count) {
            // If marker n+1 is absent, end stays at the text's size and the next loop turn returns
            // nullopt on that marker.
            end = std::min(end, translated.find(segment_marker(number + 1), start));
        }
        const std::string_view piece = translated.substr(start, end - start);
        // Markers out of order or repeated leave a marker inside some piece; such a cut would
        // put marker text into the result, so it counts as a lost marker.
        if (piece.find(SEGMENT_MARKER_PREFIX) != std::string_view::npos) return std::nullopt;
        // The trim removes the line breaks segment_payload put around each marker and any bars the
        // model added beside them.
        pieces.emplace_back(strip_ascii(piece, " \n\t|"));
    }
    return pieces;
}

}  // namespace detail

// Member order matters: glossary_ and patterns_ read request_, which is initialised from the moved
// request before them.
TranslationEngine::TranslationEngine(TranslationRequest request, BackendFactory factory)
    : request_(std::move(request)),
      glossary_(request_.glossary_entries.value_or(Json::object())),
      patterns_(build_patterns(request_.protection_patterns, keywords_of(request_.keyword_lines),
                               request_.include_default_protection)) {
    backend_ = load_backend(
        factory, {request_.model_path, request_.model_family, request_.threads, request_.speed_profile});
    // The pivot back end is loaded only for a non-blank pivot model path; run_models also needs a
    // pivot language to call it.
    if (!strip_whitespace(request_.pivot_model_path).empty()) {
        pivot_backend_ = load_backend(factory, pivot_spec(request_));
    }
    // The main back end sets the batch size, and set_batch_size turns a reported 0 into 1.
    set_batch_size(backend_->batch_size());
}

bool TranslationEngine::same_language() const noexcept {
    return request_.source_language == request_.target_language;
}

bool TranslationEngine::should_skip_translation(std::string_view text) const {
    const std::string_view stripped = strip_whitespace(text);
    if (stripped.empty()) return true;
    if (page_counter_pattern().matches_whole(stripped)) return true;
    return !letter_pattern().contains(stripped);
}

std::string TranslationEngine::run_models(const std::string& masked) {
    // With a pivot language but no pivot back end, the main model is asked for the pivot language
    // and its output is returned as it is.
    const bool pivot = !request_.pivot_language.empty();
    std::string output = backend_->translate_text(masked, request_.source_language,
                                                  pivot ? request_.pivot_language : request_.target_language);
    if (pivot_backend_ && pivot) {
        output = pivot_backend_->translate_text(output, request_.pivot_language, request_.target_language);
    }
    return output;
}

std::vector<std::string> TranslationEngine::run_models(const std::vector<std::string>& masked) {
    const bool pivot = !request_.pivot_language.empty();
    std::vector<std::string> outputs = backend_->translate_batch(
        masked, request_.source_language, pivot ? request_.pivot_language : request_.target_language);
    // The pivot model runs only on a full-length first result; a short one reaches the size check
    // below.
    if (pivot_backend_ && pivot && outputs.size() == masked.size()) {
        outputs = pivot_backend_->translate_batch(outputs, request_.pivot_language, request_.target_language);
    }
    // Callers pair outputs with inputs by index, so a count mismatch has to stop here.
    if (outputs.size() != masked.size())
        throw std::runtime_error("The translation back end returned a wrong number of texts.");
    return outputs;
}

bool TranslationEngine::needs_model(std::string_view text, const std::string& key) const {
    // The same filters as translate_text plus the cache check, so announce_text queues only texts
    // that would reach a model.
    return !is_blank(text) && !same_language() && !should_skip_translation(text) && !cache_.contains(key);
}

std::string TranslationEngine::finish(std::string key, const ProtectedText& masked, const std::string& output) {
    // Tokens are restored before the glossary runs, so the glossary sees the real strings and no
    // token text. The cache stores the glossed result, so a hit skips both steps.
    const std::string restored = restore_text(output, masked.replacements);
    std::string result = glossary_.apply_post(restored, request_.target_language);
    cache_.emplace(std::move(key), result);
    return result;
}

std::string TranslationEngine::translate_text(std::string_view text) {
    // The filters run before the cache lookup, so skipped texts never enter the cache.
    if (is_blank(text) || same_language() || should_skip_translation(text)) return std::string(text);
    std::string key = detail::cache_key(request_.target_language, text);
    if (const auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
    // An announced key triggers its batch. If that batch failed, the key is neither announced nor
    // cached, and the text falls through to a single call whose error reaches the caller.
    if (announced_keys_.contains(key)) {
        translate_announced_batch(text);
        if (const auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
    }
    const ProtectedText masked = protect_text(text, patterns_);
    return finish(std::move(key), masked, run_models(masked.text));
}

void TranslationEngine::announce_text(std::string_view text) {
    std::string key = detail::cache_key(request_.target_language, text);
    // needs_model drops cached texts and the set insert drops repeats, so announcing "OK" twice
    // queues it once.
    if (!needs_model(text, key) || !announced_keys_.insert(std::move(key)).second) return;
    announced_.emplace_back(text);
}

void TranslationEngine::announce_texts(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) announce_text(text);
}

void TranslationEngine::announce_structured_texts(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (is_blank(text) || same_language()) continue;
        // Pieces are cut exactly as translate_structured_text will pass them to translate_text, so
        // their cache keys match.
        for (const RegexPiece& piece : STRUCTURE_SPLIT_RE.split_keeping_separators(text)) {
            if (!piece.is_separator && !piece.text.empty()) announce_text(piece.text);
        }
    }
}

void TranslationEngine::translate_announced_batch(std::string_view first) {
    std::vector<std::string> texts{std::string(first)};
    std::vector<std::string> keys{detail::cache_key(request_.target_language, first)};
    // The first text may sit anywhere in announced_. Erasing its key here makes its own queue
    // entry hit the erase check below and be dropped later.
    announced_keys_.erase(keys.front());
    // Stops at batch_size_ texts or an empty queue; with a batch size of 1 only the first text
    // goes.
    while (texts.size() < batch_size_ && !announced_.empty()) {
        std::string text = std::move(announced_.front());
        announced_.pop_front();
        std::string key = detail::cache_key(request_.target_language, text);
        // A text asked for ahead of its turn has been translated already.
        if (announced_keys_.erase(key) == 0) continue;
        texts.push_back(std::move(text));
        keys.push_back(std::move(key));
    }

    // Each text's masked form is kept because finish needs its replacements to restore that
    // output.
    std::vector<ProtectedText> masked;
    std::vector<std::string> model_inputs;
    masked.reserve(texts.size());
    for (const std::string& text : texts) {
        masked.push_back(protect_text(text, patterns_));
        model_inputs.push_back(masked.back().text);
    }
    std::vector<std::string> outputs;
    try {
        outputs = run_models(model_inputs);
    } catch (const std::exception&) {
        // The texts of a failed batch are no longer announced, so each goes to the model alone
        // when it is asked for: a failure then stops the job at the unit that causes it, as it
        // would without a look-ahead.
        return;
    }
    // keys, masked and outputs share indexes because run_models keeps input order and count.
    for (std::size_t i = 0; i < texts.size(); ++i) finish(std::move(keys[i]), masked[i], outputs[i]);
}

std::string TranslationEngine::translate_structured_text(std::string_view text) {
    if (is_blank(text) || same_language()) return std::string(text);
    std::string out;
    for (const RegexPiece& piece : STRUCTURE_SPLIT_RE.split_keeping_separators(text)) {
        // The model trims its answer, so with_edges_of puts back the white space at each piece's
        // ends.
        if (piece.text.empty()) continue;
        // The model trims its answer; the single spaces beside a bar belong to the text around it.
        out += piece.is_separator ? std::string(piece.text)
                                  : with_edges_of(piece.text, translate_text(piece.text));
    }
    return out;
}

bool TranslationEngine::is_active_segment(std::string_view segment) const {
    // Blank and skipped segments are copied through untouched and are never counted as active.
    return !is_blank(segment) && !should_skip_translation(segment);
}

std::vector<std::string> TranslationEngine::translate_segments_one_by_one(
    const std::vector<std::string>& segments) {
    std::vector<std::string> out;
    out.reserve(segments.size());
    for (const std::string& segment : segments) {
        out.push_back(is_active_segment(segment) ? translate_structured_text(segment) : segment);
    }
    return out;
}

std::vector<std::size_t> TranslationEngine::active_segments(const std::vector<std::string>& segments) const {
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (is_active_segment(segments[i])) active.push_back(i);
    }
    return active;
}

namespace {

// The active segments of one line, each behind its marker, as one text.
std::string segment_payload(const std::vector<std::string>& segments,
                            const std::vector<std::size_t>& active) {
    std::string payload;
    // Markers count active segments only: {"Name", "12", "Total"} gives
    // "{{VQSEG0}}\nName\n{{VQSEG1}}\nTotal", and active maps 0 and 1 back to positions 0 and 2.
    for (std::size_t number = 0; number < active.size(); ++number) {
        if (number > 0) payload += '\n';
        payload += detail::segment_marker(number);
        payload += '\n';
        payload += strip_whitespace(segments[active[number]]);
    }
    return payload;
}

// The piece with the bars (and the blanks beside them) that open or close the segment: the cut
// trims bars off every piece, as the model may put them around its markers, and would take the
// segment's own separators with them.
std::string with_bar_edges_of(std::string_view segment, const std::string& piece) {
    constexpr std::string_view EDGE = " \t\n|";
    const std::string_view text = strip_whitespace(segment);
    // For " | Total " the stripped text is "| Total": lead_end is 2 and trail_start is 7, so lead
    // is "| ", trail is empty, and only the lead bar is kept.
    const std::size_t lead_end = std::min(text.find_first_not_of(EDGE), text.size());
    // On an all-edge text, find_last_not_of gives npos and npos + 1 wraps to 0; the max with
    // lead_end keeps trail from overlapping lead.
    const std::size_t trail_start = std::max(text.find_last_not_of(EDGE) + 1, lead_end);
    const std::string_view lead = text.substr(0, lead_end);
    const std::string_view trail = text.substr(trail_start);
    const auto has_bar = [](std::string_view edge) { return edge.find('|') != std::string_view::npos; };
    return std::string(has_bar(lead) ? lead : "") + piece + std::string(has_bar(trail) ? trail : "");
}

}  // namespace

void TranslationEngine::announce_segmented_lines(const std::vector<std::vector<std::string>>& lines) {
    if (same_language()) return;
    for (const std::vector<std::string>& segments : lines) {
        const std::vector<std::size_t> active = active_segments(segments);
        // Only two or more active segments make a payload. A lone one is announced as structured
        // text, the form in which translate_segments_one_by_one will send it.
        if (active.size() > 1) {
            announce_text(segment_payload(segments, active));
        } else if (active.size() == 1) {
            announce_structured_texts({segments[active.front()]});
        }
    }
}

std::vector<std::string> TranslationEngine::translate_segmented_line(
    const std::vector<std::string>& segments) {
    // The input comes back unchanged, so the result keeps the input's length.
    if (segments.empty() || same_language()) return segments;
    const std::vector<std::size_t> active = active_segments(segments);
    if (active.size() <= 1) return translate_segments_one_by_one(segments);

    const std::optional<std::vector<std::string>> pieces =
        detail::cut_at_segment_markers(translate_text(segment_payload(segments, active)), active.size());
    // A lost or bent marker is no failure: each segment then costs a model call of its own.
    if (!pieces) return translate_segments_one_by_one(segments);

    std::vector<std::string> out = segments;
    for (std::size_t number = 0; number < active.size(); ++number) {
        const std::string& segment = segments[active[number]];
        // An empty piece leaves the source segment in place, and inactive segments are never
        // touched.
        if (!(*pieces)[number].empty()) out[active[number]] = with_bar_edges_of(segment, (*pieces)[number]);
    }
    return out;
}

}  // namespace tolvane::translation
