// Vocabulary files: the plain scan of JSON token arrays against the JSON library, the token table,
// and the sharing of mapped model files between loads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "inference/file_mapping.h"
#include "inference/json_tokens.h"
#include "inference/model_reader.h"
#include "inference/types.h"
#include "inference/vocabulary.h"
#include "test_folder.h"

namespace tolvane::testing {
namespace {

using inference::InferenceError;
using inference::Vocabulary;

// What the JSON library makes of a vocabulary file: its strings, or nullopt when it is no array
// of strings.
std::optional<std::vector<std::string>> library_tokens(const std::string& text) {
    // The JSON library throws nlohmann::json::exception on malformed text, and a non-array or
    // non-string entry returns nullopt. Both outcomes become nullopt, so a rejected file compares
    // equal to a rejection by Vocabulary::load.
    try {
        const nlohmann::json document = nlohmann::json::parse(text);
        if (!document.is_array()) return std::nullopt;
        std::vector<std::string> tokens;
        for (const auto& entry : document) {
            if (!entry.is_string()) return std::nullopt;
            tokens.push_back(entry.get<std::string>());
        }
        return tokens;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// The vocabulary is read from an in-memory reader that holds the single file "vocabulary.json",
// loaded by the stem "vocabulary" with "<unk>" as the unknown token. InferenceError becomes
// nullopt, so both readers report a refused file the same way.
std::optional<std::vector<std::string>> loaded_tokens(const std::string& text) {
    const inference::ModelMemoryReader reader("test-model", {{"vocabulary.json", text}});
    try {
        std::vector<std::string> tokens = Vocabulary::load(reader, "vocabulary", "<unk>")->tokens();
        // A loaded vocabulary holds one entry more than its file, as the size check in the next
        // test shows. No case here contains "<unk>", so dropping the last entry leaves exactly the
        // file's own tokens for comparison.
        if (!tokens.empty() && tokens.back() == "<unk>") tokens.pop_back();  // the appended one
        return tokens;
    } catch (const InferenceError&) {
        return std::nullopt;
    }
}

// Each case must give the same tokens, or the same refusal, as the JSON library. The plain flag
// only says whether the fast scan alone handles the text. The byte-order mark case is accepted by
// the library yet not plain, so a declined plain scan must not turn into a refusal.
TEST(Vocabulary, JsonFilesReadAsTheJsonLibraryReadsThem) {
    struct Case {
        const char* name;
        std::string text;
        bool plain;  // read by the plain scan, without the library's parser
    };
    // The first six cases are plain. The rest cover malformed UTF-8, escapes the scan does not
    // take, and JSON that is not a flat array of strings.
    const Case cases[] = {
        {"compact", R"(["</s>","a","b"])", true},
        {"indented, as converters write",
         "[\n  \"</s>\",\n  \"\xE2\x96\x81the\",\n  \"\xF0\x9F\x98\x80\"\n]\n", true},
        {"empty array", " [ ] ", true},
        {"white space everywhere", "\t[\r\n\"a\" ,\n\"b\"\t]\r\n", true},
        {"delete character", "[\"a\x7F\"]", true},
        {"escapes", R"(["\"q\"", "back\\slash", "\u00e9t\u00e9", "\ud83d\ude00", "line\nend", "\/"])", true},
        {"byte-order mark", "\xEF\xBB\xBF[\"a\"]", false},
        {"overlong encoding", "[\"\xC0\x80\"]", false},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]", false},
        {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]", false},
        {"cut sequence", "[\"\xE2\x96\"]", false},
        {"lone surrogate escape", R"(["\ud800"])", false},
        {"bad escape", R"(["\x41"])", false},
        {"control character", "[\"a\x01\"]", false},
        {"trailing comma", R"(["a",])", false},
        {"text after the array", R"(["a"] x)", false},
        {"unterminated", R"(["a)", false},
        {"a number", R"(["a", 3])", false},
        {"nested array", R"([["a"]])", false},
        {"an object", R"({"a": 1})", false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loaded_tokens(c.text), library_tokens(c.text));
        std::string decoded;
        // decoded is only scratch space for the scan. Only whether a result came back is compared
        // with plain.
        EXPECT_EQ(inference::scan_json_string_array(c.text, decoded).has_value(), c.plain);
    }
}

TEST(Vocabulary, LooksUpEveryTokenOfALargeTableAndKeepsTheFirstIdOfADuplicate) {
    std::vector<std::string> tokens;
    // Multiplying distinct i by the same factor keeps every token distinct. For example, i = 0
    // gives "w0" and i = 1 gives "w7919", so "w1" never occurs, which the checks below rely on.
    for (int i = 0; i < 70000; ++i) tokens.push_back("\xE2\x96\x81w" + std::to_string(i * 7919));
    // The empty string is an ordinary entry and must get its own id like any other token.
    tokens.push_back("");
    tokens.push_back("\xE2\x96\x81w0");  // a duplicate of the first
    const Vocabulary vocabulary(tokens, "<unk>");
    // 70000 generated tokens plus the empty one and the duplicate make 70002 file tokens. With the
    // appended unknown token the size is 70003, while file_size stays 70002.
    ASSERT_EQ(vocabulary.size(), tokens.size() + 1);
    EXPECT_EQ(vocabulary.file_size(), tokens.size());
    // The loop stops before the last file token, the duplicate, whose lookup gives 0 rather than
    // its own position 70001.
    for (std::size_t id = 0; id + 1 < tokens.size(); ++id) {
        ASSERT_EQ(vocabulary.to_id(tokens[id]), static_cast<int32_t>(id));
        ASSERT_EQ(vocabulary.to_token(static_cast<int32_t>(id)), tokens[id]);
    }
    EXPECT_EQ(vocabulary.to_id("\xE2\x96\x81w0"), 0);
    // The appended unknown token takes the id right after the file's tokens, here 70002.
    EXPECT_EQ(vocabulary.unk_id(), static_cast<int32_t>(tokens.size()));
    // A token absent from the table maps to the unknown id rather than failing.
    EXPECT_EQ(vocabulary.to_id("\xE2\x96\x81w1"), vocabulary.unk_id());
    EXPECT_FALSE(vocabulary.contains("\xE2\x96\x81w1"));
    EXPECT_THROW((void)vocabulary.to_token(-1), InferenceError);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
}

std::string text_of(const inference::FileBytes& bytes) {
    // Copies the mapped bytes into a string so contents can be compared after the file on disk has
    // changed.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(FileMapping, LoadsOfAnUnchangedFileShareOneMappingAndAReplacedFileGetsItsOwn) {
    const TestFolder folder;
    const auto path = folder / "model.bin";
    write_file(path, "first version");
    const auto first = inference::map_file(path.string());
    const auto again = inference::map_file(path.string());
    // Two maps of an unchanged file give the very same object, not merely equal contents.
    EXPECT_EQ(first.get(), again.get());

    // Downloads replace a file by renaming a new one over it.
    write_file(folder / "model.bin.part", "second, longer version");
    // Renaming over the path swaps the directory entry for a new file rather than rewriting the
    // old one in place.
    std::filesystem::rename(folder / "model.bin.part", path);
    const auto replaced = inference::map_file(path.string());
    EXPECT_NE(replaced.get(), first.get());
    EXPECT_EQ(text_of(*replaced), "second, longer version");
    // The first mapping still shows the old bytes while it is held, even though its name now
    // points elsewhere.
    EXPECT_EQ(text_of(*first), "first version");

    EXPECT_EQ(text_of(*inference::map_file(path.string())), "second, longer version");
    std::filesystem::remove(path);
    // Once the file is gone, mapping it fails with InferenceError, although mappings from earlier
    // loads are still held.
    EXPECT_THROW((void)inference::map_file(path.string()), InferenceError);
}

}  // namespace
}  // namespace tolvane::testing
