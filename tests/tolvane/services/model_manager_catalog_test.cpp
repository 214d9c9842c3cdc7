/*
 * Tests how ModelManager builds its catalog from three sources: the built-in entries, snapshots
 * found in the model library, and custom imports recorded in the custom catalog file. The
 * LibraryTest fixture supplies a temporary data folder. library_snapshot writes hub-style
 * snapshots into its models folder, and outside() makes folders elsewhere to import from. A
 * manager caches its catalog until invalidate_catalog_cache() is called, so tests that need disk
 * re-read build a new ModelManager. The tests also cover snapshot choice by modification time,
 * usability and family detection, name normalisation, import copying and replacement, and the
 * error text of path resolution.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "support/library_fixture.h"
#include "tolvane/build_config.h"
#include "tolvane/constants.h"
#include "tolvane/services/model_manager.h"

namespace fs = std::filesystem;
using tolvane::Json;
using tolvane::services::ModelManager;
using tolvane::testing::minimal_model_files;
using tolvane::testing::read_file;
using tolvane::testing::set_modification_time;
using tolvane::testing::write_file;
using tolvane::testing::write_model_folder;

using tolvane::testing::message_of;

namespace {

// Repository id under the build's M2M100 catalog account, so expectations follow whatever account
// the build sets.
std::string m2m_repo(const char* name) {
    return std::string(tolvane::build_config::M2M100_CATALOG_ACCOUNT) + "/" + name;
}

class CatalogTest : public tolvane::testing::LibraryTest {
protected:
    // Folders outside the models directory, used as import sources that the library never scans.
    fs::path outside(const std::string& name) const { return data_.path() / "elsewhere" / name; }
};

// Making a manager creates the custom folder. catalog_names and available_models list the two
// M2M100 sizes in opposite orders.
TEST_F(CatalogTest, AnEmptyLibraryOffersTheBuiltInModels) {
    ModelManager manager;
    EXPECT_TRUE(fs::is_directory(models_dir() / "custom"));
    EXPECT_EQ(manager.catalog_names(),
              (std::vector<std::string>{"opus-auto", "m2m100-1.2b-ctranslate2", "m2m100-418m-ctranslate2"}));
    EXPECT_EQ(manager.available_models(),
              (std::vector<std::string>{"opus-auto", "m2m100-418m-ctranslate2", "m2m100-1.2b-ctranslate2"}));
    EXPECT_EQ(manager.default_model_name(), "opus-auto");
    EXPECT_EQ(manager.model_download_root(), models_dir().string());
    EXPECT_EQ(manager.catalog_model_status("m2m100-418m-ctranslate2"), "Not downloaded yet");
}

// A usable library snapshot of a repository that is not built in becomes a "downloaded-" entry.
// Its name is the lower-cased repository id with the slash turned into a dash, while the label
// keeps the original case. A snapshot without config.json and a plain file named like a repository
// folder are skipped. The built-in M2M100 repository adds no entry; it only makes that built-in
// model "Ready".
TEST_F(CatalogTest, LibraryFoldersBecomeDiscoveredEntriesExceptBuiltInRepositories) {
    library_snapshot(m2m_repo("m2m100-418M-ctranslate2"), "rev1", minimal_model_files("m2m_100"));
    const fs::path opus = library_snapshot("SomeOne/opus-mt-en-de-ctranslate2");
    auto unusable = minimal_model_files();
    unusable.erase("config.json");
    library_snapshot("someone/no-config", "rev1", unusable);
    write_file(models_dir() / "models--a-file--not-a-folder", "x");

    ModelManager manager;
    EXPECT_EQ(manager.catalog_names(),
              (std::vector<std::string>{"opus-auto", "m2m100-1.2b-ctranslate2", "m2m100-418m-ctranslate2",
                                        "downloaded-someone-opus-mt-en-de-ctranslate2"}));
    const auto entry = manager.catalog_entry("downloaded-someone-opus-mt-en-de-ctranslate2");
    EXPECT_EQ(entry.label, "Downloaded: SomeOne/opus-mt-en-de-ctranslate2");
    EXPECT_EQ(entry.family, "marian");
    EXPECT_EQ(entry.repo_id, "SomeOne/opus-mt-en-de-ctranslate2");
    EXPECT_EQ(entry.description, "Auto-downloaded model discovered in the app model folder.");
    EXPECT_EQ(entry.local_path, opus.string());
    EXPECT_TRUE(entry.custom);
    EXPECT_EQ(manager.catalog_model_status("downloaded-someone-opus-mt-en-de-ctranslate2"), "Ready");
    EXPECT_EQ(manager.catalog_model_status("m2m100-418m-ctranslate2"), "Ready");
    EXPECT_EQ(manager.catalog_model_status("m2m100-1.2b-ctranslate2"), "Not downloaded yet");
    // Discovered entries appear in catalog_names but not in available_models.
    EXPECT_EQ(manager.available_models(),
              (std::vector<std::string>{"opus-auto", "m2m100-418m-ctranslate2", "m2m100-1.2b-ctranslate2"}));
}

// Among a repository's snapshots, the usable one with the latest modification time wins. The
// newest snapshot lacks shared_vocabulary.json and so is never picked. Moving "older" from -300 s
// to -10 s makes it newer than "newer" at -100 s, so it takes over.
TEST_F(CatalogTest, TheUsableSnapshotModifiedLastWins) {
    const std::string repo = m2m_repo("m2m100-418M-ctranslate2");
    const fs::path older = library_snapshot(repo, "older");
    const fs::path newer = library_snapshot(repo, "newer");
    auto unusable = minimal_model_files();
    unusable.erase("shared_vocabulary.json");
    const fs::path newest_unusable = library_snapshot(repo, "newest-unusable", unusable);
    set_modification_time(older, std::chrono::seconds(-300));
    set_modification_time(newer, std::chrono::seconds(-100));
    set_modification_time(newest_unusable, std::chrono::seconds(0));
    EXPECT_EQ(ModelManager().model_snapshot_dir("m2m100-418m-ctranslate2"), newer.string());

    set_modification_time(older, std::chrono::seconds(-10));
    EXPECT_EQ(ModelManager().model_snapshot_dir("m2m100-418m-ctranslate2"), older.string());
    // An explicit repository id overrides the name, so even "anything" resolves to that
    // repository's snapshot.
    EXPECT_EQ(ModelManager().model_snapshot_dir("anything", repo), older.string());
    EXPECT_TRUE(ModelManager().catalog_model_exists("m2m100-418m-ctranslate2"));
}

// A usable folder needs config.json, a weights file (model.bin or model.bin.index.json) and one
// vocabulary file (shared_vocabulary.json, vocabulary.json or vocab.json). Dropping any one of the
// three kinds makes it unusable.
TEST_F(CatalogTest, VocabularyAndWeightFilesOfEachAcceptedName) {
    struct Case {
        std::vector<std::string> files;
        bool usable;
    };
    const Case cases[] = {
        {{"model.bin", "config.json", "shared_vocabulary.json"}, true},
        {{"model.bin.index.json", "config.json", "vocabulary.json"}, true},
        {{"model.bin", "config.json", "vocab.json"}, true},
        {{"model.bin", "config.json"}, false},
        {{"config.json", "vocab.json"}, false},
        {{"model.bin", "vocab.json"}, false},
    };
    // The running index gives each case its own folder, so files from one case cannot make another
    // usable.
    int index = 0;
    for (const Case& c : cases) {
        tolvane::testing::ModelFiles files;
        for (const auto& name : c.files) files[name] = "{}";
        const fs::path folder = write_model_folder(outside("case" + std::to_string(index++)), files);
        EXPECT_EQ(tolvane::services::detail::is_usable_snapshot(folder), c.usable) << folder;
    }
}

// A source.spm and target.spm pair gives "marian" even when config.json says m2m_100, and
// model_type is matched in any case. A sentencepiece.bpe.model with an empty config stays
// "marian". The folder named my-m2m-copy, whose config is not JSON, gives "m2m100". An empty
// folder falls back to "marian".
TEST_F(CatalogTest, FamilyComesFromTheFolderFiles) {
    struct Case {
        const char* folder;
        tolvane::testing::ModelFiles files;
        const char* family;
    };
    const Case cases[] = {
        {"plain", {{"config.json", R"({"model_type": "marian"})"}}, "marian"},
        {"typed", {{"config.json", R"({"model_type": "M2M_100"})"}}, "m2m100"},
        {"spm-pair",
         {{"config.json", R"({"model_type": "m2m_100"})"}, {"source.spm", ""}, {"target.spm", ""}},
         "marian"},
        {"my-m2m-copy", {{"config.json", "not json"}, {"sentencepiece.bpe.model", ""}}, "m2m100"},
        {"no-hint", {{"config.json", "{}"}, {"sentencepiece.bpe.model", ""}}, "marian"},
        {"empty", {}, "marian"},
    };
    for (const Case& c : cases) {
        const fs::path folder = write_model_folder(outside(c.folder), c.files);
        EXPECT_EQ(tolvane::services::detail::infer_model_family(folder), c.family) << c.folder;
    }
}

// Names are trimmed of surrounding whitespace and then matched exactly, custom imports included.
// An empty, unknown or differently cased name becomes "opus-auto", and catalog_entry of an unknown
// name returns the OPUS auto entry.
TEST_F(CatalogTest, NamesAreNormalisedAgainstTheMergedCatalog) {
    ModelManager manager;
    const std::string imported =
        manager.add_custom_model(write_model_folder(outside("x"), minimal_model_files()).string());
    const std::pair<const char*, const char*> cases[] = {
        {"  custom-x  ", "custom-x"},
        {" m2m100-418m-ctranslate2\t", "m2m100-418m-ctranslate2"},
        {"", "opus-auto"},
        {"not-in-catalog", "opus-auto"},
        {"M2M100-418M-CTRANSLATE2", "opus-auto"},
    };
    EXPECT_EQ(imported, "custom-x");
    for (const auto& [name, normalised] : cases)
        EXPECT_EQ(manager.normalize_model_name(name), normalised) << name;
    EXPECT_EQ(manager.catalog_entry("not-in-catalog").label, "OPUS-MT Auto");
}

// The entry name is "custom-" plus the folder name, lower-cased, with "_" and spaces turned into
// "-": "My_Model X" gives "custom-my-model-x". The folder is copied under the custom folder with
// its original name, and the default label is "Custom: " plus that name.
TEST_F(CatalogTest, ImportsNameCopyAndReplaceByFolderName) {
    ModelManager manager;
    const fs::path first = write_model_folder(outside("a/My_Model X"), minimal_model_files());
    EXPECT_EQ(manager.add_custom_model(first.string()), "custom-my-model-x");
    const fs::path copy = models_dir() / "custom" / "My_Model X";
    auto entry = manager.catalog_entry("custom-my-model-x");
    EXPECT_EQ(entry.label, "Custom: My_Model X");
    EXPECT_EQ(entry.family, "marian");
    EXPECT_EQ(entry.repo_id, "");
    EXPECT_EQ(entry.description, "Imported local CTranslate2 model.");
    EXPECT_EQ(entry.local_path, copy.string());
    EXPECT_EQ(read_file(copy / "model.bin"), minimal_model_files().at("model.bin"));

    // The catalog file stores each entry's fields in this fixed key order.
    const Json file = tolvane::load_json(custom_catalog_path(), nullptr);
    ASSERT_TRUE(file.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : file["models"]["custom-my-model-x"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"label", "family", "repo_id", "description", "local_path",
                                              "custom"}));

    // Another folder of the same name replaces both the copy and the entry.
    auto second_files = minimal_model_files("m2m_100");
    // Without the spm pair, the m2m_100 config decides the family, which shows that the
    // replacement entry was re-read.
    second_files.erase("source.spm");
    second_files.erase("target.spm");
    write_model_folder(outside("b/My_Model X"), second_files);
    EXPECT_EQ(manager.add_custom_model(outside("b/My_Model X").string(), "Second"), "custom-my-model-x");
    // The earlier copy is replaced as a whole: its source.spm is gone, not merged with the new
    // files.
    EXPECT_FALSE(fs::exists(copy / "source.spm"));
    EXPECT_EQ(manager.catalog_entry("custom-my-model-x").family, "m2m100");
    EXPECT_EQ(manager.catalog_entry("custom-my-model-x").label, "Second");

    // A different folder name giving the same entry name replaces the entry; the old copy stays.
    write_model_folder(outside("c/my model_x"), minimal_model_files());
    // "my model_x" maps to the same entry name but copies into its own folder. The entry now
    // points there, while the "My_Model X" copy is left in place.
    EXPECT_EQ(manager.add_custom_model(outside("c/my model_x").string()), "custom-my-model-x");
    EXPECT_EQ(manager.catalog_entry("custom-my-model-x").local_path,
              (models_dir() / "custom" / "my model_x").string());
    EXPECT_TRUE(fs::exists(copy / "model.bin"));
    EXPECT_EQ(manager.available_models().back(), "custom-my-model-x");
    // A new manager reads the replaced label back from the catalog file.
    EXPECT_EQ(ModelManager().catalog_entry("custom-my-model-x").label, "Custom: my model_x");
}

// Custom entries follow import order, not alphabetical order. A new manager rebuilds that order
// from the file.
TEST_F(CatalogTest, ImportsKeepTheOrderOfTheCustomCatalogInTheModelList) {
    ModelManager manager;
    for (const char* name : {"zeta", "alpha", "mid"}) {
        manager.add_custom_model(write_model_folder(outside(name), minimal_model_files()).string());
    }
    EXPECT_EQ(ModelManager().available_models(),
              (std::vector<std::string>{"opus-auto", "m2m100-418m-ctranslate2", "m2m100-1.2b-ctranslate2",
                                        "custom-zeta", "custom-alpha", "custom-mid"}));
}

// A hub-style "models--owner--name" folder resolves to its newest snapshot by modification time.
// The entry is named after that snapshot folder, "rev-new".
TEST_F(CatalogTest, ImportingAHubRepositoryFolderCopiesItsNewestSnapshot) {
    const fs::path repo = outside("models--someone--thing");
    const fs::path old_revision = write_model_folder(repo / "snapshots" / "rev-old", minimal_model_files());
    const fs::path new_revision = write_model_folder(repo / "snapshots" / "rev-new", minimal_model_files());
    set_modification_time(old_revision, std::chrono::seconds(-100));
    set_modification_time(new_revision, std::chrono::seconds(-10));
    ModelManager manager;
    EXPECT_EQ(manager.validate_model_folder(repo.string()).path, new_revision.string());
    EXPECT_EQ(manager.add_custom_model(repo.string()), "custom-rev-new");
    EXPECT_TRUE(fs::exists(models_dir() / "custom" / "rev-new" / "model.bin"));

    // When the library holds that repository, its own newest snapshot is the one taken.
    const fs::path in_library = library_snapshot("someone/thing", "library-rev");
    // Once the library holds "someone/thing", the repository named by that folder, the library's
    // own snapshot is chosen instead of the outside one.
    EXPECT_EQ(manager.validate_model_folder(repo.string()).path, in_library.string());
}

// Importing the folder that is already the library copy keeps its files and only re-registers the
// entry with the new label and the same path.
TEST_F(CatalogTest, ImportingTheLibrarysOwnCopyRegistersItAgain) {
    ModelManager manager;
    manager.add_custom_model(write_model_folder(outside("Mine"), minimal_model_files()).string(), "First");
    const fs::path copy = models_dir() / "custom" / "Mine";
    EXPECT_EQ(manager.add_custom_model(copy.string(), "Again"), "custom-mine");
    EXPECT_TRUE(fs::exists(copy / "model.bin"));
    EXPECT_EQ(manager.catalog_entry("custom-mine").label, "Again");
    EXPECT_EQ(manager.catalog_entry("custom-mine").local_path, copy.string());
}

// Without copying, the entry's path is the folder behind the symlink, not the link, and nothing
// appears under the custom folder.
TEST_F(CatalogTest, ImportingWithoutCopyPointsAtTheResolvedFolder) {
    const fs::path folder = write_model_folder(outside("linked-model"), minimal_model_files());
    const fs::path link = data_.path() / "link-to-model";
    fs::create_directory_symlink(folder, link);
    ModelManager manager;
    EXPECT_EQ(manager.add_custom_model(link.string(), std::nullopt, false), "custom-linked-model");
    EXPECT_EQ(manager.catalog_entry("custom-linked-model").local_path, folder.string());
    EXPECT_FALSE(fs::exists(models_dir() / "custom" / "linked-model"));
}

// Every message names the resolved path, with "sub/.." collapsed. Validation and import fail with
// the same text, and a failed import never creates the custom catalog file.
TEST_F(CatalogTest, FolderChecksFailWithTheResolvedPath) {
    write_file(outside("a-file"), "x");
    auto unusable = minimal_model_files();
    unusable.erase("model.bin");
    write_model_folder(outside("no-weights"), unusable);
    const std::pair<fs::path, std::string> cases[] = {
        {outside("missing"), "Model path not found: " + outside("missing").string()},
        {outside("a-file"), "Model path is not a folder: " + outside("a-file").string()},
        {outside("sub/../no-weights"), "Folder does not look like a usable CTranslate2 translation model: " +
                                           outside("no-weights").string()},
    };
    ModelManager manager;
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(message_of([&] { manager.validate_model_folder(path.string()); }), message);
        EXPECT_EQ(message_of([&] { manager.add_custom_model(path.string()); }), message);
    }
    EXPECT_FALSE(fs::exists(custom_catalog_path()));
}

// Each malformed file makes the catalog fall back to only the three built-in entries. This covers
// a top-level array, a "models" value that is not an object, truncated JSON, bytes before the
// opening brace, and a bare string.
TEST_F(CatalogTest, CustomCatalogFilesOfTheWrongShapeCountAsEmpty) {
    const char* contents[] = {
        R"([{"models": {}}])",
        R"({"models": ["custom-x"]})",
        R"({"models": {"custom-x": {"label": "X")",
        "\xEF\xBB\xBF{\"models\": {\"custom-x\": {\"label\": \"X\"}}}",
        R"("just text")",
    };
    for (const char* content : contents) {
        write_file(custom_catalog_path(), content);
        EXPECT_EQ(ModelManager().catalog_names().size(), 3u) << content;
    }
    // Entries that are not objects are passed over; the others still count.
    write_file(
        custom_catalog_path(),
        R"({"models": {"custom-bad": 5, "custom-ok": {"label": "OK", "family": 7, "local_path": "/x"}}})");
    ModelManager manager;
    EXPECT_EQ(manager.catalog_names().back(), "custom-ok");
    EXPECT_EQ(manager.catalog_entry("custom-ok").family, "");
    EXPECT_EQ(manager.normalize_model_name("custom-bad"), "opus-auto");
}

// The dangling symlink makes the second copy fail and throw. The first import's copy is the only
// thing left in the custom folder, and its entry and label are unchanged on disk.
TEST_F(CatalogTest, AFailedImportCopyKeepsTheEarlierImport) {
    ModelManager manager;
    manager.add_custom_model(write_model_folder(outside("a/Model"), minimal_model_files()).string());
    const fs::path second = write_model_folder(outside("b/Model"), minimal_model_files());
    fs::create_symlink(outside("b/nowhere"), second / "dangling.bin");  // copying it fails
    EXPECT_THROW(manager.add_custom_model(second.string(), "Second"), std::exception);
    EXPECT_TRUE(fs::exists(models_dir() / "custom" / "Model" / "model.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(models_dir() / "custom"), fs::directory_iterator()), 1);
    EXPECT_EQ(ModelManager().catalog_entry("custom-model").label, "Custom: Model");
}

// resolve_model_path takes a source, a catalog name and a manual path, with an optional repository
// override. A custom entry resolves to its recorded folder and a built-in one to its library
// snapshot. A manual path has "~" expanded from HOME.
TEST_F(CatalogTest, ModelPathsAndTheirFailures) {
    ModelManager manager;
    const fs::path folder = write_model_folder(outside("Gone"), minimal_model_files());
    manager.add_custom_model(folder.string(), std::nullopt, false);
    const fs::path snapshot = library_snapshot(m2m_repo("m2m100-1.2B-ctranslate2"));
    write_file(outside("plain-file"), "x");
    // HOME points inside the temporary folder, so "~/models/manual" resolves there.
    tolvane::testing::ScopedEnvironmentVariable home("HOME", outside("home").string());
    fs::create_directories(outside("home/models/manual"));

    EXPECT_EQ(manager.resolve_model_path("catalog", "custom-gone", ""), folder.string());
    EXPECT_EQ(manager.resolve_model_path("catalog", "m2m100-1.2b-ctranslate2", ""), snapshot.string());
    EXPECT_EQ(manager.resolve_model_path("manual", "", "~/models/manual"),
              outside("home/models/manual").string());
    fs::remove_all(folder);
    // Each failure throws with the path or repository it could not use. The repository override is
    // trimmed before use, as " owner/other " shows.
    const std::pair<std::function<void()>, std::string> failures[] = {
        {[&] { manager.resolve_model_path("catalog", "custom-gone", ""); },
         "Model path not found: " + folder.string()},
        {[&] { manager.resolve_model_path("catalog", "m2m100-418m-ctranslate2", ""); },
         "Model not downloaded locally: " + m2m_repo("m2m100-418M-ctranslate2")},
        {[&] { manager.resolve_model_path("catalog", "m2m100-418m-ctranslate2", "", " owner/other "); },
         "Model not downloaded locally: owner/other"},
        {[&] { manager.resolve_model_path("manual", "", "~/missing"); },
         "Manual model path not found: " + outside("home/missing").string()},
        {[&] { manager.resolve_model_path("manual", "", outside("plain-file").string()); },
         "Manual model path is not a folder: " + outside("plain-file").string()},
        {[&] { manager.resolve_model_path("catalog", "unknown-model", ""); },
         "No repository configured for catalog model: unknown-model"},
    };
    for (const auto& [action, message] : failures) EXPECT_EQ(message_of(action), message);
}

// A custom import has no repository unless one is given, and a given one is trimmed. Library
// folders are named "models--owner--name".
TEST_F(CatalogTest, RepositoriesFamiliesAndStatuses) {
    ModelManager manager;
    manager.add_custom_model(write_model_folder(outside("local"), minimal_model_files()).string());
    EXPECT_EQ(manager.resolve_catalog_repo_id("custom-local"), "");
    EXPECT_EQ(manager.resolve_catalog_repo_id("custom-local", "  given/repo "), "given/repo");
    EXPECT_EQ(manager.resolve_catalog_repo_id("m2m100-418m-ctranslate2"),
              m2m_repo("m2m100-418M-ctranslate2"));
    EXPECT_EQ(manager.model_repo_dir("m2m100-418m-ctranslate2"),
              (models_dir() / ("models--" + std::string(tolvane::build_config::M2M100_CATALOG_ACCOUNT) +
                               "--m2m100-418M-ctranslate2"))
                  .string());
    EXPECT_EQ(manager.model_repo_dir_from_repo_id("a/b"), (models_dir() / "models--a--b").string());

    // For a manual model, the family hint is used, and "m2m100" applies when the hint is empty.
    // For a catalog model, the entry's own family wins over the hint.
    EXPECT_EQ(manager.resolve_model_family("manual", "", ""), "m2m100");
    EXPECT_EQ(manager.resolve_model_family("manual", "", "marian"), "marian");
    EXPECT_EQ(manager.resolve_model_family("catalog", "m2m100-418m-ctranslate2", "marian"), "m2m100");
    EXPECT_EQ(manager.resolve_model_family("catalog", "custom-local", "m2m100"), "marian");

    // A name with no repository reports "Missing repo". Only entries with a repository have
    // downloadable candidates.
    EXPECT_EQ(manager.catalog_model_status("custom-local"), "Ready");
    EXPECT_EQ(manager.catalog_model_status("unknown-model"), "Missing repo");
    EXPECT_TRUE(manager.has_downloadable_candidates("m2m100-418m-ctranslate2"));
    EXPECT_FALSE(manager.has_downloadable_candidates("custom-local"));
}

// A snapshot written after the first call stays unseen until the cache is invalidated, which
// raises the count from 3 to 4.
TEST_F(CatalogTest, CachesHoldUntilInvalidated) {
    ModelManager manager;
    EXPECT_EQ(manager.catalog_names().size(), 3u);
    library_snapshot("someone/opus-mt-en-fr-ctranslate2");
    EXPECT_EQ(manager.catalog_names().size(), 3u);
    manager.invalidate_catalog_cache();
    EXPECT_EQ(manager.catalog_names().size(), 4u);
}

// The model-related batch fields carry over: output_path becomes last_output_path, and ui_language
// comes out as "en".
TEST_F(CatalogTest, BatchSettingsMakeAManagerWithTheBatchsModelFields) {
    tolvane::BatchSettings batch;
    batch.model_name = "m2m100-418m-ctranslate2";
    batch.threads = 3;
    batch.speed_profile = "fast";
    batch.output_path = "/out";
    batch.source_language = "de";
    const ModelManager manager = ModelManager::from_batch_settings(batch);
    EXPECT_EQ(manager.settings().ui_language, "en");
    EXPECT_EQ(manager.settings().model_name, "m2m100-418m-ctranslate2");
    EXPECT_EQ(manager.settings().threads, 3);
    EXPECT_EQ(manager.settings().speed_profile, "fast");
    EXPECT_EQ(manager.settings().last_output_path, "/out");
}

}  // namespace
