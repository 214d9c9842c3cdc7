// The OCR model files of a batch start: the question, the busy dialog with its worker, and a
// dialog closed early. The files come from a tessdata folder of the test's own, which the OCR
// downloader copies from when the digests match, so nothing leaves the machine.

#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "download_fixture.h"
#include "support/data_dir.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;

const fs::path DEBIAN_MODELS = "/usr/share/tesseract-ocr/5/tessdata";

class OcrDownloadTest : public testing::DownloadWindowTest {
protected:
    void SetUp() override {
        for (const char* name : {"eng.traineddata", "deu.traineddata"})
            fs::copy_file(DEBIAN_MODELS / name, system_ / name);
        DownloadWindowTest::SetUp();
        // An image in the queue, a target that no model serves: a start that gets past the OCR
        // question ends with a validation error, so nothing else runs.
        const fs::path image = fs::path(data_dir.path()) / "in" / "scan.PNG";
        fs::create_directories(image.parent_path());
        std::ofstream(image) << "not read here";
        window->append_paths({QString::fromStdString(image.string())});
        choose("opus-auto", "en", {"ja"});
    }

    void TearDown() override {
        DownloadWindowTest::TearDown();
        std::error_code ec;
        fs::remove_all(system_, ec);
    }

    bool arrived(const char* name) const {
        return fs::exists(fs::path(data_dir.path()) / "ocr_models" / name);
    }

    fs::path system_ = tolvane::testing::make_temp_folder("tolvane-tessdata-");
    tolvane::testing::ScopedEnvironmentVariable tessdata_{"TESSDATA_PREFIX", system_.string()};
};

TEST_F(OcrDownloadTest, ABatchStartDownloadsTheMissingFilesFirst) {
    window->batch_toggle_button->click();

    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].request.icon, QMessageBox::Question);
    EXPECT_EQ(boxes[0].request.text,
              "OCR models for image translation are not downloaded yet.\n\nDownload now?\n\n"
              "eng.traineddata\ndeu.traineddata");
    EXPECT_EQ(boxes[0].request.default_button, QMessageBox::Yes);
    EXPECT_EQ(boxes[1].request.text, "OCR model download complete.");
    EXPECT_EQ(boxes[1].progress_line, "Model 2/2: deu.traineddata");
    EXPECT_EQ(boxes[2].request.icon, QMessageBox::Critical) << "validation comes after the OCR files";

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Downloading OCR models...");
    EXPECT_EQ(dialogs[0].heading, "Downloading OCR models...");
    EXPECT_EQ(dialogs[0].progress, "Preparing download...");
    EXPECT_EQ(dialogs[0].repository, "Repository: Tesseract model assets");
    EXPECT_FALSE(dialogs[0].cancel_enabled);
    EXPECT_EQ(dialogs[0].minimum_width, 520);
    EXPECT_TRUE(arrived("eng.traineddata") && arrived("deu.traineddata"));
    EXPECT_TRUE(wait_for_downloads());

    boxes.clear();
    window->batch_toggle_button->click();
    ASSERT_EQ(boxes.size(), 1u) << "nothing missing: no question";
    EXPECT_EQ(boxes[0].request.icon, QMessageBox::Critical);
}

TEST_F(OcrDownloadTest, DecliningOrClosingTheDialogAbandonsTheStart) {
    answer = QMessageBox::No;
    window->batch_toggle_button->click();
    ASSERT_EQ(boxes.size(), 1u) << "declined: the start ends without validation";
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(arrived("eng.traineddata"));

    boxes.clear();
    answer = QMessageBox::Yes;
    run_busy = press_escape;
    window->batch_toggle_button->click();
    ASSERT_EQ(boxes.size(), 1u) << "closed early: the start ends without validation";
    EXPECT_EQ(window->batch_worker, nullptr);

    ASSERT_TRUE(wait_for_downloads());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].request.text, "OCR model download complete.") << "the files still arrive";
    EXPECT_TRUE(arrived("eng.traineddata") && arrived("deu.traineddata"));
}

}  // namespace
}  // namespace tolvane::app
