/*
 * Tests the reader cache. It builds readers through the factory it is given and keeps at most 24
 * of them, keyed by the language list in its order and by the thread count, dropping the least
 * recently used. A factory that throws leaves nothing cached. The last test builds a real reader
 * from models fetched into the data folder.
 */
#include "tolvane/file_handlers/ocr_readers.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ocr/ocr_error.h"
#include "support/data_dir.h"

using tolvane::file_handlers::OCRReader;
using tolvane::file_handlers::OCRReaderCache;
using Codes = std::vector<std::string>;

namespace {

// A reader that reads nothing, which is enough for the cache to hold and compare.
struct CountingReader : OCRReader {
    std::vector<tolvane::platform::ocr::ReadItem> read_file(const std::string&) override { return {}; }
};

class ReaderCacheTest : public ::testing::Test {
protected:
    // Counts every build; a language list that starts with "broken" makes the build throw.
    OCRReaderCache cache_{[this](const Codes& codes, int) -> std::shared_ptr<OCRReader> {
        ++builds_;
        if (!codes.empty() && codes.front() == "broken") throw std::runtime_error("no model");
        return std::make_shared<CountingReader>();
    }};
    int builds_ = 0;
};

Codes language(int index) {
    return {"lang" + std::to_string(index), "eng"};
}

TEST_F(ReaderCacheTest, KeepsTwentyFourReadersAndDropsTheLeastRecentlyUsed) {
    for (int i = 0; i < 24; ++i) cache_.get(language(i), 1);
    EXPECT_EQ(builds_, 24);
    const auto first = cache_.get(language(0), 1);
    EXPECT_EQ(builds_, 24) << "a cached reader is reused";
    EXPECT_EQ(cache_.get(language(0), 1), first);

    // After language(0) is reused, language(1) is the oldest use, so adding a 25th key evicts it.
    cache_.get(language(24), 1);  // language(1) is now the least recently used
    EXPECT_EQ(cache_.size(), 24u);
    EXPECT_FALSE(cache_.contains(language(1), 1));
    EXPECT_TRUE(cache_.contains(language(0), 1));
    EXPECT_TRUE(cache_.contains(language(2), 1));
    cache_.get(language(1), 1);
    // That is 24 first builds, one for language(24) and one to rebuild language(1).
    EXPECT_EQ(builds_, 26);
}

TEST_F(ReaderCacheTest, TheKeyIsTheLanguagesInOrderAndTheThreadCount) {
    const auto one = cache_.get({"deu", "eng"}, 1);
    EXPECT_NE(cache_.get({"deu", "eng"}, 2), one);
    EXPECT_NE(cache_.get({"eng", "deu"}, 1), one);
    EXPECT_EQ(cache_.get({"deu", "eng"}, 1), one);
    EXPECT_EQ(builds_, 3);
}

TEST_F(ReaderCacheTest, AFailedBuildCachesNothing) {
    EXPECT_THROW(cache_.get({"broken"}, 1), std::runtime_error);
    EXPECT_EQ(cache_.size(), 0u);
    EXPECT_THROW(cache_.get({"broken"}, 1), std::runtime_error);
    EXPECT_EQ(builds_, 2) << "the next use tries again";
}

TEST(OcrReaderBuild, LoadsTheModelsItFetchedAndNamesTheLanguagesItCannotLoad) {
    const tolvane::testing::ScopedDataDir data;  // models come from the system's folder
    // A thread count of 0 gives a reader that uses one thread.
    const auto reader = tolvane::file_handlers::detail::build_ocr_reader({"deu", "eng"}, 0);
    auto* tesseract = dynamic_cast<tolvane::platform::ocr::TesseractReader*>(reader.get());
    ASSERT_NE(tesseract, nullptr);
    EXPECT_EQ(tesseract->threads(), 1);
    EXPECT_TRUE(std::filesystem::exists(data.path() / "ocr_models" / "deu.traineddata"));
    EXPECT_THROW(tolvane::file_handlers::detail::build_ocr_reader({"klingon"}, 1),
                 tolvane::platform::ocr::OcrError);
}

}  // namespace
