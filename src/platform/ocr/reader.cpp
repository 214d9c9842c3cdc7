#include "platform/ocr/reader.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/imaging/codecs.h"
#include "platform/ocr/ocr_error.h"

namespace tolvane::platform::ocr {
namespace {

namespace imaging = platform::imaging;

std::string joined_languages(const std::vector<std::string>& languages) {
    std::string out;
    for (const std::string& language : languages) {
        if (!out.empty()) out += '+';
        out += language;
    }
    return out;
}

// The engine and its image library print diagnostics through process-wide settings.
void silence_engine_diagnostics(tesseract::TessBaseAPI& api) {
    setMsgSeverity(L_SEVERITY_NONE);
    api.SetVariable("debug_file", "/dev/null");
}

// The picture decoded as the image handler decodes it (upright, first frame), so that the lines'
// boxes fit the pixels it draws on.
imaging::Image page_image(const std::string& path) {
    try {
        return reading_page(imaging::open_image(path));
    } catch (const imaging::ImageError& error) {
        throw OcrError("The OCR engine could not read the image " + path + " (" + error.what() + ")");
    }
}

// Tesseract's networks run their loops in OpenMP teams of a fixed size. A one-team host league
// with a thread limit is the only bound that reaches them from inside a running process (the
// environment variables are read once, when the OpenMP runtime loads). Every read runs on one
// thread: the loops are far too short for a team, whose threads spin between them and, on a
// busy machine, slow the read down many times; reads go in parallel instead.
int recognise_on_one_thread(tesseract::TessBaseAPI& api) {
    int status = 0;
#pragma omp teams num_teams(1) thread_limit(1)
    status = api.Recognize(nullptr);
    return status;
}

// The box and text of the element of the level at the iterator; nothing for an empty one.
struct BoxedText {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string text;
};
std::optional<BoxedText> boxed_text(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
    if (it.Empty(level)) return std::nullopt;
    BoxedText boxed;
    if (!it.BoundingBox(level, &boxed.left, &boxed.top, &boxed.right, &boxed.bottom)) return std::nullopt;
    std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    if (!text) return std::nullopt;
    boxed.text = text.get();
    return boxed;
}

// The line at the iterator, which stands at its first character.
std::optional<ReadItem> line_at(const tesseract::ResultIterator& it) {
    std::optional<BoxedText> line = boxed_text(it, tesseract::RIL_TEXTLINE);
    if (!line) return std::nullopt;
    const double left = line->left, top = line->top, right = line->right, bottom = line->bottom;
    ReadItem item;
    item.box = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    item.text = std::move(line->text);
    // The engine ends a line with a line end, and the last line of a paragraph with two.
    while (!item.text.empty() && item.text.back() == '\n') item.text.pop_back();
    item.confidence = std::clamp(it.Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
    return item;
}

std::optional<ReadSymbol> symbol_at(const tesseract::ResultIterator& it) {
    std::optional<BoxedText> symbol = boxed_text(it, tesseract::RIL_SYMBOL);
    if (!symbol) return std::nullopt;
    return ReadSymbol{std::move(symbol->text), double(symbol->left), double(symbol->top), double(symbol->right),
                      double(symbol->bottom), it.IsAtBeginningOf(tesseract::RIL_WORD)};
}

// The lines with their characters: the iterator walks character by character, and a line begins
// at its first.
std::vector<ReadItem> text_lines(tesseract::TessBaseAPI& api) {
    std::vector<ReadItem> items;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return items;
    bool in_line = false;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            std::optional<ReadItem> line = line_at(*it);
            in_line = line.has_value();
            if (line) items.push_back(std::move(*line));
        }
        if (!in_line) continue;
        if (std::optional<ReadSymbol> symbol = symbol_at(*it)) items.back().symbols.push_back(std::move(*symbol));
    } while (it->Next(tesseract::RIL_SYMBOL));
    return items;
}

}  // namespace

std::vector<ReadItem> TextReader::read_image(const imaging::Image&) {
    throw OcrError("This OCR reader reads image files only");
}

imaging::Image reading_page(const imaging::Image& picture) {
    if (picture.mode() != imaging::Mode::RGBA) return picture;
    return imaging::on_white(picture).convert(imaging::Mode::RGB);
}

TesseractReader::TesseractReader(const std::string& model_folder, std::vector<std::string> languages,
                                 int threads)
    : model_folder_(model_folder), languages_(std::move(languages)), threads_(std::max(1, threads)) {
    idle_.push_back(load_engine());
    engines_ = 1;
}

TesseractReader::~TesseractReader() {
    for (Engine& engine : idle_) engine->End();
}

int TesseractReader::engine_count() const {
    const std::lock_guard lock(mutex_);
    return engines_;
}

// Loading an engine sets settings that the engine keeps process-wide (its diagnostics among them).
std::mutex& engine_loading() {
    static std::mutex loading;
    return loading;
}

TesseractReader::Engine TesseractReader::load_engine() const {
    const std::lock_guard loading(engine_loading());
    const std::string joined = joined_languages(languages_);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    silence_engine_diagnostics(*api);
    if (languages_.empty() ||
        api->Init(model_folder_.c_str(), joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        throw OcrError("The OCR engine could not load its model files for \"" + joined + "\" from " +
                       model_folder_);
    }
    // Init resets every setting, so they follow it.
    silence_engine_diagnostics(*api);
    // Sparse text keeps each label, button and column of a screenshot, slide or sign a line of its
    // own, where full page layout joins neighbouring columns into one line; global Otsu
    // thresholding reads light text on dark panels, which the local methods lose.
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    api->SetVariable("thresholding_method", "0");
    return api;
}

TesseractReader::Engine TesseractReader::take_engine() {
    std::unique_lock lock(mutex_);
    engine_freed_.wait(lock, [this] { return !idle_.empty(); });
    Engine engine = std::move(idle_.back());
    idle_.pop_back();
    return engine;
}

void TesseractReader::prepare_reads(int reads) {
    const int wanted = std::min(std::max(1, reads), threads_);
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (engines_ >= wanted) return;
            ++engines_;
        }
        Engine engine;
        try {
            engine = load_engine();
        } catch (...) {
            const std::lock_guard lock(mutex_);
            --engines_;
            throw;
        }
        give_back(std::move(engine));
    }
}

void TesseractReader::give_back(Engine engine) {
    {
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(engine));
    }
    engine_freed_.notify_one();
}

std::vector<ReadItem> TesseractReader::read_page(const imaging::Image& page, const std::string& what) {
    Engine engine = take_engine();
    tesseract::TessBaseAPI& api = *engine;
    int status = 0;
    std::vector<ReadItem> items;
    try {
        const cv::Mat& pixels = page.pixels();
        api.SetImage(pixels.data, pixels.cols, pixels.rows, pixels.channels(), static_cast<int>(pixels.step));
        status = recognise_on_one_thread(api);
        if (status == 0) items = text_lines(api);
    } catch (...) {
        api.Clear();
        give_back(std::move(engine));
        throw;
    }
    api.Clear();
    give_back(std::move(engine));
    if (status != 0) throw OcrError("The OCR engine failed to read " + what);
    return items;
}

std::vector<ReadItem> TesseractReader::read_image(const imaging::Image& picture) {
    if (picture.mode() != imaging::Mode::RGBA) return read_page(picture, "the picture");  // no copy
    return read_page(reading_page(picture), "the picture");
}

std::vector<ReadItem> TesseractReader::read_file(const std::string& image_path) {
    return read_page(page_image(image_path), "the image " + image_path);
}

}  // namespace tolvane::platform::ocr
