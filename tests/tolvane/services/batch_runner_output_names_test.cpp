// Output names of a whole batch: one output per job, none replacing another, existing files kept
// unless outputs may replace them, sources never written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch_runner_fixture.h"
#include "support/fake_backend.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/services/output_names.h"

namespace fs = std::filesystem;
using tolvane::BatchSettings;
using tolvane::FileJobResult;
using tolvane::file_handlers::FileHandler;
using tolvane::services::BatchRunner;
using tolvane::services::JobDependencies;
using tolvane::testing::read_file;
using tolvane::testing::write_file;
using tolvane::translation::TranslationEngine;
using Strings = std::vector<std::string>;

namespace {

// Every test here translates from English, so both the en-de and en-fr pairs are published and
// downloaded before any batch is built.
class OutputNamesTest : public tolvane::services::testing::BatchRunnerTest {
protected:
    OutputNamesTest() {
        publish_pairs({"en-de", "en-fr"});
        (void)download_pair("en-de");
        (void)download_pair("en-fr");
    }

    std::vector<FileJobResult> run(BatchSettings settings, const Strings& files,
                                   const FileHandler* handler = nullptr) {
        // The fake factory supplies the engines. A given handler is returned for every path, so
        // one handler serves the whole batch.
        JobDependencies dependencies{fake_.factory()};
        if (handler) dependencies.handler_lookup = [handler](const std::string&) { return handler; };
        BatchRunner batch(std::move(settings), files, output_dir().string(), dependencies);
        // Validation must report no problems, so a test that reaches run() is checking naming
        // rather than setup; the progress callback is ignored.
        EXPECT_EQ(batch.validate(), Strings{});
        return batch.run([](int, int, const FileJobResult&) {});
    }

    [[nodiscard]] std::string out(const std::string& name) const { return (output_dir() / name).string(); }

    // Walks the whole tree and keeps relative names of entries that are not folders, so outputs in
    // subfolders are counted too.
    [[nodiscard]] std::set<std::string> files_in(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (!entry.is_directory()) names.insert(fs::relative(entry.path(), folder).string());
        return names;
    }

    tolvane::testing::FakeBackendFactory fake_;
};

TEST(NumberedPaths, TheNumberGoesBeforeTheSuffix) {
    // Only the last dot starts the suffix ("a.b_de.txt" gives "a.b_de (2).txt"), and a name
    // without a suffix gets the number at its end.
    const std::pair<const char*, const char*> cases[] = {
        {"/o/init_de.py", "/o/init_de (2).py"},
        {"/o/env_de", "/o/env_de (2)"},
        {"/o/env_de.local", "/o/env_de (2).local"},
        {"/o/a.b_de.txt", "/o/a.b_de (2).txt"},
        {"x_de.txt", "x_de (2).txt"},
        {"/o/Отчёт_de.docx", "/o/Отчёт_de (2).docx"},
    };
    for (const auto& [path, numbered] : cases)
        EXPECT_EQ(tolvane::services::detail::numbered_path(path, 2), numbered) << path;
}

TEST_F(OutputNamesTest, RepeatedNamesInATreeGiveOneOutputPerSource) {
    Strings files;
    std::map<std::string, std::string> content_of;
    const auto add = [&](const std::string& name, const std::string& text) {
        files.push_back(queue(name, text));
        content_of[files.back()] = text;
    };
    // All ten "__init__.py" files slug to "init", so per target one takes "init_de.py" and the
    // rest take "(2)" through "(10)", which is why "(11)" must not exist.
    for (int i = 0; i < 10; ++i)
        add("pkg" + std::to_string(i) + "/__init__.py", "# package " + std::to_string(i) + "\n");
    add("docs/README.md", "Docs\n");
    add("src/README.md", "Sources\n");
    add("Отчёт 2024.txt", "Report\n");
    add("★.txt", "Star\n");
    add("☆.txt", "Hollow\n");  // a name without letters, like the one before it
    // Sorting fixes which source claims the plain name; results follow this order, so the first
    // result belongs to docs/README.md.
    std::sort(files.begin(), files.end());

    BatchSettings settings = settings_for("en", {"de", "fr"});
    settings.output_mode = "new_folder";
    // With an identity translator each output holds its source's bytes, which lets the loop below
    // detect any output written over by a later job.
    fake_.set_translator(tolvane::testing::identity_translator());
    const auto results = run(settings, files);

    // Two targets per file give two results per file.
    ASSERT_EQ(results.size(), files.size() * 2);
    std::set<std::string> outputs;
    for (const FileJobResult& result : results) {
        ASSERT_TRUE(result.success) << result.source_path << ": " << result.message;
        EXPECT_TRUE(outputs.insert(result.output_path).second) << "written twice: " << result.output_path;
        // Each output holds its own source's text, so no later job wrote over it.
        EXPECT_EQ(read_file(result.output_path), content_of.at(result.source_path)) << result.output_path;
    }
    // Output and result counts must match; a lower count would mean a later job replaced an
    // earlier output.
    EXPECT_EQ(files_in(output_dir()).size(), results.size()) << "every output is still there";
    for (const char* name : {"init_de.py", "init_de (10).py", "init_fr (10).py", "README_de (2).md",
                             "Отчёт_2024_de.txt", "export_de.txt", "export_de (2).txt"}) {
        EXPECT_TRUE(fs::exists(out(name))) << name;
    }
    EXPECT_FALSE(fs::exists(out("init_de (11).py")));
    EXPECT_EQ(results[0].output_path, out("README_de.md")) << "the sorted queue's first file names first";
}

TEST_F(OutputNamesTest, AnExistingFileIsKeptUnlessOutputsMayReplaceIt) {
    const std::string source = queue("a.txt", "Hello\n");
    // The two user files occupy the plain name and "(2)", so without overwrite the job takes the
    // first free number, "(3)".
    write_file(out("a_de.txt"), "mine");
    write_file(out("a_de (2).txt"), "also mine");

    const auto kept = run(settings_for("en", {"de"}), {source});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].success) << kept[0].message;
    EXPECT_EQ(kept[0].output_path, out("a_de (3).txt"));
    // The default fake translator turns "Hello\n" into "HELLO\n".
    EXPECT_EQ(read_file(out("a_de (3).txt")), "HELLO\n");
    EXPECT_EQ(read_file(out("a_de.txt")), "mine");
    EXPECT_EQ(read_file(out("a_de (2).txt")), "also mine");

    BatchSettings replacing = settings_for("en", {"de"});
    // With overwrite the plain name is reused, and the numbered user file next to it is left
    // alone.
    replacing.overwrite = true;
    const auto replaced = run(replacing, {source});
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].output_path, out("a_de.txt"));
    EXPECT_EQ(read_file(out("a_de.txt")), "HELLO\n");
    EXPECT_EQ(read_file(out("a_de (2).txt")), "also mine");
}

// Even where outputs may replace files, a source of the batch, an output of the batch under
// another spelling, a link and a folder are never written over.
TEST_F(OutputNamesTest, WhatIsNeverReplaced) {
    BatchSettings replacing = settings_for("en", {"de"});
    replacing.overwrite = true;
    replacing.output_mode = "same_folder";

    // A queued file that is another source's planned output.
    const std::string a = queue("a.txt", "Hello\n");
    const std::string a_de = queue("a_de.txt", "Hallo\n");
    // In "same_folder" mode the planned output of a.txt is the queued source a_de.txt, so even
    // with overwrite it moves to "(2)". Meanwhile a_de.txt gets "a_de_de.txt" and keeps its own
    // text.
    const auto sources = run(replacing, {a, a_de});
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].output_path, (input_dir() / "a_de (2).txt").string());
    EXPECT_EQ(sources[1].output_path, (input_dir() / "a_de_de.txt").string());
    EXPECT_EQ(read_file(a_de), "Hallo\n");

    // A link and a folder where outputs would go.
    replacing.output_mode = "new_folder";
    const std::string target = (data_.path() / "elsewhere.txt").string();
    write_file(target, "not an output");
    fs::create_directories(output_dir());
    // A link at b_de.txt and a folder at b_fr.txt both push their jobs to "(2)", and the link's
    // target keeps its text.
    fs::create_symlink(target, out("b_de.txt"));
    fs::create_directories(out("b_fr.txt"));
    replacing.target_languages = {"de", "fr"};
    const auto odd = run(replacing, {queue("b.txt", "World\n")});
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].output_path, out("b_de (2).txt"));
    EXPECT_EQ(odd[1].output_path, out("b_fr (2).txt"));
    EXPECT_EQ(read_file(target), "not an output");
}

// A handler may write another suffix than the planned one; that file must be free too.
TEST_F(OutputNamesTest, TheNameThatTheHandlerWritesMustBeFreeToo) {
    // This handler writes with the source's suffix, not the planned lower-case one, and returns
    // the path it actually wrote.
    const FileHandler image = [](const std::string& source, const std::string& destination,
                                 TranslationEngine&, const BatchSettings&) {
        const std::string written =
            fs::path(destination).replace_extension(fs::path(source).extension()).string();
        write_file(written, "drawn");
        return written;
    };
    write_file(out("Photo_fr.PNG"), "the user's");
    // Photo.PNG would be written as "Photo_fr.PNG", which the user's file holds, so the two
    // upper-case sources take "(2)" and "(3)". The lower-case "photo.png" keeps its own stem and
    // gets "photo_fr.png".
    const Strings photos = {queue("a/Photo.PNG"), queue("b/Photo.PNG"), queue("c/photo.png")};
    const auto results = run(settings_for("en", {"fr"}), photos, &image);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].output_path, out("Photo_fr (2).PNG"));
    EXPECT_EQ(results[1].output_path, out("Photo_fr (3).PNG"));
    EXPECT_EQ(results[2].output_path, out("photo_fr.png"));
    EXPECT_EQ(read_file(out("Photo_fr.PNG")), "the user's");
}

}  // namespace
