// Files replaced only once whole: the PDF writer and the plain byte writer on a disk that fills up.

#include "platform/files/replacing_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pdf/object_document.h"
#include "support/data_dir.h"
#include "support/file_size_limit.h"
#include "support/pdf_documents.h"

namespace tolvane::platform::files {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder, removed with everything in it when the test ends.
class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = tolvane::testing::make_temp_folder("tolvane-replacing-"); }
    void TearDown() override { fs::remove_all(folder_); }

    // Sorted file names of the folder, so that any temporary file left beside the target shows up
    // in the comparison.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Reads the whole file in binary mode, giving an empty string if it cannot be opened.
    std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

TEST_F(ReplacingFileTest, AWriteThatFailsAtTheCloseLeavesThePreviousFileAndNoOther) {
    const fs::path target = folder_ / "notes.txt";
    tolvane::testing::write_file(target, "the previous text");
    const std::string long_text(3000, 'x');  // fits the stream's buffer: it goes out at the close
    {
        // The size limit lasts only until the end of this block, so the second write further down
        // runs without it.
        const tolvane::testing::FileSizeLimit full_disk(1000);
        try {
            write_file_replacing(target, long_text);
            ADD_FAILURE() << "the write succeeded";
        } catch (const fs::filesystem_error& error) {
            // The error names the target that was asked for, not any temporary file used on the
            // way.
            EXPECT_EQ(error.path1(), target);
            EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
        }
    }
    EXPECT_EQ(read(target), "the previous text");
    // The failed write leaves neither a changed target nor a half-written file beside it.
    EXPECT_EQ(names(), std::vector<std::string>{"notes.txt"});

    // With the limit gone, the same call replaces the previous text whole.
    write_file_replacing(target, long_text);
    EXPECT_EQ(read(target), long_text);
    EXPECT_EQ(names(), std::vector<std::string>{"notes.txt"});
}

TEST_F(ReplacingFileTest, APdfThatCannotBeWrittenWholeIsNotWrittenAtAll) {
    const fs::path source = folder_ / "source.pdf";
    tolvane::testing::write_text_pdf(source, tolvane::testing::two_column_document(3));
    const auto document = pdf::ObjectDocument::open(source.string());
    const fs::path output = folder_ / "output.pdf";
    document.write(output.string());
    // The size is taken from one unrestricted write, and that file is then removed so the limits
    // below start from a folder holding only the source.
    const auto size = static_cast<rlim_t>(fs::file_size(output));
    fs::remove(output);
    // Nothing written, the first buffers written, all but the last byte written.
    for (const rlim_t limit : {rlim_t{0}, size / 4, size - 1}) {
        SCOPED_TRACE(limit);
        const tolvane::testing::FileSizeLimit full_disk(limit);
        try {
            document.write(output.string());
            ADD_FAILURE() << "the write succeeded";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // The message must name the output path the caller gave.
            EXPECT_NE(message.find("The PDF file cannot be written: " + output.string()), std::string::npos)
                << message;
        }
    }
    // No attempt may leave output.pdf or any temporary file behind.
    EXPECT_EQ(names(), std::vector<std::string>{"source.pdf"});
    document.write(output.string());
    // After the failures, a write with no limit gives a PDF that opens again with its three pages.
    EXPECT_EQ(pdf::ObjectDocument::open(output.string()).page_count(), 3);
}

TEST_F(ReplacingFileTest, AFolderThatCannotBeWrittenIsNamed) {
    const fs::path target = folder_ / "missing" / "notes.txt";
    try {
        write_file_replacing(target, "text");
        ADD_FAILURE() << "the write succeeded";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), target);
        // A missing parent folder reports the target path with no_such_file_or_directory rather
        // than some temporary name.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace tolvane::platform::files
