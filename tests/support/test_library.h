#pragma once
// A complete model library for tests and benchmarks of whole batches, without any network: OPUS
// pair repositories in the library's hub-cache layout holding hand-built word models (their
// translations are known in advance), the M2M100 catalog model as a word model, and a fresh pair
// manifest, so that direct, pivot, missing and unavailable targets can all be produced.
//
// Usage:
//     ScopedDataDir data;
//     TestLibrary library(data.path());
//     library.write_standard_library();     // en->de, de->en, en->fr on disk; en->es listed only
//     // "opus-auto" from de: en is direct, fr goes through en, es is a missing download, ja has none.
//
// Words: each model maps the words of one list (see model_folders.h); en->fr is the composition of
// en->de and de->fr, so a pivot through English gives the same words as the direct pair.
// Sentences must be lower-case words of the lists, separated by single spaces.
//
// Threads: plain functions and values; each library writes only below its own data folder.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/model_folders.h"

namespace tolvane::testing {

// German to English: the reverse of EN_DE_WORDS.
const WordPairs& DE_EN_WORDS();
// English to French through the German words: "the cat sleeps" -> "le chat dort".
const WordPairs& EN_FR_WORDS();

class TestLibrary {
public:
    // A library in <data_dir>/translate_models with its manifest in the data folder itself.
    explicit TestLibrary(std::filesystem::path data_dir);

    // The preferred account's repository of the pair, such as ".../opus-mt-en-de-ctranslate2".
    static std::string opus_repo_id(const std::string& source, const std::string& target);
    // The M2M100 catalog model's repository ("m2m100-418m-ctranslate2").
    static std::string m2m100_repo_id();

    // A word model for the pair in its repository's snapshot, listed in the manifest.
    WordModelFolder add_opus_pair(const std::string& source, const std::string& target,
                                  const WordPairs& words);
    // A pair that the manifest lists but whose files are not on disk: a missing download.
    void list_opus_pair(const std::string& source, const std::string& target);
    // The M2M100 catalog model as a word model (any of en, de, fr may be the target).
    WordModelFolder add_m2m100(const WordPairs& words);
    // Writes the manifest of every pair added or listed, stamped with the current time.
    void write_manifest() const;

    // en->de, de->en and en->fr on disk, en->es listed only, the M2M100 model with EN_DE_WORDS,
    // and the manifest.
    void write_standard_library();

    [[nodiscard]] const std::filesystem::path& models_dir() const noexcept { return models_dir_; }
    [[nodiscard]] std::filesystem::path manifest_path() const;

private:
    std::filesystem::path data_dir_;
    std::filesystem::path models_dir_;
    std::vector<std::pair<std::string, std::string>> pairs_;  // pair key, repository id
};

// Small documents of the five text kinds (suffix, bytes) whose texts are sentences of the word
// lists in "en" or "de": a text file, a Markdown file, a JSON file, a PO catalog and an HTML page.
using TestDocuments = std::vector<std::pair<std::string, std::string>>;
TestDocuments test_documents(const std::string& language);

}  // namespace tolvane::testing
