#pragma once
// The OCR engine's reader: Tesseract 5 with its LSTM models, built for a list of engine languages
// ("deu", "eng", "Latin", ...) from the model files of one folder, reading an image file into text
// lines, each with a four-point box in pixels of the file and a confidence.
//
// Ownership and threads: a reader owns one engine instance, which holds its models in memory
// until the reader goes. Calls are serialised on the reader; separate readers run in parallel.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace tolvane::platform::ocr {

struct ReadPoint {
    double x = 0, y = 0;
};

// One recognised text line.
struct ReadItem {
    std::vector<ReadPoint> box;  // corners clockwise from the top left, origin at the image's top left
    std::string text;            // as the engine gives it, without its line ends
    double confidence = 0;       // 0..1
};

class TextReader {
public:
    virtual ~TextReader() = default;
    // Throws OcrError when the image cannot be decoded or the engine fails; no text is no items.
    virtual std::vector<ReadItem> read_file(const std::string& image_path) = 0;
};

class TesseractReader final : public TextReader {
public:
    // Loads the models of the languages (in order: the first is preferred) from the folder. The
    // thread count bounds the engine's parallel team in every read. Throws OcrError when a model
    // cannot be loaded.
    TesseractReader(const std::string& model_folder, std::vector<std::string> languages, int threads);
    ~TesseractReader() override;
    TesseractReader(const TesseractReader&) = delete;
    TesseractReader& operator=(const TesseractReader&) = delete;

    std::vector<ReadItem> read_file(const std::string& image_path) override;

    [[nodiscard]] const std::vector<std::string>& languages() const noexcept { return languages_; }
    [[nodiscard]] int threads() const noexcept { return threads_; }

private:
    std::vector<std::string> languages_;
    int threads_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    std::mutex mutex_;
};

}  // namespace tolvane::platform::ocr
