/*
 * Tests the file and folder helpers by their results: slugify_filename on a table of names and on
 * byte-length cuts, JSON saving with the forgiving and strict readers, the data-folder paths,
 * session folders with their startup cleanup and exit removal, TemporaryDirectory, the managed
 * font copy and two small helpers. Most tests first create a ScopedDataDir, so every path the
 * helpers build lies under that test's own folder. Process tests fork: a reaped child gives an id
 * with no running process, a paused child stands for a live session, and a child calling std::exit
 * runs the exit hook outside the test process.
 */
#include "tolvane/utils.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/data_dir.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

using testing::read_file;
using testing::ScopedDataDir;
using testing::write_file;

// The rows show several things. Runs of spaces, punctuation and characters that common filesystems
// reject become one underscore, and separators and dots are stripped from both ends. Letters,
// marks and digits of any script are kept, while bytes forming no character and direction controls
// are dropped. An empty result becomes "export". A reserved device name, alone or before its first
// dot, gets an underscore, while longer look-alikes stay.
TEST(Slugify, Table) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"2024-05-01 13:45:07", "2024-05-01_13_45_07"},
        {"  .Report (final).docx", "Report_final_.docx"},
        {"Übersicht 2024", "Übersicht_2024"},
        {"Grüße.txt", "Grüße.txt"},
        {"§$%&", "export"},
        {"", "export"},
        {"a..b", "a..b"},
        {"-x-", "-x-"},
        {" \t_._name_._ \n", "name"},
        // Letters, marks and digits of every script stay.
        {"Отчёт 2024", "Отчёт_2024"},
        {"報告書 第3版", "報告書_第3版"},
        {"تقرير ٢٠٢٤", "تقرير_٢٠٢٤"},
        {"हिन्दी नोट्स", "हिन्दी_नोट्स"},
        {"Ελληνικά", "Ελληνικά"},
        {"Cafe\u0301", "Cafe\u0301"},
        // What Linux, Windows or macOS refuse or misread in a name goes.
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there\x01\x7f", "tab_here"},
        {"evil\u202Etxt.exe", "evil_txt.exe"},
        {"\xff\xfe name \xc3", "name"},
        {"trailing dots...", "trailing_dots"},
        {"CON", "CON_"},
        {"nul.txt", "nul_.txt"},
        {"com7", "com7_"},
        {"LPT1.tar.gz", "LPT1_.tar.gz"},
        {"CONSOLE", "CONSOLE"},
        {"com10", "com10"},
    };
    for (const auto& c : cases) EXPECT_EQ(slugify_filename(c.input), c.expected) << c.input;
}

// The second check proves the slug is a prefix of the input, so the cut is the only change. With a
// 180-byte limit, 179 letters plus a 2-byte letter keep 179, because that letter would end at byte
// 181. 25 characters of 'x' with three accents make 175, since a 26th would reach 182. One
// character longer than the limit is cut between code points: 1 + 89 x 2 = 179. A cut ending on
// "." loses the dot, which also leaves 179.
TEST(Slugify, ALongNameIsCutBetweenCharactersWithinTheLimit) {
    struct Case {
        std::string input;
        std::size_t expected_bytes;
    };
    std::string cyrillic, accented, stacked;
    for (int i = 0; i < 300; ++i) cyrillic += "я";                  // 2 bytes each
    for (int i = 0; i < 100; ++i) accented += "e\u0301";            // a letter and its accent, 3 bytes
    for (int i = 0; i < 60; ++i) stacked += "x\u0301\u0301\u0301";  // 7 bytes per character
    std::string one_long_character = "x";
    for (int i = 0; i < 100; ++i) one_long_character += "\u0301";
    const Case cases[] = {
        {std::string(500, 'a'), 180},
        {std::string(179, 'a') + "я", 179},
        {cyrillic, 180},
        {accented, 180},
        {stacked, 175},
        {one_long_character, 179},  // longer than the limit: cut between code points
        {std::string(179, 'a') + "._" + std::string(20, 'b'), 179},
    };
    for (const Case& c : cases) {
        const std::string slug = slugify_filename(c.input);
        EXPECT_EQ(slug.size(), c.expected_bytes) << c.input;
        EXPECT_EQ(slug, c.input.substr(0, slug.size())) << "a cut, nothing else changed";
    }
}

// Only the prefix followed by a timestamp of exactly the slugged shape counts. An empty,
// shortened, extended or wordy suffix, a leading word, or underscores in place of the date's
// hyphens are all refused.
TEST(ExportFolders, OnlyTheProgramsOwnNamesCount) {
    EXPECT_TRUE(is_export_folder_name("tolvane_export_2026-12-14_17_15_24"));
    EXPECT_TRUE(
        is_export_folder_name(std::string(EXPORT_FOLDER_PREFIX) + slugify_filename(timestamp_string())));
    for (const char* other :
         {"tolvane_export_", "tolvane_export_notes", "tolvane_export_2026-12-14_17_15_2",
          "tolvane_export_2026-12-14_17_15_24_old", "my_tolvane_export_2026-12-14_17_15_24",
          "tolvane_export_2026_12_14_17_15_24"}) {
        EXPECT_FALSE(is_export_folder_name(other)) << other;
    }
}

// The expected text shows what save_json does: it creates missing parent folders, keeps keys in
// insertion order, indents by two spaces, writes empty containers inline, leaves non-ASCII text
// unescaped and ends without a newline. load_json then reads the same value back.
TEST(JsonFiles, WritesExactBytes) {
    ScopedDataDir data;
    Json value = Json::object();
    value["zeta"] = "Grüße";
    value["alpha"] = Json::array({1, 2.5, true, nullptr});
    value["empty_list"] = Json::array();
    value["empty_map"] = Json::object();
    value["nested"] = Json{{"k", "v"}};
    const fs::path file = data.path() / "new" / "folder" / "out.json";
    save_json(file.string(), value);
    const std::string expected =
        "{\n"
        "  \"zeta\": \"Grüße\",\n"
        "  \"alpha\": [\n"
        "    1,\n"
        "    2.5,\n"
        "    true,\n"
        "    null\n"
        "  ],\n"
        "  \"empty_list\": [],\n"
        "  \"empty_map\": {},\n"
        "  \"nested\": {\n"
        "    \"k\": \"v\"\n"
        "  }\n"
        "}";
    EXPECT_EQ(read_file(file), expected);
    EXPECT_EQ(load_json(file.string(), nullptr), value);
    // Replacing keeps no stray files beside the target.
    save_json(file.string(), Json::array());
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);
}

// The strict reader refuses the same forms, naming the file and the fault; load_json is its
// forgiving form.
TEST(JsonFiles, UnreadableFormsGiveTheFallbackOrAReason) {
    ScopedDataDir data;
    const Json fallback = Json{{"fallback", true}};
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "parse error at line 1, column 1"},
        {"syntax", "{\"a\": }", "parse error at line 1, column 7"},
        {"bom", "\xEF\xBB\xBF{\"a\": 1}", "byte-order mark"},
        {"invalid_utf8", "{\"a\": \"\xC3\x28\"}", "invalid UTF-8 at byte 7"},
        {"truncated_utf8", "[\"\xE2\x82\"]", "invalid UTF-8"},
        {"surrogate", "[\"\xED\xA0\x80\"]", "invalid UTF-8"},
    };
    // Returns the strict reader's error message, or a fixed phrase when it throws nothing, and
    // that phrase then fails the prefix check.
    const auto reason_of = [](const fs::path& file) -> std::string {
        try {
            read_json_file(file.string());
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "read without an error";
    };
    // Positions in the expected reasons count lines and columns from 1 and bytes from 0. In the
    // syntax case the closing brace is column 7, and in the invalid UTF-8 case the bad sequence
    // starts at byte 7. The message must not carry the JSON library's exception name.
    for (const auto& c : cases) {
        const fs::path file = data.path() / c.name;
        write_file(file, c.bytes);
        EXPECT_EQ(load_json(file.string(), fallback), fallback) << c.name;
        const std::string reason = reason_of(file);
        EXPECT_EQ(reason.rfind("Cannot read " + file.string() + ": ", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find("json.exception"), std::string::npos) << reason;
    }
    // A missing path and a folder also give the fallback. For the missing file, the strict reader
    // passes on the system's error text.
    EXPECT_EQ(load_json((data.path() / "missing.json").string(), fallback), fallback);
    EXPECT_NE(reason_of(data.path() / "missing.json").find("No such file or directory"), std::string::npos);
    EXPECT_EQ(load_json(data.path().string(), fallback), fallback) << "a folder";
    EXPECT_NE(reason_of(data.path()).find("Cannot read"), std::string::npos);
    write_file(data.path() / "list.json", "[1, \"ü\"]");
    EXPECT_EQ(load_json((data.path() / "list.json").string(), fallback), Json::parse("[1, \"ü\"]"));
}

TEST(DataFolder, PathsLiveInTheDataFolder) {
    ScopedDataDir data;
    EXPECT_EQ(app_data_dir(), data.path().string());
    EXPECT_EQ(settings_path(), (data.path() / "tolvane_settings.json").string());
    EXPECT_EQ(custom_models_path(), (data.path() / "custom_models.json").string());
    EXPECT_TRUE(fs::is_directory(presets_dir()));
    EXPECT_EQ(app_temp_root(), (data.path() / "tmp_tolvane").string());
    EXPECT_TRUE(fs::exists(resource_path({"assets", "app_icon.svg"})));
}

// A second call returns the same folder, so a process keeps one session folder. Its name holds the
// process id and eight lowercase hex digits, and the id is what startup cleanup reads.
TEST(SessionFolder, NameAndReuse) {
    ScopedDataDir data;
    const std::string first = session_temp_dir();
    EXPECT_EQ(session_temp_dir(), first);
    const std::string name = fs::path(first).filename().string();
    const std::string prefix = "session-" + std::to_string(::getpid()) + "-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    const std::string tail = name.substr(prefix.size());
    EXPECT_EQ(tail.size(), 8u);
    EXPECT_EQ(tail.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// An id must follow "session-" directly; letters there, or nothing at all, give -1. Ids of zero or
// below never count as alive.
TEST(SessionFolder, PidParsing) {
    EXPECT_EQ(detail::session_folder_pid("session-1234"), 1234);
    EXPECT_EQ(detail::session_folder_pid("session-1234-abcd-ef"), 1234);
    EXPECT_EQ(detail::session_folder_pid("session-"), -1);
    EXPECT_EQ(detail::session_folder_pid("session-abc-1"), -1);
    EXPECT_FALSE(detail::process_is_alive(0));
    EXPECT_FALSE(detail::process_is_alive(-5));
    EXPECT_TRUE(detail::process_is_alive(::getpid()));
}

// A child that has exited and been reaped: its id names no process.
long long dead_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Only this process's folder and the live child's folder may survive. The reaped child's folder,
// names without a readable id, an ordinary folder, a stray file and a plain file named like this
// process's session are all removed.
TEST(StartupCleanup, KeepsOwnAndLiveSessionsOnly) {
    ScopedDataDir data;
    const fs::path root(app_temp_root());
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string own = "session-" + std::to_string(::getpid()) + "-1a2b3c4d";
    const std::string live = "session-" + std::to_string(sleeper) + "-00000000";
    const std::string dead = "session-" + std::to_string(dead_pid()) + "-ffffffff";
    for (const auto& name : {own, live, dead, std::string("session-abc-1"), std::string("session-"),
                             std::string("ordinary")}) {
        fs::create_directories(root / name / "inner");
    }
    write_file(root / "stray.txt", "x");
    write_file(root / ("session-" + std::to_string(::getpid())), "a file, not a folder");

    // The sleeper is killed only after cleanup, so it is still running while its folder is judged.
    cleanup_temp_storage_on_startup();
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(root)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{own, live}));
}

// Runs once with the temp root otherwise empty and again with another file in it. The child sends
// its session folder path through a pipe and then calls std::exit. Afterwards that folder, with
// the file left in it, must be gone, and the temp root too unless the other file keeps it.
TEST(SessionFolder, RemovedAtExitWithAnEmptyRoot) {
    for (bool leave_other_entry : {false, true}) {
        ScopedDataDir data;
        const fs::path root = data.path() / "tmp_tolvane";
        if (leave_other_entry) write_file(root / "keep.txt", "x");
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string folder = session_temp_dir();
            { TemporaryDirectory scratch("job_"); write_file(fs::path(scratch.path()) / "f", "x"); }
            write_file(fs::path(folder) / "left-behind.txt", "x");
            [[maybe_unused]] auto n = ::write(pipe_fds[1], folder.data(), folder.size());
            std::exit(0);  // runs the exit hook
        }
        ::close(pipe_fds[1]);
        char buffer[4096];
        const auto length = ::read(pipe_fds[0], buffer, sizeof buffer);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_GT(length, 0);
        const fs::path folder(std::string(buffer, static_cast<std::size_t>(length)));
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(fs::exists(root), leave_other_entry);
    }
}

// Leaving the try block by the throw must make the destructor delete the folder and its nested
// file. The folder sits in the session folder with the prefix starting its name, and equal
// prefixes still give distinct paths.
TEST(TemporaryDirectoryTest, RemovedWhenScopeEndsByException) {
    ScopedDataDir data;
    std::string kept_path;
    try {
        TemporaryDirectory scratch("docx_");
        kept_path = scratch.path();
        EXPECT_EQ(fs::path(kept_path).parent_path().string(), session_temp_dir());
        EXPECT_EQ(fs::path(kept_path).filename().string().rfind("docx_", 0), 0u);
        write_file(fs::path(kept_path) / "sub" / "file.xml", "<x/>");
        throw std::runtime_error("job failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_FALSE(kept_path.empty());
    EXPECT_FALSE(fs::exists(kept_path));
    TemporaryDirectory a("p_"), b("p_");
    EXPECT_NE(a.path(), b.path());
}

// In a fresh data folder the managed font folder holds exactly the shipped fonts, copied with
// their source modification time. A later listing copies back a deleted shipped font, keeps a
// user-edited one, lists a user font with an upper-case .OTF extension and leaves out a text file.
TEST(ManagedFonts, CopiesMissingShippedFontsOnly) {
    ScopedDataDir data;
    const std::vector<std::string> shipped = {"InterVariable",   "MerriweatherSans-Medium",
                                              "Montserrat-Medium", "NotoSans-Medium",
                                              "OpenSans-Medium",  "Roboto-Medium"};
    ASSERT_EQ(available_font_names(), shipped);
    const fs::path managed(managed_fonts_path());
    const fs::path source = fs::path(resource_path({"assets", "fonts"})) / "Roboto-Medium.ttf";
    EXPECT_EQ(fs::last_write_time(managed / "Roboto-Medium.ttf"), fs::last_write_time(source));

    write_file(managed / "MyFont.OTF", "user font");
    write_file(managed / "notes.txt", "not a font");
    write_file(managed / "Montserrat-Medium.ttf", "edited by the user");
    fs::remove(managed / "Roboto-Medium.ttf");

    const auto names = available_font_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "MyFont"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "notes"), names.end());
    EXPECT_TRUE(fs::exists(managed / "Roboto-Medium.ttf"));
    EXPECT_EQ(read_file(managed / "Montserrat-Medium.ttf"), "edited by the user");
    const auto files = available_font_files();
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
}

// ensure_dir returns its argument, succeeds again on an existing folder, and throws
// filesystem_error when a file already holds the path.
TEST(Helpers, TimestampAndEnsureDir) {
    const std::string stamp = timestamp_string();
    ASSERT_EQ(stamp.size(), 19u);
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], ' ');
    EXPECT_EQ(stamp[13], ':');
    ScopedDataDir data;
    const std::string nested = (data.path() / "a" / "b").string();
    EXPECT_EQ(ensure_dir(nested), nested);
    EXPECT_EQ(ensure_dir(nested), nested);
    write_file(data.path() / "file", "x");
    EXPECT_THROW(ensure_dir((data.path() / "file").string()), fs::filesystem_error);
}

}  // namespace
}  // namespace tolvane
