// The block-buffered file source that QPDF reads PDFs through: positions, reads across blocks,
// line ends as QPDF's own file source finds them.

#include "platform/pdf/block_input_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/data_dir.h"

namespace tolvane::platform::pdf {
namespace {

// Writes the given bytes to bytes.bin in a scoped data directory, and each test opens a source on
// that file.
class BlockInputSourceTest : public ::testing::Test {
protected:
    std::string file_with(const std::string& bytes) {
        const auto path = (dir_.path() / "bytes.bin").string();
        // The temporary stream is flushed and closed at the end of this statement, before any
        // source opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string read(BlockInputSource& source, std::size_t length) {
        std::string out(length, '\0');
        // Shrunk to what read returns, so a short read near the end gives a shorter string rather
        // than trailing NULs.
        out.resize(source.read(out.data(), length));
        return out;
    }
    tolvane::testing::ScopedDataDir dir_;
};

TEST_F(BlockInputSourceTest, FindsLineEndsAndSkipsEveryOneThatFollows) {
    BlockInputSource source(file_with("abc\r\n\r\ndef\nghi"));
    // The line end starts at 3, and the whole run \r\n\r\n after it is skipped, leaving the
    // position at 7.
    EXPECT_EQ(source.findAndSkipNextEOL(), 3);
    EXPECT_EQ(source.tell(), 7);
    EXPECT_EQ(read(source, 3), "def");
    EXPECT_EQ(source.findAndSkipNextEOL(), 10);
    // Only 3 bytes remain from offset 11, so asking for 10 returns "ghi".
    EXPECT_EQ(read(source, 10), "ghi");
    EXPECT_EQ(source.findAndSkipNextEOL(), 14);  // no line end: the end of the file
    EXPECT_EQ(source.tell(), 14);
}

TEST_F(BlockInputSourceTest, SeeksAndReadsAcrossBlocksAndPastTheEnd) {
    // Three blocks and a bit: each byte tells its own position modulo 251.
    std::string bytes(3 * 64 * 1024 + 100, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    BlockInputSource source(file_with(bytes));
    source.seek(64 * 1024 - 2, SEEK_SET);
    EXPECT_EQ(read(source, 5), bytes.substr(64 * 1024 - 2, 5));
    EXPECT_EQ(source.getLastOffset(), 64 * 1024 - 2);
    // The last read began at 65534 and ended at 65539, so 4 back lands on 65535.
    source.seek(-4, SEEK_CUR);
    EXPECT_EQ(source.tell(), 64 * 1024 - 1);
    source.seek(-10, SEEK_END);
    EXPECT_EQ(read(source, 100), bytes.substr(bytes.size() - 10));
    EXPECT_EQ(read(source, 1), "");
    // The pushed-back byte is expected to be ignored: the next read gives the file's last byte,
    // not 'x'.
    source.unreadCh('x');
    EXPECT_EQ(read(source, 1), bytes.substr(bytes.size() - 1));
    source.rewind();
    EXPECT_EQ(read(source, bytes.size()), bytes);
    // A negative absolute position throws rather than clamping to 0.
    EXPECT_THROW(source.seek(-1, SEEK_SET), std::runtime_error);
}

TEST_F(BlockInputSourceTest, AMissingFileIsNamed) {
    const std::string path = (dir_.path() / "missing.pdf").string();
    try {
        BlockInputSource source(path);
        ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tolvane::platform::pdf
