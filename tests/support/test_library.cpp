/*
 * Builds an on-disk model library and sample documents for tests. The German and French word lists
 * are derived once from EN_DE_WORDS, by reversing it and by composing it with DE_FR_WORDS.
 * TestLibrary writes word models into hub-cache snapshot folders and records each OPUS pair it
 * adds or lists. write_manifest then turns those records into the manifest, so it must come after
 * every add_opus_pair and list_opus_pair call it should include. The documents put fixed English
 * sentences, or their word-by-word German, into five file formats.
 */
#include "support/test_library.h"

#include <chrono>
#include <stdexcept>

#include "support/model_library.h"
#include "tolvane/build_config.h"
#include "tolvane/models.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::testing {
namespace {

// Every snapshot is written under this one revision.
constexpr const char* REVISION = "main";

// Gives manifest keys such as "en->de".
std::string pair_key(const std::string& source, const std::string& target) {
    return source + "->" + target;
}

// A linear search that throws when the word is missing, which is why sentences may use listed
// words only.
const std::string& german_of(const std::string& english) {
    for (const auto& [en, de] : EN_DE_WORDS()) {
        if (en == english) return de;
    }
    throw std::logic_error("no German word for " + english);
}

const std::string& french_of_german(const std::string& german) {
    for (const auto& [de, fr] : DE_FR_WORDS()) {
        if (de == german) return fr;
    }
    throw std::logic_error("no French word for " + german);
}

// The English sentences of the documents, each made of words of EN_DE_WORDS.
const std::vector<std::string>& english_sentences() {
    static const std::vector<std::string> sentences = {
        "the cat sleeps", "hello world", "the dog runs", "the house is small", "the tree is green",
    };
    return sentences;
}

// Splits on single spaces; running while start <= size handles the last word. "the cat": end 3
// gives "the", start 4 and end min(npos, 7) give "cat", and start 8 stops the loop. An empty
// string or a double space yields an empty word, which german_of rejects.
std::string in_german(const std::string& english) {
    std::string out;
    std::size_t start = 0;
    while (start <= english.size()) {
        const std::size_t end = std::min(english.find(' ', start), english.size());
        if (!out.empty()) out += ' ';
        out += german_of(english.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// Built once on first use by swapping each English-German pair.
const WordPairs& DE_EN_WORDS() {
    static const WordPairs words = [] {
        WordPairs reversed;
        for (const auto& [en, de] : EN_DE_WORDS()) reversed.emplace_back(de, en);
        return reversed;
    }();
    return words;
}

// Throws on first use if a German word of EN_DE_WORDS has no French entry.
const WordPairs& EN_FR_WORDS() {
    static const WordPairs words = [] {
        WordPairs composed;
        for (const auto& [en, de] : EN_DE_WORDS()) composed.emplace_back(en, french_of_german(de));
        return composed;
    }();
    return words;
}

TestLibrary::TestLibrary(fs::path data_dir)
    : data_dir_(std::move(data_dir)), models_dir_(data_dir_ / "translate_models") {
    fs::create_directories(models_dir_);
}

// Uses the account at index 1 of the manifest authors; at() throws if there are fewer than two.
std::string TestLibrary::opus_repo_id(const std::string& source, const std::string& target) {
    return services::OPUS_AUTO_MANIFEST_AUTHORS.at(1) + "/opus-mt-" + source + "-" + target + "-ctranslate2";
}

std::string TestLibrary::m2m100_repo_id() {
    return std::string(build_config::M2M100_CATALOG_ACCOUNT) + "/m2m100-418M-ctranslate2";
}

fs::path TestLibrary::manifest_path() const {
    return data_dir_ / services::OPUS_AUTO_MANIFEST_FILE;
}

// Records the pair for the manifest first, then writes the word model into the pair's snapshot
// folder.
WordModelFolder TestLibrary::add_opus_pair(const std::string& source, const std::string& target,
                                           const WordPairs& words) {
    list_opus_pair(source, target);
    return write_marian_word_model(library_snapshot_path(models_dir_, opus_repo_id(source, target), REVISION),
                                   words);
}

// Each call appends, so listing a pair twice puts its repository id twice into that key's manifest
// array.
void TestLibrary::list_opus_pair(const std::string& source, const std::string& target) {
    pairs_.emplace_back(pair_key(source, target), opus_repo_id(source, target));
}

// Not recorded in pairs_, so the manifest never lists the M2M100 model.
WordModelFolder TestLibrary::add_m2m100(const WordPairs& words) {
    return write_m2m100_word_model(library_snapshot_path(models_dir_, m2m100_repo_id(), REVISION), words);
}

// Gives each pair key an array of its repository ids, and stamps the manifest with whole seconds
// since the epoch.
void TestLibrary::write_manifest() const {
    Json pairs = Json::object();
    for (const auto& [key, repo_id] : pairs_) pairs[key].push_back(repo_id);
    Json manifest = Json::object();
    manifest["updated_at"] =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    manifest["pairs"] = pairs;
    save_json(manifest_path().string(), manifest);
}

// Writing the manifest last lets it include en->es, which is only listed.
void TestLibrary::write_standard_library() {
    add_opus_pair("en", "de", EN_DE_WORDS());
    add_opus_pair("de", "en", DE_EN_WORDS());
    add_opus_pair("en", "fr", EN_FR_WORDS());
    list_opus_pair("en", "es");
    add_m2m100(EN_DE_WORDS());
    write_manifest();
}

// Sentence indices per kind: .txt 0 and 1, .md 3 and 4, .json 1 as title with 0 and 2 as items,
// .po 0 and 3 as empty-translation entries after a UTF-8 header, .html 1 as heading and 2 as
// paragraph.
TestDocuments test_documents(const std::string& language) {
    if (language != "en" && language != "de")
        throw std::invalid_argument("documents exist in en and de only");
    std::vector<std::string> s;
    for (const std::string& sentence : english_sentences())
        s.push_back(language == "en" ? sentence : in_german(sentence));
    return {
        {".txt", s[0] + "\n" + s[1] + "\n"},
        {".md", s[3] + "\n\n" + s[4] + "\n"},
        {".json", "{\"title\": \"" + s[1] + "\", \"items\": [\"" + s[0] + "\", \"" + s[2] + "\"]}"},
        {".po", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid \"" + s[0] +
                    "\"\nmsgstr \"\"\n\nmsgid \"" + s[3] + "\"\nmsgstr \"\"\n"},
        {".html", "<html><body><h1>" + s[1] + "</h1><p>" + s[2] + "</p></body></html>\n"},
    };
}

}  // namespace tolvane::testing
