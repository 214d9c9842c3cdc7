// The window's recognisers of the pipeline's English texts. The batch runner, the handlers and the
// model manager word their messages in fixed English; the texts known here, exactly or by a
// pattern over the whole text, are shown from the interface catalog, and every other text is shown
// as it was produced. The wording below is therefore shared with those producers: a producer that
// rewords one of these texts is shown in English until this file follows.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "tolvane/app/main_window.h"
#include "tolvane/regex.h"

namespace tolvane::app {
namespace {

struct ExactText {
    std::string_view text;
    UiText shown;
};

constexpr auto RUNNER_TEXTS = std::to_array<ExactText>({
    {"No files queued.", ui_text("message.no_files_queued")},
    {"Select at least one target language.", ui_text("message.target_language_required")},
    {"Select at least one target language different from the source language.",
     ui_text("message.target_language_must_differ")},
});

constexpr auto STAGE_TEXTS = std::to_array<ExactText>({
    {"Preparing", ui_text("progress.stage_preparing")},
    {"Done", ui_text("progress.stage_done")},
    {"Stopped", ui_text("progress.stage_stopped")},
    {"Failed", ui_text("progress.stage_failed")},
    {"Translating code/text", ui_text("progress.stage_translating_code_text")},
    {"Translating image text", ui_text("progress.stage_translating_image_text")},
    {"Translating PO", ui_text("progress.stage_translating_po")},
    {"Translating PPTX", ui_text("progress.stage_translating_pptx")},
    {"Translating HTML", ui_text("progress.stage_translating_html")},
    {"Updating HTML attributes", ui_text("progress.stage_updating_html_attributes")},
    {"Translating DOCX", ui_text("progress.stage_translating_docx")},
    {"Finalizing PDF", ui_text("progress.stage_finalizing_pdf")},
    {"Extracting PDF text", ui_text("progress.stage_extracting_pdf_text")},
    {"Translating PDF text", ui_text("progress.stage_translating_pdf_text")},
    {"Translating text", ui_text("progress.stage_translating_text")},
});

constexpr auto FIXED_DETAILS = std::to_array<ExactText>({
    {"Preparing translation job", ui_text("progress.detail_preparing_translation_job")},
    {"Writing output PDF", ui_text("progress.detail_writing_output_pdf")},
});

// One sentence of a localised OPUS summary, with the pattern groups that fill its fields
// (0: the sentence has no such field).
struct SummarySentence {
    UiText shown;
    std::size_t count_group = 0;
    std::size_t targets_group = 0;
    std::size_t reason_group = 0;
};

struct OpusSummary {
    Regex pattern;
    std::vector<SummarySentence> sentences;
};

// Tried in this order: the second pattern also matches every text of the first, which must win
// so that the sentence about the ready targets is shown too; likewise the fourth and the third,
// and the sixth and the fifth.
const std::vector<OpusSummary>& opus_summaries() {
    static const std::vector<OpusSummary> summaries = {
        {Regex("^OPUS auto models are not downloaded yet for ([0-9]+) target languages: (.+)\\. Proceeding "
               "with the ([0-9]+) ready target languages only unless you download more models first\\.$"),
         {{ui_text("message.opus_auto_models_missing"), 1, 2},
          {ui_text("message.opus_auto_proceed_ready_only"), 3, 0}}},
        {Regex("^OPUS auto models are not downloaded yet for ([0-9]+) target languages: (.+)\\.$"),
         {{ui_text("message.opus_auto_models_missing"), 1, 2}}},
        {Regex("^OPUS auto has no direct or English-pivot model for ([0-9]+) target languages: (.+)\\. Use "
               "M2M100 for broad multilingual batches\\. Proceeding with the available OPUS target languages "
               "only\\.$"),
         {{ui_text("message.opus_auto_unavailable_targets"), 1, 2},
          {ui_text("message.opus_auto_use_multilingual")},
          {ui_text("message.opus_auto_proceed_available_only")}}},
        {Regex("^OPUS auto has no direct or English-pivot model for ([0-9]+) target languages: (.+)\\. Use "
               "M2M100 for broad multilingual batches\\.$"),
         {{ui_text("message.opus_auto_unavailable_targets"), 1, 2},
          {ui_text("message.opus_auto_use_multilingual")}}},
        {Regex("^OPUS auto could not get its list of language pairs from the model hub \\((.*)\\), so it is "
               "not "
               "known which models exist for ([0-9]+) target languages: (.+)\\. The list is unknown, not "
               "empty: "
               "check the network connection and try again\\. Proceeding with the available OPUS target "
               "languages only\\.$"),
         {{ui_text("message.opus_auto_pairs_unknown"), 2, 3, 1},
          {ui_text("message.opus_auto_proceed_available_only")}}},
        {Regex("^OPUS auto could not get its list of language pairs from the model hub \\((.*)\\), so it is "
               "not "
               "known which models exist for ([0-9]+) target languages: (.+)\\. The list is unknown, not "
               "empty: "
               "check the network connection and try again\\.$"),
         {{ui_text("message.opus_auto_pairs_unknown"), 2, 3, 1}}},
    };
    return summaries;
}

// Counters are ASCII digits: the producers write them with std::to_string, and a digit of another
// script could not be read back as a number.
struct CounterDetail {
    Regex pattern;
    UiText shown;
};

const std::vector<CounterDetail>& counter_details() {
    static const std::vector<CounterDetail> details = {
        {Regex("^Line ([0-9]+)/([0-9]+)$"), ui_text("progress.detail_line")},
        {Regex("^Region ([0-9]+)/([0-9]+)$"), ui_text("progress.detail_region")},
        {Regex("^Entry ([0-9]+)/([0-9]+)$"), ui_text("progress.detail_entry")},
        {Regex("^Node ([0-9]+)/([0-9]+)$"), ui_text("progress.detail_node")},
        {Regex("^Tag ([0-9]+)/([0-9]+)$"), ui_text("progress.detail_tag")},
        {Regex("^Page ([0-9]+)/([0-9]+)$"), ui_text("progress.detail_page")},
    };
    return details;
}

template <std::size_t N>
std::optional<UiText> exact_text(const std::array<ExactText, N>& table, std::string_view text) {
    for (const auto& entry : table) {
        if (entry.text == text) return entry.shown;
    }
    return std::nullopt;
}

// The number that a run of digits stands for, written without leading zeros. Done on the text so
// that no counter, however long, can overflow.
std::string whole_number(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

}  // namespace

QString TolvaneApp::localize_runner_message(const std::string& message) const {
    if (const auto shown = exact_text(RUNNER_TEXTS, message)) return td(*shown);
    return QString::fromStdString(message);
}

QString TolvaneApp::localize_runtime_message(const std::string& message) const {
    if (exact_text(RUNNER_TEXTS, message)) return localize_runner_message(message);
    for (const auto& summary : opus_summaries()) {
        const auto match = summary.pattern.full_match(message);
        if (!match) continue;
        QStringList sentences;
        for (const auto& sentence : summary.sentences) {
            lang::TemplateValues values;
            if (sentence.count_group) values.emplace_back("count", whole_number(match->str(sentence.count_group)));
            if (sentence.targets_group) values.emplace_back("targets", match->str(sentence.targets_group));
            if (sentence.reason_group) values.emplace_back("reason", match->str(sentence.reason_group));
            sentences << format_translation(sentence.shown, values);
        }
        return sentences.join(QLatin1Char(' '));
    }
    return QString::fromStdString(message);
}

QString TolvaneApp::localize_progress_stage(const std::string& stage) const {
    if (const auto shown = exact_text(STAGE_TEXTS, stage)) return td(*shown);
    return QString::fromStdString(stage);
}

QString TolvaneApp::localize_progress_detail(const std::string& detail) const {
    if (detail.empty()) return {};
    if (const auto shown = exact_text(FIXED_DETAILS, detail)) return td(*shown);
    for (const auto& counter : counter_details()) {
        const auto match = counter.pattern.full_match(detail);
        if (!match) continue;
        return format_translation(counter.shown,
                                  {{"current", whole_number(match->str(1))}, {"total", whole_number(match->str(2))}});
    }
    return QString::fromStdString(detail);
}

}  // namespace tolvane::app
