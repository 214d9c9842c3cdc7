/*
 * Runs BatchRunner over a fake translation back end, and sometimes over hand-written handlers, to
 * pin down how a batch executes. Jobs run with files as the outer loop and targets inside, each
 * job loads its own model (a pivot job loads two), and every progress event carries its job. The
 * tests also cover a cancelled job, a failed job, a handler that returns a path it never wrote and
 * a job that cannot start. Recorder turns the three callbacks of run into lists the tests can
 * inspect. ExecutionTest publishes four pairs, downloads two of them and builds runners with the
 * fake factory and an optional handler lookup.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "batch_runner_fixture.h"
#include "support/fake_backend.h"
#include "tolvane/build_config.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/services/batch_runner.h"

namespace fs = std::filesystem;
using tolvane::BatchSettings;
using tolvane::CancelEvent;
using tolvane::FileJobResult;
using tolvane::file_handlers::FileHandler;
using tolvane::services::BatchRunner;
using tolvane::services::FileProgressPayload;
using tolvane::services::HandlerLookup;
using tolvane::services::JobDependencies;
using tolvane::testing::read_file;
using tolvane::testing::write_file;
using tolvane::translation::TranslationEngine;
using Strings = std::vector<std::string>;

namespace {

// Everything a run reported, in order.
struct Recorder {
    // Each progress payload, in the order it was reported.
    std::vector<FileProgressPayload> events;
    // One tuple per finished job: the done count, the planned job count and the result.
    std::vector<std::tuple<int, int, FileJobResult>> statuses;
    // One tuple per file start: the path, a 0-based file index and the file count.
    std::vector<std::tuple<std::string, int, int>> starts;
    std::function<void(const FileProgressPayload&)> on_event;  // the test's own reaction, if any
    // Called with the done count after the status has been recorded.
    std::function<void(int)> on_job_done;

    // The returned callbacks capture this, so the Recorder must outlive the run. As a fixture
    // member, it does.
    tolvane::services::StatusCallback status() {
        return [this](int done, int planned, const FileJobResult& result) {
            statuses.emplace_back(done, planned, result);
            if (on_job_done) on_job_done(done);
        };
    }
    tolvane::services::StartCallback start() {
        return [this](const std::string& path, int index, int count) {
            starts.emplace_back(path, index, count);
        };
    }
    tolvane::services::FileProgressCallback progress() {
        // The event is recorded before on_event runs, so a reaction that sets a cancel flag finds
        // its own event already in the list.
        return [this](const FileProgressPayload& payload) {
            events.push_back(payload);
            if (on_event) on_event(payload);
        };
    }
    // job_index counts from 1, as the status done counts do.
    [[nodiscard]] std::vector<FileProgressPayload> events_of_job(int job_index) const {
        std::vector<FileProgressPayload> out;
        for (const auto& event : events) {
            if (event.job_index == job_index) out.push_back(event);
        }
        return out;
    }
    [[nodiscard]] Strings stages() const {
        Strings out;
        for (const auto& event : events) out.push_back(event.stage);
        return out;
    }
};

class ExecutionTest : public tolvane::services::testing::BatchRunnerTest {
protected:
    // Only en-de and en-fr are downloaded here. A test that needs fr-en or en-ja downloads it
    // itself.
    ExecutionTest() {
        publish_pairs({"en-de", "en-fr", "fr-en", "en-ja"});
        en_de_ = download_pair("en-de");
        en_fr_ = download_pair("en-fr");
    }

    // A validated runner over the fake back end and, unless given, the real handler table.
    BatchRunner runner(const BatchSettings& settings, const Strings& files, HandlerLookup lookup = {}) {
        // An empty lookup falls back to the real get_handler table.
        JobDependencies dependencies{fake_.factory(), lookup ? lookup : tolvane::file_handlers::get_handler};
        BatchRunner batch(settings, files, output_dir().string(), dependencies);
        // Each runner built here must validate with no errors. Runners built directly in the tests
        // below skip this step on purpose.
        EXPECT_EQ(batch.validate(), Strings{});
        return batch;
    }

    std::vector<FileJobResult> run(BatchRunner& batch, std::shared_ptr<CancelEvent> cancel = nullptr) {
        // All three recorder callbacks are passed. A null cancel flag means the run has none.
        return batch.run(recorder_.status(), recorder_.start(), recorder_.progress(), std::move(cancel));
    }

    // The same handler for every file.
    static HandlerLookup always(const FileHandler& handler) {
        // The handler is captured by reference, so it must outlive the lookup. Each test's handler
        // is a local that lasts for the whole test.
        return [&handler](const std::string&) { return &handler; };
    }

    [[nodiscard]] std::string planned(const std::string& name) const {
        return (output_dir() / name).string();
    }

    tolvane::testing::FakeBackendFactory fake_;
    Recorder recorder_;
    std::string en_de_;
    std::string en_fr_;
};

TEST_F(ExecutionTest, FilesAreTheOuterLoopAndEveryEventCarriesItsJob) {
    const Strings files = {queue("a.txt", "Hello\n"), queue("b.md", "# Title\n"),
                           queue("c.json", R"({"k": "Yes"})")};
    // Three files into de and fr give six jobs.
    BatchRunner batch = runner(settings_for("en", {"de", "fr"}), files);
    const auto results = run(batch);

    const std::vector<std::pair<std::string, std::string>> jobs = {{files[0], "de"}, {files[0], "fr"},
                                                                   {files[1], "de"}, {files[1], "fr"},
                                                                   {files[2], "de"}, {files[2], "fr"}};
    const Strings outputs = {planned("a_de.txt"), planned("a_fr.txt"),  planned("b_de.md"),
                             planned("b_fr.md"),  planned("c_de.json"), planned("c_fr.json")};
    const Strings types = {"Text", "Text", "Text", "Text", "JSON", "JSON"};
    ASSERT_EQ(results.size(), 6u);
    ASSERT_EQ(recorder_.statuses.size(), 6u);
    for (int job = 1; job <= 6; ++job) {
        const std::size_t i = static_cast<std::size_t>(job - 1);
        const FileJobResult& result = results[i];
        EXPECT_EQ(result.source_path, jobs[i].first);
        EXPECT_EQ(result.target_language, jobs[i].second);
        EXPECT_TRUE(result.success) << result.message;
        EXPECT_EQ(result.message, "OK");
        EXPECT_EQ(result.output_path, outputs[i]);
        EXPECT_TRUE(fs::is_regular_file(result.output_path));
        EXPECT_FALSE(result.processed_at.empty());
        EXPECT_GE(result.duration_seconds, 0.0);
        EXPECT_EQ(recorder_.statuses[i], std::make_tuple(job, 6, result));
        // The start callback gives a 0-based file index: jobs 1 and 2 give 0, jobs 3 and 4 give 1,
        // and jobs 5 and 6 give 2.
        EXPECT_EQ(recorder_.starts[i], std::make_tuple(jobs[i].first, job > 4 ? 2 : job > 2 ? 1 : 0, 3));

        const auto events = recorder_.events_of_job(job);
        ASSERT_EQ(events.size(), 3u) << "Preparing, one unit, Done";
        for (const FileProgressPayload& event : events) {
            EXPECT_EQ(event.file_path, jobs[i].first);
            // In events the file index counts from 1: (job + 1) / 2 maps jobs 1 and 2 to file 1
            // and jobs 5 and 6 to file 3.
            EXPECT_EQ(event.file_index, (job + 1) / 2);
            EXPECT_EQ(event.file_count, 3);
            EXPECT_EQ(event.job_count, 6);
            EXPECT_EQ(event.target_language, jobs[i].second);
            EXPECT_EQ(event.job_type, types[i]);
        }
        // Preparing always reports progress 0.02 and no unit counts.
        EXPECT_EQ(events.front(),
                  (FileProgressPayload{jobs[i].first, (job + 1) / 2, 3, job, 6, jobs[i].second, types[i],
                                       "Preparing", 0.02, std::nullopt, std::nullopt,
                                       "Preparing translation job"}));
        EXPECT_EQ(events[1].current, 1);
        EXPECT_EQ(events[1].total, 1);
        EXPECT_EQ(events.back(),
                  (FileProgressPayload{jobs[i].first, (job + 1) / 2, 3, job, 6, jobs[i].second, types[i],
                                       "Done", 1.0, std::nullopt, std::nullopt, outputs[i]}));
    }
    // The fake's default translation upper-cases the text, and the JSON handler writes its output
    // with two-space indentation.
    EXPECT_EQ(read_file(outputs[0]), "HELLO\n");
    EXPECT_EQ(read_file(outputs[5]), "{\n  \"k\": \"YES\"\n}");

    // Every job loaded its own model: the fake saw one load per job, with the job's snapshot.
    const auto loads = fake_.loads();
    ASSERT_EQ(loads.size(), 6u);
    // Jobs alternate between targets, so the loads alternate between the en-de and en-fr
    // snapshots.
    EXPECT_EQ(loads[0].model_path, en_de_);
    EXPECT_EQ(loads[1].model_path, en_fr_);
    EXPECT_EQ(loads[0].model_family, "marian");
    // Each load takes the thread count and speed profile from the batch settings.
    EXPECT_EQ(loads[0].threads, batch.settings().threads);
    EXPECT_EQ(loads[0].speed_profile, batch.settings().speed_profile);

    // After the run, the runner's own settings hold no cancel flag and no callback. Only the
    // settings each handler call receives carry them.
    EXPECT_EQ(batch.settings().cancel_event, nullptr);
    EXPECT_FALSE(batch.settings().progress_callback);
}

TEST_F(ExecutionTest, APivotJobRunsThroughBothModels) {
    const std::string fr_en = download_pair("fr-en");
    const std::string en_ja = download_pair("en-ja");
    // The tagged translator puts the target language in front of each output, so the result shows
    // both hops.
    fake_.set_translator(tolvane::testing::tagged_translator());
    BatchRunner batch = runner(settings_for("fr", {"ja"}), {queue("note.txt", "Bonjour\n")});
    const auto results = run(batch);
    ASSERT_EQ(results.size(), 1u);
    // fr to ja has no direct pair, so the job goes through English: first the fr-en model, then
    // the en-ja model.
    EXPECT_EQ(read_file(results[0].output_path), "[ja] [en] Bonjour\n");
    const auto loads = fake_.loads();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].model_path, fr_en);
    EXPECT_EQ(loads[1].model_path, en_ja);
    EXPECT_EQ(loads[1].model_family, "marian");
}

TEST_F(ExecutionTest, TheHandlerGetsTheCancelFlagAndAProgressCallbackForItsCallOnly) {
    const auto cancel = std::make_shared<CancelEvent>();
    bool attached = false;
    const FileHandler handler = [&](const std::string&, const std::string& destination, TranslationEngine&,
                                    const BatchSettings& settings) {
        // Checked during the call: the settings the handler receives carry the run's cancel flag
        // and a progress callback.
        attached = settings.cancel_event == cancel && static_cast<bool>(settings.progress_callback);
        // A progress of 1.7 is above 1, and the event recorded for it shows 1.0, so reported
        // progress is clamped.
        tolvane::file_handlers::report_progress(settings, "Working", 1.7, 2, 5, "Step 2/5");
        write_file(destination, "x");
        return destination;
    };
    BatchRunner batch = runner(settings_for("en", {"de"}), {queue("a.txt")}, always(handler));
    run(batch, cancel);
    EXPECT_TRUE(attached);
    EXPECT_EQ(recorder_.stages(), (Strings{"Preparing", "Working", "Done"}));
    EXPECT_EQ(recorder_.events[1].progress, 1.0);
    EXPECT_EQ(recorder_.events[1].current, 2);
    EXPECT_EQ(recorder_.events[1].total, 5);
    EXPECT_EQ(recorder_.events[1].detail, "Step 2/5");

    // Without a progress callback the run reports nothing and the handler's reports go nowhere.
    BatchRunner quiet = runner(settings_for("en", {"de"}), {queue("b.txt")}, always(handler));
    std::vector<FileJobResult> statuses;
    // Given only a status callback, run still calls the handler and reports the job.
    quiet.run([&](int, int, const FileJobResult& result) { statuses.push_back(result); });
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].success);
}

TEST_F(ExecutionTest, ACancelFlagSetBeforeAJobEndsTheBatchThere) {
    const Strings files = {queue("a.txt"), queue("b.txt")};
    const auto cancel = std::make_shared<CancelEvent>();

    cancel->set();
    BatchRunner before_any = runner(settings_for("en", {"de", "fr"}), files);
    // With the flag already set, nothing runs: there are no results and no callback fires at all.
    EXPECT_TRUE(run(before_any, cancel).empty());
    EXPECT_TRUE(recorder_.events.empty());
    EXPECT_TRUE(recorder_.statuses.empty());
    EXPECT_TRUE(recorder_.starts.empty());

    // Set after the last unit of the first job: that job is done, the next never starts.
    cancel->clear();
    recorder_.on_event = [&](const FileProgressPayload& event) {
        // current equals total only on a pass's last unit. The text file has one unit, so the flag
        // goes up during job 1.
        if (event.current && event.current == event.total) cancel->set();
    };
    BatchRunner after_first = runner(settings_for("en", {"de", "fr"}), files);
    const auto results = run(after_first, cancel);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].success);
    EXPECT_EQ(recorder_.stages(), (Strings{"Preparing", "Translating text", "Done"}));
}

TEST_F(ExecutionTest, ACancelInsideAJobStopsItAndKeepsWhatItWrote) {
    const Strings files = {queue("a.txt", "One\nTwo\nThree\n"), queue("b.txt", "One\nTwo\nThree\n"),
                           queue("c.txt", "One\nTwo\nThree\n")};
    const auto cancel = std::make_shared<CancelEvent>();
    recorder_.on_event = [&](const FileProgressPayload& event) {
        // Job 3 is file b into de. The flag goes up on its first line event, while the text
        // handler is still in the middle of the file.
        if (event.job_index == 3 && event.current == 1) cancel->set();
    };
    BatchRunner batch = runner(settings_for("en", {"de", "fr"}), files);
    const auto results = run(batch, cancel);
    ASSERT_EQ(results.size(), 3u);
    // The cancelled job counts as failed and still reports a status, so three jobs give three
    // statuses.
    EXPECT_FALSE(results[2].success);
    EXPECT_EQ(results[2].message, "Batch cancelled by user");
    EXPECT_EQ(results[2].output_path, "") << "the text handler writes only at its end";
    EXPECT_EQ(recorder_.events.back().stage, "Stopped");
    EXPECT_EQ(recorder_.events.back().detail, "Batch cancelled by user");
    EXPECT_EQ(recorder_.statuses.size(), 3u);

    // A handler that has written part of its output when it meets the flag.
    const FileHandler partial = [](const std::string&, const std::string& destination, TranslationEngine&,
                                   const BatchSettings& settings) {
        // The handler writes first and then sets and checks the flag, so the check throws with
        // output already on disk.
        write_file(destination, "first half");
        settings.cancel_event->set();
        tolvane::file_handlers::ensure_not_cancelled(settings);
        return destination;
    };
    cancel->clear();
    // Job 1 is cancelled from inside its handler, so this batch ends with one result.
    BatchRunner kept = runner(settings_for("en", {"de", "fr"}), files, always(partial));
    const auto kept_results = run(kept, cancel);
    ASSERT_EQ(kept_results.size(), 1u);
    // The first run's a_de.txt stays; this run's job got the next free name.
    EXPECT_EQ(kept_results[0].output_path, planned("a_de (2).txt"));
    EXPECT_EQ(kept_results[0].message,
              "Batch cancelled by user (kept partial output: " + planned("a_de (2).txt") + ")");
    EXPECT_EQ(read_file(planned("a_de (2).txt")), "first half");
    EXPECT_EQ(read_file(planned("a_de.txt")), "ONE\nTWO\nTHREE\n");
}

TEST_F(ExecutionTest, AFailedJobKeepsItsPartialOutputAndTheBatchGoesOn) {
    const FileHandler half_then_fail = [](const std::string& source, const std::string& destination,
                                          TranslationEngine&, const BatchSettings&) -> std::string {
        write_file(destination, "half");
        // Only a.txt throws, after writing. b.txt succeeds, so a failure alone does not end the
        // batch.
        if (fs::path(source).filename() == "a.txt") throw std::runtime_error("Disk full");
        return destination;
    };
    BatchRunner batch =
        runner(settings_for("en", {"de"}), {queue("a.txt"), queue("b.txt")}, always(half_then_fail));
    const auto results = run(batch);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].success);
    EXPECT_EQ(results[0].output_path, planned("a_de.txt"));
    // A failed job whose destination exists reports that destination as output_path and names it
    // in the message.
    EXPECT_EQ(results[0].message, "Disk full (kept partial output: " + planned("a_de.txt") + ")");
    EXPECT_EQ(read_file(planned("a_de.txt")), "half");
    EXPECT_TRUE(results[1].success);
    EXPECT_EQ(recorder_.events_of_job(1).back().stage, "Failed");
    // The Failed event's detail is the same text as the result message.
    EXPECT_EQ(recorder_.events_of_job(1).back().detail, results[0].message);
    EXPECT_EQ(recorder_.events_of_job(2).back().stage, "Done");
}

TEST_F(ExecutionTest, AFailureWhileTheFlagIsSetStopsTheBatch) {
    const auto cancel = std::make_shared<CancelEvent>();
    // The fake throws "Model exploded" when it is asked to translate "Hello".
    fake_.fail_on_text("Hello", "Model exploded");
    recorder_.on_event = [&](const FileProgressPayload& event) {
        // The flag goes up at the first Preparing event, before the handler runs.
        if (event.stage == "Preparing") cancel->set();
    };
    // The flag is set while the job runs, but the model fails before the handler looks at it.
    const FileHandler translate_first = [](const std::string&, const std::string&, TranslationEngine& engine,
                                           const BatchSettings&) -> std::string {
        return engine.translate_text("Hello");
    };
    BatchRunner batch = runner(settings_for("en", {"de", "fr"}), {queue("a.txt")}, always(translate_first));
    const auto results = run(batch, cancel);
    ASSERT_EQ(results.size(), 1u);
    // The model's own error becomes the message. Because the flag was set, the last event is
    // Stopped rather than Failed and the fr job never runs.
    EXPECT_EQ(results[0].message, "Model exploded");
    EXPECT_EQ(recorder_.events.back().stage, "Stopped");
}

TEST_F(ExecutionTest, AReturnedPathMustExist) {
    const FileHandler elsewhere = [](const std::string&, const std::string& destination, TranslationEngine&,
                                     const BatchSettings&) { return destination + ".missing"; };
    BatchRunner batch = runner(settings_for("en", {"de"}), {queue("a.txt")}, always(elsewhere));
    const auto results = run(batch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].success);
    // The message names the path the handler returned, and output_path stays empty.
    EXPECT_EQ(results[0].message, "Output file was not created: " + planned("a_de.txt") + ".missing");
    EXPECT_EQ(results[0].output_path, "");

    // An image keeps its suffix as written: the result names the file the handler wrote.
    const FileHandler image = [](const std::string&, const std::string& destination, TranslationEngine&,
                                 const BatchSettings&) {
        const std::string written = fs::path(destination).replace_extension(".PNG").string();
        write_file(written, "png");
        return written;
    };
    BatchRunner photos = runner(settings_for("en", {"fr"}), {queue("Photo.PNG")}, always(image));
    const auto photo = run(photos);
    ASSERT_EQ(photo.size(), 1u);
    EXPECT_TRUE(photo[0].success);
    EXPECT_EQ(photo[0].output_path, planned("Photo_fr.PNG"));
    // Text files report "Text" as job_type, but this image reports "PNG".
    EXPECT_EQ(recorder_.events.back().job_type, "PNG");
}

TEST_F(ExecutionTest, JobsFailOnTheirOwnBeforeTheHandlerRuns) {
    // A fixed model without its files: the window lets such a batch start, and every job says why.
    BatchSettings m2m = settings_for("en", {"de", "fr"}, "m2m100-418m-ctranslate2");
    // Built directly, so the runner is never validated, and that is what lets a batch with a
    // missing model start.
    BatchRunner missing_model(m2m, {queue("a.txt")}, output_dir().string(), {fake_.factory()});
    // The start callback is left empty, and the run still reports statuses and events.
    const auto results = missing_model.run(recorder_.status(), {}, recorder_.progress());
    const std::string repo =
        std::string(tolvane::build_config::M2M100_CATALOG_ACCOUNT) + "/m2m100-418M-ctranslate2";
    ASSERT_EQ(results.size(), 2u);
    for (const FileJobResult& result : results) {
        EXPECT_EQ(result.message, "Model not downloaded locally: " + repo);
        EXPECT_EQ(result.output_path, "");
    }
    EXPECT_TRUE(fake_.loads().empty());
    // Each job reaches Preparing and then fails, before any model is loaded.
    EXPECT_EQ(recorder_.stages(), (Strings{"Preparing", "Failed", "Preparing", "Failed"}));

    // A kind without a handler (a runner that was never validated).
    const std::string odd = queue("data.xyz");
    BatchRunner no_handler(settings_for("en", {"de"}), {odd}, output_dir().string(), {fake_.factory()});
    const auto unhandled = no_handler.run([](int, int, const FileJobResult&) {});
    ASSERT_EQ(unhandled.size(), 1u);
    EXPECT_EQ(unhandled[0].message, "No handler for " + odd);
    // A job without a handler creates no output file.
    EXPECT_FALSE(fs::exists(planned("data_de.xyz")));
}

TEST_F(ExecutionTest, AJobNeverWritesOverItsSource) {
    // Only a runner that was never validated keeps a blank target; in the same folder its planned
    // output is the source itself, which is never replaced, not even when outputs may replace files.
    (void)library_snapshot(
        std::string(tolvane::build_config::M2M100_CATALOG_ACCOUNT) + "/m2m100-418M-ctranslate2", "rev1",
        tolvane::testing::minimal_model_files("m2m_100"));
    // The m2m100 snapshot placed just above lets the jobs load a model with a blank target.
    const std::string source = queue("notes.txt", "Hello\n");
    for (const bool overwrite : {false, true}) {
        BatchSettings settings = settings_for("en", {""}, "m2m100-418m-ctranslate2");
        settings.output_mode = "same_folder";
        settings.overwrite = overwrite;
        BatchRunner batch(settings, {source}, output_dir().string(), {fake_.factory()});
        const auto results = batch.run([](int, int, const FileJobResult&) {});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].success) << results[0].message;
        // The planned output is the source path itself, so even when overwrite is on the job takes
        // the next free name.
        EXPECT_EQ(results[0].output_path, (input_dir() / "notes (2).txt").string()) << overwrite;
        EXPECT_EQ(read_file(source), "Hello\n");
        // The output is removed so the second pass of the loop finds the folder as the first pass
        // did.
        fs::remove(results[0].output_path);
    }
}

}  // namespace
