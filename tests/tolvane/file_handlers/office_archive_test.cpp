/*
 * Tests the office archive helpers: cleaning zip entry names into relative paths, extracting an
 * archive into a folder, rebuilding a folder into an archive, and listing files by name prefix and
 * suffix. Each filesystem test makes its own folder with make_temp_folder and removes it with
 * remove_all when done. Results are checked only through what lands on disk and through read_zip,
 * which reports each entry's name, data and whether it was deflated.
 */
#include "tolvane/file_handlers/office_archive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/data_dir.h"
#include "support/office_documents.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::office {
namespace {

using tolvane::testing::make_temp_folder;
using tolvane::testing::read_file;
using tolvane::testing::read_zip;
using tolvane::testing::write_file;
using tolvane::testing::write_zip;

// The cases show that cleaning drops "..", ".", empty components, leading slashes and drive
// letters (with or without a backslash after them), and treats backslashes as separators. Each
// ".." is dropped rather than resolved against its parent, so "a/../../b.txt" keeps "a" and
// becomes "a/b.txt". A name with nothing left, such as ".." or "/", gives an empty path.
TEST(OfficeArchive, EntryNamesBecomeSafeRelativePaths) {
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"word/document.xml", "word/document.xml"},
        {"../escape.txt", "escape.txt"},
        {"/etc/absolute.txt", "etc/absolute.txt"},
        {"a/../../b.txt", "a/b.txt"},
        {"..\\..\\windows.txt", "windows.txt"},
        {"C:\\drive.txt", "drive.txt"},
        {"C:relative.txt", "relative.txt"},
        {"./x//y/./z.xml", "x/y/z.xml"},
        {"..", ""},
        {"/", ""},
    };
    // generic_string always uses forward slashes, so the expected paths compare the same on every
    // platform; the streamed name labels a failing case.
    for (const auto& c : cases) EXPECT_EQ(safe_entry_path(c.name).generic_string(), c.path) << c.name;
}

// The archive sits in root and extraction goes two levels below it, so any entry that climbed out
// of the target folder would show up in the recursive listing of root. The "folder/" entry with no
// data must come out as a directory, not a file.
TEST(OfficeArchive, HostileEntryNamesStayInsideTheFolder) {
    const fs::path root = make_temp_folder("tolvane-hostile-");
    const fs::path archive = root / "hostile.docx";
    write_zip(archive, {{"../escape.txt", "1"},
                        {"../../twice.txt", "2"},
                        {"/absolute.txt", "3"},
                        {"..\\backslash.txt", "4"},
                        {"word/../../../climb.txt", "5"},
                        {"folder/", ""},
                        {"word/document.xml", "<doc/>"}});
    // Nesting the target two levels deep gives "../../twice.txt" a real place to land if its path
    // were not cleaned.
    const fs::path folder = root / "job" / "inner";
    fs::create_directories(folder);
    extract_archive(archive.string(), folder);

    std::vector<std::string> inside;
    // Only regular files are listed, so created directories such as job/inner/folder stay out. The
    // list is sorted because directory iteration order is unspecified.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) inside.push_back(item.path().lexically_relative(root).generic_string());
    }
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside,
              (std::vector<std::string>{"hostile.docx", "job/inner/absolute.txt", "job/inner/backslash.txt",
                                        "job/inner/escape.txt", "job/inner/twice.txt",
                                        "job/inner/word/climb.txt", "job/inner/word/document.xml"}));
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
    // "word/../../../climb.txt" keeps its leading word component, just as "a/../../b.txt" does in
    // the name cases.
    EXPECT_EQ(read_file(folder / "word" / "climb.txt"), "5");
    fs::remove_all(root);
}

// Both a file that is not a zip and a path that does not exist must throw std::runtime_error.
TEST(OfficeArchive, ASourceThatIsNoArchiveFails) {
    const fs::path root = make_temp_folder("tolvane-notzip-");
    write_file(root / "plain.docx", "this is not a zip archive");
    EXPECT_THROW(extract_archive((root / "plain.docx").string(), root), std::runtime_error);
    EXPECT_THROW(extract_archive((root / "missing.docx").string(), root), std::runtime_error);
    fs::remove_all(root);
}

// Each file holds 200 'x' characters followed by its own name, so the check on data ties every
// entry to its name. In the expected order, "[Content_Types].xml" comes first even though '['
// sorts after 'Z' byte-wise. After that, names compare component by component, so
// "word/theme/theme1.xml" precedes "word/theme.xml" because "theme" sorts before "theme.xml".
TEST(OfficeArchive, RebuiltArchiveOrdersEntriesByComponentsAndDeflatesThem) {
    const fs::path root = make_temp_folder("tolvane-rebuild-");
    const fs::path folder = root / "package";
    for (const char* name :
         {"word/theme.xml", "word/document.xml", "docProps/app.xml", "_rels/.rels", "word/theme/theme1.xml",
          "[Content_Types].xml", "word/_rels/document.xml.rels", "Zebra.txt"}) {
        write_file(folder / name, std::string(200, 'x') + name);
    }
    // An empty directory yields no entry; the expected names list only files.
    fs::create_directories(folder / "customXml" / "empty");
    const fs::path destination = root / "out" / "deeper" / "result.docx";
    fs::create_directories(destination.parent_path());
    // A file already at the destination must be replaced, since the test reads back exactly the
    // rebuilt entries.
    write_file(destination, "an older file that is replaced");

    rebuild_archive(folder, destination.string());

    const auto entries = read_zip(destination);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
        EXPECT_TRUE(entry.deflated) << entry.name;
        EXPECT_EQ(entry.data, std::string(200, 'x') + entry.name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"[Content_Types].xml", "Zebra.txt", "_rels/.rels", "docProps/app.xml",
                                        "word/_rels/document.xml.rels", "word/document.xml",
                                        "word/theme/theme1.xml", "word/theme.xml"}));
    fs::remove_all(root);
}

// A folder holding only subdirectories still gives a readable zip with no entries, and the missing
// "new" parent of the destination is created by rebuild_archive.
TEST(OfficeArchive, AnEmptyFolderGivesAnEmptyArchiveAndAMissingFolderIsCreated) {
    const fs::path root = make_temp_folder("tolvane-empty-");
    fs::create_directories(root / "package" / "only-folders");
    const fs::path destination = root / "new" / "empty.xlsx";
    rebuild_archive(root / "package", destination.string());
    ASSERT_TRUE(fs::exists(destination));
    EXPECT_TRUE(read_zip(destination).empty());
    fs::remove_all(root);
}

// A match needs the name to start with "header" and end with ".xml", so "headers.txt" and
// "footer1.xml" are left out, and the directory "header3.xml" is skipped. The order is plain
// string order, so "header10.xml" comes before "header2.xml". A folder that does not exist gives
// an empty list rather than an error.
TEST(OfficeArchive, MatchingFilesAreSortedByName) {
    const fs::path root = make_temp_folder("tolvane-match-");
    for (const char* name :
         {"header2.xml", "header10.xml", "header1.xml", "header.xml", "headers.txt", "footer1.xml"}) {
        write_file(root / name, "x");
    }
    fs::create_directories(root / "header3.xml");
    std::vector<std::string> names;
    for (const auto& path : matching_files(root, "header", ".xml")) names.push_back(path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"header.xml", "header1.xml", "header10.xml", "header2.xml"}));
    EXPECT_TRUE(matching_files(root / "missing", "header", ".xml").empty());
    fs::remove_all(root);
}

}  // namespace
}  // namespace tolvane::file_handlers::office
