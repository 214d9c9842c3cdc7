#pragma once
// The translation service of one job (one file into one target language). Handlers send it every
// translatable unit: one text, one structured text whose line breaks, tab runs, space runs and bars
// stay in place, or the segments of one visual line. For each text the engine applies its skip
// rules and cache, masks protected strings, runs the model (directly or through a pivot language
// with a second model), restores the masked strings and applies the glossary.
//
// A handler may announce the units it is about to send (a look-ahead). The engine then translates
// the announced texts it has not cached in batches, each batch when its first text is asked for,
// and serves the later texts of that batch from its cache: the handler keeps its loop, progress and
// cancel checks, and waits at most one batch between two units. Batches change no result.
//
// Ownership and threads: an engine owns its request, pattern list, glossary, cache and back ends
// for the life of its job. It is used by the one thread that runs the job and takes no locks; the
// translate operations change the cache, so they are not const.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tolvane/models.h"
#include "tolvane/regex.h"
#include "tolvane/translation/backend.h"
#include "tolvane/translation/glossary.h"
#include "tolvane/translation/protection.h"

namespace tolvane::translation {

struct TranslationRequest {
    std::string source_language;
    std::string target_language;
    // Source term to an object from target-language code (empty: every language) to replacement.
    std::optional<Json> glossary_entries;
    std::string keyword_lines;        // one keyword per line
    std::string protection_patterns;  // one regular expression per line
    // Cleared by the batch runner for the all-text strategy.
    bool include_default_protection = true;
    std::string model_name = "opus-auto";  // carried for the record; the engine does not read it
    std::string model_path;
    std::string model_family = "marian";
    // Set together with pivot_model_path for a pivot plan, both empty for a direct one.
    std::string pivot_language;
    std::string pivot_model_path;
    std::string pivot_model_family;  // empty means "marian"
    int threads = 4;
    std::string speed_profile = "balanced";
};

class TranslationEngine {
public:
    // The separators of structured text: one line break (LF, optionally after CR), a run of tabs,
    // a run of two or more spaces, or one vertical bar.
    static const Regex STRUCTURE_SPLIT_RE;

    // Builds the glossary, the keywords and the pattern list, then loads the main model and, for a
    // pivot plan, the second one through the factory. A back end's failure propagates unchanged.
    explicit TranslationEngine(TranslationRequest request,
                               BackendFactory factory = default_backend_factory());

    // The texts that the handler will pass to translate_text next, in that order. Texts that are
    // skipped, cached or already announced add nothing; an announced text never asked for costs
    // only its share of a batch.
    void announce_texts(const std::vector<std::string>& texts);
    // The same for texts that will go to translate_structured_text: their pieces are announced.
    void announce_structured_texts(const std::vector<std::string>& texts);
    // The same for the segment lists that will go to translate_segmented_line: the one text that
    // carries a line's active segments with their markers, or the lone active segment.
    void announce_segmented_lines(const std::vector<std::vector<std::string>>& lines);
    // Texts translated together in one model call (at least 1); the main back end's batch size
    // unless set.
    void set_batch_size(std::size_t size) noexcept { batch_size_ = size == 0 ? 1 : size; }
    [[nodiscard]] std::size_t batch_size() const noexcept { return batch_size_; }

    // The translation of one text; texts the skip rule covers, blank texts and every text of a job
    // whose source and target are the same come back unchanged. Back-end errors pass through.
    std::string translate_text(std::string_view text);
    // The text cut at STRUCTURE_SPLIT_RE, each piece between separators translated on its own with
    // the white space at its ends kept around its translation.
    std::string translate_structured_text(std::string_view text);
    // The segments of one visual line, translated in one model call where the segment markers
    // survive; the result has the input's length and order.
    std::vector<std::string> translate_segmented_line(const std::vector<std::string>& segments);

    // True for a text that is blank, reads "page N of M" in any case, or has no letter at all.
    [[nodiscard]] bool should_skip_translation(std::string_view text) const;

    [[nodiscard]] const TranslationRequest& request() const noexcept { return request_; }
    [[nodiscard]] const Glossary& glossary() const noexcept { return glossary_; }
    [[nodiscard]] const std::vector<Regex>& patterns() const noexcept { return patterns_; }
    // Cache key (target code, NUL, text as given) to finished translation.
    [[nodiscard]] const std::unordered_map<std::string, std::string>& cache() const noexcept {
        return cache_;
    }
    [[nodiscard]] bool has_pivot_backend() const noexcept { return pivot_backend_ != nullptr; }

private:
    [[nodiscard]] bool same_language() const noexcept;
    [[nodiscard]] bool is_active_segment(std::string_view segment) const;
    [[nodiscard]] std::vector<std::size_t> active_segments(const std::vector<std::string>& segments) const;
    // The masked text through the main model and, for a pivot plan, the second one.
    std::string run_models(const std::string& masked);
    std::vector<std::string> run_models(const std::vector<std::string>& masked);
    // The text has to be translated: true when it needs a model call (not blank, not skipped, not
    // cached, the languages differ).
    [[nodiscard]] bool needs_model(std::string_view text, const std::string& key) const;
    void announce_text(std::string_view text);
    // `first` with the announced texts after it, up to a batch, translated together into the cache.
    void translate_announced_batch(std::string_view first);
    // The model output restored and glossed, stored under the key and returned.
    std::string finish(std::string key, const ProtectedText& masked, const std::string& output);
    std::vector<std::string> translate_segments_one_by_one(const std::vector<std::string>& segments);

    TranslationRequest request_;
    Glossary glossary_;
    std::vector<Regex> patterns_;
    std::unordered_map<std::string, std::string> cache_;
    // Announced texts in order, and the cache keys of those not yet translated.
    std::deque<std::string> announced_;
    std::unordered_set<std::string> announced_keys_;
    std::size_t batch_size_ = DEFAULT_TRANSLATION_BATCH;
    std::unique_ptr<TranslationBackend> backend_;
    std::unique_ptr<TranslationBackend> pivot_backend_;
};

namespace detail {
// "{{VQSEG" + number + "}}".
std::string segment_marker(std::size_t number);
// The target code, one NUL character and the text exactly as given.
std::string cache_key(std::string_view target_language, std::string_view text);
// The pieces of a translated payload between the markers 0..count-1, trimmed of spaces, LFs, tabs
// and bars; nullopt as soon as one marker is missing, out of order or repeated.
std::optional<std::vector<std::string>> cut_at_segment_markers(std::string_view translated,
                                                               std::size_t count);
}  // namespace detail

}  // namespace tolvane::translation
