// The recognisers of the pipeline's English texts: every stage name, fixed detail and counter the
// window knows, the OPUS summaries in their order, texts left as produced, catalog templates that
// do not format, and the window's callers showing the recognised texts.

#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <string>
#include <vector>

#include "tolvane/services/batch_runner.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

using testing::WindowTest;

class LocalizationTest : public WindowTest {
protected:
    // Gives the key a catalog text that shows which key was used.
    void mark(const std::string& key, const std::string& text) { window->translations[key] = text; }
    std::string stage(const std::string& text) const { return window->localize_progress_stage(text).toStdString(); }
    std::string detail(const std::string& text) const {
        return window->localize_progress_detail(text).toStdString();
    }
    std::string runtime(const std::string& text) const {
        return window->localize_runtime_message(text).toStdString();
    }
};

TEST_F(LocalizationTest, EveryKnownStageAndFixedDetailShowsItsCatalogText) {
    struct Case {
        const char* text;
        const char* key;
    };
    const Case stages[] = {
        {"Preparing", "progress.stage_preparing"},
        {"Done", "progress.stage_done"},
        {"Stopped", "progress.stage_stopped"},
        {"Failed", "progress.stage_failed"},
        {"Translating code/text", "progress.stage_translating_code_text"},
        {"Translating image text", "progress.stage_translating_image_text"},
        {"Translating PO", "progress.stage_translating_po"},
        {"Translating PPTX", "progress.stage_translating_pptx"},
        {"Translating HTML", "progress.stage_translating_html"},
        {"Updating HTML attributes", "progress.stage_updating_html_attributes"},
        {"Translating DOCX", "progress.stage_translating_docx"},
        {"Finalizing PDF", "progress.stage_finalizing_pdf"},
        {"Extracting PDF text", "progress.stage_extracting_pdf_text"},
        {"Translating PDF text", "progress.stage_translating_pdf_text"},
        {"Translating text", "progress.stage_translating_text"},
    };
    // Each key's catalog text is its own key in angle brackets, so a failure shows which key the
    // recogniser picked instead of just that it differed.
    for (const auto& c : stages) mark(c.key, std::string("<") + c.key + ">");
    for (const auto& c : stages) EXPECT_EQ(stage(c.text), std::string("<") + c.key + ">") << c.text;

    // Fixed details are matched against their whole wording, like the stages, and they go through
    // the detail recogniser, not the stage one.
    mark("progress.detail_preparing_translation_job", "<preparing>");
    mark("progress.detail_writing_output_pdf", "<writing>");
    EXPECT_EQ(detail("Preparing translation job"), "<preparing>");
    EXPECT_EQ(detail("Writing output PDF"), "<writing>");

    // Stages without a key, and near misses, stay as produced.
    for (const char* other : {"Translating JSON", "Translating XLSX", "Translating XLSX charts", "Rendering PDF",
                              "Running", "done", " Done", "Done.", "Preparing translation job", ""}) {
        // The detail wording "Preparing translation job" is rejected here, so the stage and detail
        // tables are kept apart. Case, a leading space and a trailing period all make a text a
        // miss.
        EXPECT_EQ(stage(other), other);
    }
}

TEST_F(LocalizationTest, CounterDetailsAreReadAsWholeNumbers) {
    struct Case {
        const char* key;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"progress.detail_line", "Line 007/010", "L 7 of 10"},
        {"progress.detail_region", "Region 3/12", "R 3 of 12"},
        {"progress.detail_entry", "Entry 0/0", "E 0 of 0"},
        {"progress.detail_node", "Node 000/5", "N 0 of 5"},
        {"progress.detail_tag", "Tag 99999999999999999999999/0099999999999999999999999",
         "T 99999999999999999999999 of 99999999999999999999999"},
        {"progress.detail_page", "Page 2/5", "P 2 of 5"},
    };
    // The template's first letter comes from the expected text, so each case can share one loop.
    // Only {current} and {total} vary.
    for (const auto& c : cases) mark(c.key, std::string(1, c.shown[0]) + " {current} of {total}");
    // The Tag case has 23 digits, more than a 64-bit integer holds. It must still come back in
    // full with only its leading zeros dropped, so the count is neither converted to a fixed-width
    // integer nor clamped. "Entry 0/0" shows that zero totals are accepted.
    for (const auto& c : cases) EXPECT_EQ(detail(c.text), c.shown) << c.text;
}

// Both marked templates would visibly change any recognised text, so an unchanged result proves
// the text was rejected.
TEST_F(LocalizationTest, OtherDetailsStayAsProduced) {
    mark("progress.detail_line", "Zeile {current}/{total}");
    mark("progress.detail_page", "Seite {current}/{total}");
    // These rejections cover words before or after the counter, surrounding whitespace or a
    // newline, a colon, spaces around the slash, a sign, a decimal point, non-ASCII bytes in place
    // of digits, lowercase, and a plural word.
    for (const char* other : {"", "String 3/9", "Shared string", "Chart title", "word/document.xml",
                              "Page 2/5 kept original", "Page 2/5 kept original (no text layer)", "Line 1/2 ",
                              " Line 1/2", "Line 1/2\n", "Line: 1/2", "Line 1/2 of notes.txt", "Line 1 / 2",
                              "Line -1/2", "Line 1.5/2", "Line \xD9\xA3/\xD9\xA5", "line 1/2", "Pages 1/2"}) {
        EXPECT_EQ(detail(other), other);
    }
}

TEST_F(LocalizationTest, RunnerTextsGoByTheirExactWording) {
    struct Case {
        const char* text;
        const char* key;
    };
    const Case cases[] = {
        {"No files queued.", "message.no_files_queued"},
        {"Select at least one target language.", "message.target_language_required"},
        {"Select at least one target language different from the source language.",
         "message.target_language_must_differ"},
    };
    for (const auto& c : cases) {
        mark(c.key, std::string("<") + c.key + ">");
        // Runner texts are recognised both by the runner-specific call and by the general runtime
        // call, with the same key.
        EXPECT_EQ(window->localize_runner_message(c.text).toStdString(), std::string("<") + c.key + ">");
        EXPECT_EQ(runtime(c.text), std::string("<") + c.key + ">");
    }
    // The exact-wording rule means a missing period, lowercase or a trailing space is a miss.
    // Texts with variable parts, such as a path or a model name, pass through both calls
    // untouched.
    for (const char* other : {"No files queued", "no files queued.", "No files queued. ",
                              "Unsupported input file: /in/a.xyz", "Model not downloaded locally: opus-mt-en-de"}) {
        EXPECT_EQ(window->localize_runner_message(other).toStdString(), other);
        EXPECT_EQ(runtime(other), other);
    }
}

TEST_F(LocalizationTest, OpusSummariesSplitIntoTheirSentencesInPatternOrder) {
    // The bracketed templates expose each extracted field and the order of the sentences in the
    // output. The localised sentences are joined with a single space.
    mark("message.opus_auto_models_missing", "M[{count}|{targets}]");
    mark("message.opus_auto_proceed_ready_only", "R[{count}]");
    mark("message.opus_auto_unavailable_targets", "U[{count}|{targets}]");
    mark("message.opus_auto_use_multilingual", "X");
    mark("message.opus_auto_proceed_available_only", "A");
    mark("message.opus_auto_pairs_unknown", "P[{count}|{targets}|{reason}]");
    const std::vector<std::string> twelve = {"de", "fr", "it", "es", "nl", "sv", "da", "fi", "pl", "cs", "sk", "hu"};
    // The summary lists ten names and then "and 2 more". ASSERT stops the test here, because the
    // twelve-language case below embeds this exact list.
    const std::string tail_list = services::detail::summarize_targets(twelve);
    ASSERT_EQ(tail_list, "de, fr, it, es, nl, sv, da, fi, pl, cs, and 2 more");
    // These are the fixed sentence pieces. The follow-on sentences start with a space because the
    // producer joins sentences that way.
    const std::string missing = "OPUS auto models are not downloaded yet for ";
    const std::string ready = " Proceeding with the 1 ready target languages only unless you download more models first.";
    const std::string none = "OPUS auto has no direct or English-pivot model for ";
    const std::string use = " Use M2M100 for broad multilingual batches.";
    const std::string available = " Proceeding with the available OPUS target languages only.";
    const std::string unknown = "OPUS auto could not get its list of language pairs from the model hub (";
    const std::string unknown_end =
        "), so it is not known which models exist for 2 target languages: ja, ko. The list is unknown, not "
        "empty: check the network connection and try again.";
    struct Case {
        std::string text;
        std::string shown;
    };
    // An empty shown value means the text must come back exactly as produced.
    const Case cases[] = {
        // The first pattern wins over the second, which would take the ready sentence as targets.
        {missing + "2 target languages: de, fr." + ready, "M[2|de, fr] R[1]"},
        {missing + "2 target languages: de, fr.", "M[2|de, fr]"},
        {none + "2 target languages: ja, ko." + use + available, "U[2|ja, ko] X A"},
        {none + "2 target languages: ja, ko." + use, "U[2|ja, ko] X"},
        // The hub's own words, parentheses and all, are the reason.
        {unknown + "Could not reach the model hub (Timeout): http://hub/api" + unknown_end + available,
         "P[2|ja, ko|Could not reach the model hub (Timeout): http://hub/api] A"},
        {unknown + "500 Server Error" + unknown_end, "P[2|ja, ko|500 Server Error]"},
        {missing + "12 target languages: " + tail_list + ".", "M[12|" + tail_list + "]"},
        {missing + "007 target languages: de." +
             " Proceeding with the 010 ready target languages only unless you "
             "download more models first.",
         "M[7|de] R[10]"},
        // Extra words before, between or after the sentences: shown as produced.
        {"Warning: " + missing + "2 target languages: de, fr.", ""},
        {missing + "2 target languages: de, fr", ""},
        {missing + "2 target languages: de, fr." + ready + " ", ""},
        {none + "2 target languages: ja, ko.", ""},
        {none + "2 target languages: ja, ko." + available, ""},
        {missing + "two target languages: de.", ""},
        {missing + "2 target languages: .", ""},
    };
    // Expected values are written once. An empty "shown" stands for the input itself.
    for (const auto& c : cases) EXPECT_EQ(runtime(c.text), c.shown.empty() ? c.text : c.shown) << c.text;
}

// Nothing is marked here, so the window's own catalog is used. A recognised text that is
// re-formatted with that catalog must equal the producer's wording exactly, including the nested
// parentheses in the reason.
TEST_F(LocalizationTest, TheEnglishCatalogGivesBackTheRunnersOwnWording) {
    const std::string warning =
        "OPUS auto models are not downloaded yet for 2 target languages: de, fr. Proceeding with the 1 ready "
        "target languages only unless you download more models first.";
    EXPECT_EQ(runtime(warning), warning);
    const std::string unknown =
        "OPUS auto could not get its list of language pairs from the model hub (Could not reach the model "
        "hub "
        "(Couldn't connect to server): http://127.0.0.1:9/api/models), so it is not known which models exist "
        "for 1 target languages: de. The list is unknown, not empty: check the network connection and try "
        "again. Proceeding with the available OPUS target languages only.";
    EXPECT_EQ(runtime(unknown), unknown);
    EXPECT_EQ(detail("Line 3/10"), "Line 3/10");
}

// When a template fails, the recogniser falls back to English rebuilt from the parsed values, not
// to the original string.
TEST_F(LocalizationTest, ATemplateThatDoesNotFormatFallsBackToTheEnglishText) {
    mark("progress.detail_line", "Zeile {aktuell} von {total}");
    EXPECT_EQ(detail("Line 007/010"), "Line 7/10") << "a field the caller does not pass";
    mark("progress.detail_line", "Zeile {current");
    EXPECT_EQ(detail("Line 7/10"), "Line 7/10") << "a brace without its partner";
    mark("progress.detail_line", "Zeile {current}");
    EXPECT_EQ(detail("Line 7/10"), "Zeile 7") << "a field left out is simply not shown";
    // The fallback happens per sentence. The first template asks for an unknown field and falls
    // back to its English sentence, while the second formats normally, and the two are still
    // joined.
    mark("message.opus_auto_models_missing", "{anzahl} fehlen: {targets}");
    mark("message.opus_auto_proceed_ready_only", "Weiter mit {count}.");
    EXPECT_EQ(runtime("OPUS auto models are not downloaded yet for 2 target languages: de, fr. Proceeding with the "
                      "1 ready target languages only unless you download more models first."),
              "OPUS auto models are not downloaded yet for 2 target languages: de, fr. Weiter mit 1.");
}

// ---- the window's callers ----------------------------------------------------------------------

TEST_F(LocalizationTest, TheWindowShowsValidationErrorsAndProgressThroughTheRecognisers) {
    // The hook records each message box instead of showing it. Returning Ok lets the click handler
    // run on as if the user had dismissed the box.
    std::vector<MessageBoxRequest> boxes;
    window->dialog_hooks.message_box = [&](const MessageBoxRequest& box) {
        boxes.push_back(box);
        return QMessageBox::Ok;
    };
    mark("message.target_language_required", "Zielsprache wählen.");
    mark("progress.stage_translating_text", "Text wird übersetzt");
    mark("progress.detail_line", "Zeile {current} von {total}");

    // A file is queued with no target language, so clicking the batch button fails validation with
    // the runner's target-language message.
    const std::string file = data_dir.file("a.txt");
    std::ofstream(file) << "Hello\n";
    window->append_paths({QString::fromStdString(file)});
    window->clear_target_language_selection();
    window->batch_toggle_button->click();
    // Exactly one box is expected, and its text is the marked catalog text. That shows the
    // validation error was passed through the runner recogniser before it was shown.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].text, "Zielsprache wählen.");

    // This progress event is built by hand with every index set to 1. Only the stage and the
    // detail matter for the label checked below.
    services::FileProgressPayload event;
    event.file_path = file;
    event.file_index = event.file_count = event.job_index = event.job_count = 1;
    event.target_language = "de";
    event.job_type = "Text";
    event.stage = "Translating text";
    event.progress = 0.5;
    event.detail = "Line 03/10";
    window->on_batch_progress(event);
    // The label shows the localised stage followed by the localised detail in parentheses. The
    // leading zero of "03" is gone because the counter was parsed.
    EXPECT_EQ(window->current_stage_label->text().toStdString(), "Status: Text wird übersetzt (Zeile 3 von 10)");
}

}  // namespace
}  // namespace tolvane::app
