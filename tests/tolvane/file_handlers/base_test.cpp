/*
 * Tests the table that maps file suffixes to handlers, how a path is turned into its lookup key,
 * how a mixed list of files and folders becomes the sorted list of files to translate, and the
 * progress and cancellation helpers the handlers share. The collection tests build real folder
 * trees, symbolic links included, under a fresh temporary folder and remove them at the end. The
 * home-folder test swaps HOME only around the one call that needs it.
 */
#include "tolvane/file_handlers/base.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/data_dir.h"
#include "tolvane/constants.h"
#include "tolvane/file_handlers/runtime.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {
namespace {

using tolvane::testing::make_temp_folder;
using tolvane::testing::write_file;

TEST(HandlerTable, KeysAreExactlyTheSupportedExtensions) {
    std::set<std::string> keys;
    for (const auto& [key, handler] : HANDLERS) {
        keys.insert(key);
        // Each entry must hold a callable handler, not just a key.
        EXPECT_TRUE(static_cast<bool>(handler)) << key;
    }
    EXPECT_EQ(keys, SUPPORTED_EXTENSIONS);
}

TEST(HandlerTable, ExtensionKeys) {
    struct Case {
        const char* path;
        const char* key;
    };
    // The key is the lower-cased suffix after the last dot of the final path component:
    // "dir.d/file" gives nothing because the dot is in a folder name, ".env.local" gives ".local",
    // and a name that only starts with a dot gives nothing unless that name is ".env".
    const Case cases[] = {
        {"Notes.TXT", ".txt"},       {"/a/b/Report.PDF", ".pdf"}, {"photo.JPEG", ".jpeg"},
        {".env", ".env"},            {"dir/.ENV", ".env"},        {"staging.env", ".env"},
        {".env.local", ".local"},    {"README", ""},              {"archive.", ""},
        {".hidden", ""},             {"a.b.json", ".json"},       {"dir.d/file", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::path_key(c.path), c.key) << c.path;
    // A path with no key, or with a key missing from the table, has no handler.
    EXPECT_EQ(get_handler("README"), nullptr);
    EXPECT_EQ(get_handler("data.xyz"), nullptr);
    EXPECT_NE(get_handler(".ENV"), nullptr);
    EXPECT_NE(get_handler("Report.PDF"), nullptr);
}

// Builds a tree with a hidden folder, an unsupported suffix, an upper-case suffix, a link to a
// folder and a link to a file.
TEST(CollectSupportedFiles, ExpandsFoldersSortsAndDeduplicates) {
    const fs::path root = make_temp_folder("tolvane-collect-");
    write_file(root / "b.txt", "x");
    write_file(root / "A.md", "x");
    write_file(root / "skip.xyz", "x");
    write_file(root / "sub" / "deep" / "c.JSON", "x");
    write_file(root / "sub" / ".env", "x");
    write_file(root / ".hidden" / "d.po", "x");
    fs::create_directories(root / "outside");
    write_file(root / "outside" / "linked.txt", "x");
    fs::create_directory_symlink(root / "outside", root / "sub" / "link-to-folder");
    fs::create_symlink(root / "outside" / "linked.txt", root / "file-link.txt");

    const std::string folder = (root / "sub").string();
    // The list repeats sub/.env both on its own and inside sub, names a missing file and an
    // unsupported one; only three files survive, each once, in sorted order.
    const auto files = collect_supported_files(
        {(root / "b.txt").string(), folder, (root / "sub" / ".env").string(), (root / "missing.txt").string(),
         (root / "skip.xyz").string()});
    const std::vector<std::string> expected = {
        (root / "b.txt").string(), (root / "sub" / ".env").string(), (root / "sub" / "deep" / "c.JSON").string()};
    EXPECT_EQ(files, expected);

    const auto everything = collect_supported_files({root.string()});
    // Byte order puts ".hidden" before "A.md" before "b.txt"; the hidden folder is entered, and
    // the file link is listed under its own path beside the file it points to.
    const std::vector<std::string> all = {
        (root / ".hidden" / "d.po").string(),      (root / "A.md").string(),
        (root / "b.txt").string(),                 (root / "file-link.txt").string(),
        (root / "outside" / "linked.txt").string(), (root / "sub" / ".env").string(),
        (root / "sub" / "deep" / "c.JSON").string()};
    EXPECT_EQ(everything, all);

    // Without recursion only the files directly in root are taken, the file link among them.
    const auto shallow = collect_supported_files({root.string()}, /*recursive=*/false);
    EXPECT_EQ(shallow, (std::vector<std::string>{(root / "A.md").string(), (root / "b.txt").string(),
                                                 (root / "file-link.txt").string()}));
    fs::remove_all(root);
}

// A second run over a folder must not take the first run's outputs for sources.
TEST(CollectSupportedFiles, SkipsTheExportFoldersOfEarlierRuns) {
    const fs::path root = make_temp_folder("tolvane-exports-");
    // Only this date-stamped folder is skipped; "tolvane_export_notes" below carries no stamp and
    // is walked like any other folder.
    const fs::path export_dir = root / "pkg" / "tolvane_export_2026-12-14_17_15_24";
    write_file(root / "pkg" / "a.py", "x = 1");
    write_file(export_dir / "a_de.py", "x = 1");
    write_file(export_dir / "deeper" / "b_de.txt", "b");
    write_file(root / "tolvane_export_notes" / "mine.txt", "the user's own folder");
    EXPECT_EQ(collect_supported_files({root.string()}),
              (std::vector<std::string>{(root / "pkg" / "a.py").string(),
                                        (root / "tolvane_export_notes" / "mine.txt").string()}));
    // Queued by itself, an export folder is what the user asked for.
    EXPECT_EQ(collect_supported_files({export_dir.string()}),
              (std::vector<std::string>{(export_dir / "a_de.py").string(),
                                        (export_dir / "deeper" / "b_de.txt").string()}));
    fs::remove_all(root);
}

TEST(CollectSupportedFiles, ExpandsTheHomeFolder) {
    const fs::path home = make_temp_folder("tolvane-home-");
    write_file(home / "docs" / "x.txt", "x");
    // HOME may be unset, so an empty value is kept in that case.
    const std::string previous = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    // The leading "~" is expanded through HOME before the folder is walked.
    const auto files = collect_supported_files({"~/docs"});
    ::setenv("HOME", previous.c_str(), 1);
    EXPECT_EQ(files, std::vector<std::string>{(home / "docs" / "x.txt").string()});
    fs::remove_all(home);
}

// Progress is clamped into [0, 1], so 1.7 arrives as 1.0 and -0.2 as 0.0, while current, total and
// detail pass through as given or as empty.
TEST(Runtime, ProgressIsClampedAndOptional) {
    BatchSettings settings;
    report_progress(settings, "Stage", 0.5);  // no callback: nothing happens
    std::vector<double> seen;
    std::vector<std::string> details;
    settings.progress_callback = [&](const std::string& stage, double progress, std::optional<int> current,
                                     std::optional<int> total, const std::string& detail) {
        EXPECT_EQ(stage, "Translating text");
        seen.push_back(progress);
        // Each call is recorded as detail, then "@current" and "/total" when present, so the
        // missing parts show as absent text.
        details.push_back(detail + (current ? "@" + std::to_string(*current) : "") +
                          (total ? "/" + std::to_string(*total) : ""));
    };
    report_progress(settings, "Translating text", 1.7, 3, 4, "Line 3/4");
    report_progress(settings, "Translating text", -0.2);
    report_progress(settings, "Translating text", 0.25, 1, 4);
    EXPECT_EQ(seen, (std::vector<double>{1.0, 0.0, 0.25}));
    EXPECT_EQ(details, (std::vector<std::string>{"Line 3/4@3/4", "", "@1/4"}));
}

// With no event there is nothing to check; once one is set the check throws, and clearing the
// event makes the check pass again.
TEST(Runtime, CancelCheck) {
    BatchSettings settings;
    EXPECT_NO_THROW(ensure_not_cancelled(settings));
    settings.cancel_event = std::make_shared<CancelEvent>();
    EXPECT_NO_THROW(ensure_not_cancelled(settings));
    settings.cancel_event->set();
    try {
        ensure_not_cancelled(settings);
        FAIL() << "expected a cancellation";
    } catch (const BatchCancelledError& error) {
        EXPECT_STREQ(error.what(), "Batch cancelled by user");
    }
    settings.cancel_event->clear();
    EXPECT_NO_THROW(ensure_not_cancelled(settings));
}

}  // namespace
}  // namespace tolvane::file_handlers
