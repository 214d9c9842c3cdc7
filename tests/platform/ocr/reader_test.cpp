/*
 * Tests TesseractReader against images rendered by render_text_scene, whose ink boxes give the
 * expected positions. The reader is built from a model folder, a list of languages and a third
 * count, and read_file or read_image returns a ReadItem per line. Each ReadItem holds the line's
 * text, a four-point box, a confidence and its symbols. The tests cover line boxes and
 * confidences, images with no text, load errors that name their inputs, and reads from several
 * threads. In the thread test, engine_count shows that prepare_reads adds engines only up to the
 * constructor's count and that the results match reads done one by one.
 */
#include "platform/ocr/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/imaging/codecs.h"

#include "platform/ocr/ocr_error.h"
#include "support/data_dir.h"
#include "support/text_images.h"

namespace fs = std::filesystem;
namespace ocr = tolvane::platform::ocr;
using namespace tolvane::testing;

namespace {

const std::string SYSTEM_MODELS = "/usr/share/tesseract-ocr/5/tessdata";

class ReaderTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path folder_ = make_temp_folder("tolvane-reader-");
};

TEST_F(ReaderTest, ReadsEachLineWithItsBoxAndConfidence) {
    TextScene scene;
    scene.width = 700;
    scene.height = 200;
    scene.texts = {{"Quarterly results", 30, 70, 40}, {"Revenue grew by twelve percent", 30, 150, 28}};
    const auto ink = render_text_scene(scene, folder_ / "lines.png");

    ocr::TesseractReader reader(SYSTEM_MODELS, {"eng"}, 1);
    const auto items = reader.read_file((folder_ / "lines.png").string());
    ASSERT_EQ(items.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(ink[i].text);
        EXPECT_EQ(items[i].text, ink[i].text);
        // The box is four corners listed clockwise from the top left, so [0] is the top left, [1]
        // the top right and [2] the bottom right.
        ASSERT_EQ(items[i].box.size(), 4u);
        const auto& top_left = items[i].box[0];
        const auto& bottom_right = items[i].box[2];
        EXPECT_NEAR(top_left.x, ink[i].x0, 3);
        EXPECT_NEAR(top_left.y, ink[i].top, 3);
        EXPECT_NEAR(bottom_right.x, ink[i].x1, 3);
        EXPECT_NEAR(bottom_right.y, ink[i].bottom, 3);
        // The top-right corner takes its x from the bottom-right corner and its y from the
        // top-left corner, so the box is an upright rectangle.
        EXPECT_EQ(items[i].box[1].x, bottom_right.x);
        EXPECT_EQ(items[i].box[1].y, top_left.y);
        EXPECT_GT(items[i].confidence, 0.8);
        EXPECT_LE(items[i].confidence, 1.0);
        // The characters spell the line, word by word, each boxed within it.
        std::string spelled;
        for (const ocr::ReadSymbol& symbol : items[i].symbols) {
            // A symbol that starts a word, other than the first, adds one space. Rebuilt this way,
            // the text must equal the line exactly.
            if (symbol.starts_word && !spelled.empty()) spelled += ' ';
            spelled += symbol.text;
            EXPECT_GE(symbol.left, top_left.x);
            EXPECT_GE(symbol.top, top_left.y);
            EXPECT_LE(symbol.right, bottom_right.x);
            EXPECT_LE(symbol.bottom, bottom_right.y);
            EXPECT_LT(symbol.left, symbol.right);
        }
        EXPECT_EQ(spelled, items[i].text);
    }
}

TEST_F(ReaderTest, AnImageWithoutTextGivesNoItemsAndTheReaderStaysUsable) {
    TextScene blank;
    blank.width = blank.height = 120;
    render_text_scene(blank, folder_ / "blank.png");
    TextScene word;
    word.texts = {{"Hello", 20, 80, 48}};
    render_text_scene(word, folder_ / "word.png");

    // A count of 2 is used here, while only one image is read at a time.
    ocr::TesseractReader reader(SYSTEM_MODELS, {"eng"}, 2);
    // Reading the blank image gives no items, and the reader can still read the next file.
    EXPECT_TRUE(reader.read_file((folder_ / "blank.png").string()).empty());
    const auto items = reader.read_file((folder_ / "word.png").string());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Hello");
}

TEST_F(ReaderTest, ModelsAndImagesThatCannotBeLoadedAreReportedByName) {
    try {
        ocr::TesseractReader reader(folder_.string(), {"deu", "eng"}, 1);
        FAIL() << "built without model files";
    } catch (const ocr::OcrError& error) {
        // The error names the languages joined with "+", in the order given.
        EXPECT_NE(std::string(error.what()).find("deu+eng"), std::string::npos) << error.what();
    }
    // An empty language list is refused.
    EXPECT_THROW(ocr::TesseractReader(SYSTEM_MODELS, {}, 1), ocr::OcrError);

    write_file(folder_ / "not-an-image.png", "plain text");
    ocr::TesseractReader reader(SYSTEM_MODELS, {"eng"}, 1);
    for (const fs::path& path : {folder_ / "not-an-image.png", folder_ / "missing.png"}) {
        try {
            reader.read_file(path.string());
            FAIL() << path;
        } catch (const ocr::OcrError& error) {
            // Both an unreadable file and a missing file give an error whose message includes the
            // path.
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}

// What a read gives, for comparing reads.
std::vector<std::string> read_texts(const std::vector<ocr::ReadItem>& items) {
    std::vector<std::string> texts;
    for (const auto& item : items) {
        // Each read is reduced to its text and the truncated integer top-left corner, so a
        // comparison covers both the text and where it was found.
        texts.push_back(item.text + " @" + std::to_string(static_cast<int>(item.box[0].x)) + "," +
                        std::to_string(static_cast<int>(item.box[0].y)));
    }
    return texts;
}

TEST_F(ReaderTest, ReadsFromSeveralThreadsAtOnceGiveWhatReadsOneByOneGive) {
    TextScene first;
    first.texts = {{"Open the door", 20, 80, 40}, {"Close the window", 20, 200, 40}};
    render_text_scene(first, folder_ / "first.png");
    TextScene second;
    second.background = {0.2, 0.2, 0.3};
    // Light text on a dark background gives the second image a different kind of input from the
    // first.
    second.texts = {{"Settings", 40, 120, 56, WHITE}};
    render_text_scene(second, folder_ / "second.png");
    const std::vector<fs::path> images{folder_ / "first.png", folder_ / "second.png"};

    ocr::TesseractReader reader(SYSTEM_MODELS, {"eng"}, 3);
    std::vector<std::vector<std::string>> alone;
    for (const fs::path& image : images) alone.push_back(read_texts(reader.read_file(image.string())));
    ASSERT_FALSE(alone[0].empty());
    ASSERT_FALSE(alone[1].empty());
    // Reads made one at a time on one thread use a single engine.
    EXPECT_EQ(reader.engine_count(), 1) << "reads one by one share one engine";
    reader.prepare_reads(5);
    // Asking for 5 reads prepares only 3 engines, the count given to the constructor.
    EXPECT_EQ(reader.engine_count(), 3) << "no more engines than threads";

    std::vector<std::vector<std::string>> together(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < together.size(); ++i) {
        // Eight threads read the two images alternately, each writing only its own slot, so the
        // results need no lock.
        threads.emplace_back([&, i] { together[i] = read_texts(reader.read_file(images[i % 2].string())); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i], alone[i % 2]) << i;
    // The concurrent reads create no engines beyond the three already prepared.
    EXPECT_EQ(reader.engine_count(), 3);

    // A picture in memory reads as its file does, in any of its modes.
    const auto picture = tolvane::platform::imaging::open_image(images[1].string());
    EXPECT_EQ(read_texts(reader.read_image(picture)), alone[1]);
    // Converting to RGBA does not change what is read.
    EXPECT_EQ(read_texts(reader.read_image(picture.convert(tolvane::platform::imaging::Mode::RGBA))),
              alone[1]);
}

}  // namespace
