#pragma once
// The OCR engine's reader: Tesseract 5 with its LSTM models, built for a list of engine languages
// ("deu", "eng", "Latin", ...) from the model files of one folder, reading an image file into text
// lines, each with a four-point box in pixels of the file and a confidence.
//
// Ownership and threads: a reader owns its engine instances, which hold their models in memory
// until the reader goes. Reads may come from several threads at once: each runs on its caller's
// thread with an engine of its own, as many at a time as prepare_reads made engines ready (one
// until then, at most the reader's thread count); further reads wait for an engine to come free.
// Engines are loaded one at a time in the whole process, and never while the reader reads: the
// engine keeps some of its settings process-wide.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/imaging/image.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tolvane::platform::ocr {

struct ReadPoint {
    double x = 0, y = 0;
};

// One recognised character of a line, with the box of its ink.
struct ReadSymbol {
    std::string text;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool starts_word = false;  // the first character of a word
};

// One recognised text line.
struct ReadItem {
    std::vector<ReadPoint> box;  // corners clockwise from the top left, origin at the image's top left
    std::string text;            // as the engine gives it, without its line ends
    double confidence = 0;       // 0..1
    std::vector<ReadSymbol> symbols;  // the line's characters in reading order (none when not known)
};

class TextReader {
public:
    virtual ~TextReader() = default;
    // Throws OcrError when the image cannot be decoded or the engine fails; no text is no items.
    virtual std::vector<ReadItem> read_file(const std::string& image_path) = 0;
    // The same for a picture in memory, as decoded from a file (any mode); boxes are in its
    // pixels. A reader that only reads files refuses with OcrError.
    virtual std::vector<ReadItem> read_image(const imaging::Image& picture);
    // Makes ready what `reads` reads at once need; called before they start, never beside them.
    virtual void prepare_reads(int reads) { (void)reads; }
};

// The picture as the engine reads it: transparent parts laid over white paper (not the colour
// under them, which is often black), in grey or RGB. A picture already so comes back as it is.
[[nodiscard]] imaging::Image reading_page(const imaging::Image& picture);

class TesseractReader final : public TextReader {
public:
    // Loads the models of the languages (in order: the first is preferred) from the folder. The
    // thread count bounds the reads at once (at least 1); each read runs on one thread. Throws
    // OcrError when a model cannot be loaded, here or in prepare_reads.
    TesseractReader(const std::string& model_folder, std::vector<std::string> languages, int threads);
    ~TesseractReader() override;
    TesseractReader(const TesseractReader&) = delete;
    TesseractReader& operator=(const TesseractReader&) = delete;

    std::vector<ReadItem> read_file(const std::string& image_path) override;
    std::vector<ReadItem> read_image(const imaging::Image& picture) override;
    // Loads engines until there are `reads` of them, or the thread count.
    void prepare_reads(int reads) override;

    [[nodiscard]] const std::vector<std::string>& languages() const noexcept { return languages_; }
    [[nodiscard]] int threads() const noexcept { return threads_; }
    // The engines loaded so far.
    [[nodiscard]] int engine_count() const;

private:
    using Engine = std::unique_ptr<tesseract::TessBaseAPI>;
    Engine load_engine() const;
    Engine take_engine();
    void give_back(Engine engine);
    // Reads a grey or RGB page; `what` names it in the failure message.
    std::vector<ReadItem> read_page(const imaging::Image& page, const std::string& what);

    std::string model_folder_;
    std::vector<std::string> languages_;
    int threads_;
    mutable std::mutex mutex_;
    std::condition_variable engine_freed_;
    std::vector<Engine> idle_;  // loaded engines that no read holds
    int engines_ = 0;           // loaded engines, idle or reading
};

}  // namespace tolvane::platform::ocr
