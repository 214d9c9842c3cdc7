#include "platform/ocr/reader.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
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
// boxes fit the pixels it draws on; transparent parts read as white paper, not as the colour
// under them, which is often black.
imaging::Image page_image(const std::string& path) {
    imaging::Image image;
    try {
        image = imaging::on_white(imaging::open_image(path));
    } catch (const imaging::ImageError& error) {
        throw OcrError("The OCR engine could not read the image " + path + " (" + error.what() + ")");
    }
    return image.mode() == imaging::Mode::L ? std::move(image) : image.convert(imaging::Mode::RGB);
}

// Tesseract's networks run their loops in OpenMP teams of a fixed size. A one-team host league
// with a thread limit is the only bound that reaches them from inside a running process (the
// environment variables are read once, when the OpenMP runtime loads).
int recognise_with_thread_limit(tesseract::TessBaseAPI& api, int threads) {
    int status = 0;
#pragma omp teams num_teams(1) thread_limit(threads)
    status = api.Recognize(nullptr);
    return status;
}

std::vector<ReadItem> text_lines(tesseract::TessBaseAPI& api) {
    std::vector<ReadItem> items;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return items;
    constexpr auto LEVEL = tesseract::RIL_TEXTLINE;
    do {
        if (it->Empty(LEVEL)) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(LEVEL, &left, &top, &right, &bottom)) continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(LEVEL));
        if (!text) continue;
        ReadItem item;
        item.box = {{double(left), double(top)},
                    {double(right), double(top)},
                    {double(right), double(bottom)},
                    {double(left), double(bottom)}};
        item.text = text.get();
        // The engine ends a line with a line end, and the last line of a paragraph with two.
        while (!item.text.empty() && item.text.back() == '\n') item.text.pop_back();
        item.confidence = std::clamp(it->Confidence(LEVEL) / 100.0, 0.0, 1.0);
        items.push_back(std::move(item));
    } while (it->Next(LEVEL));
    return items;
}

}  // namespace

TesseractReader::TesseractReader(const std::string& model_folder, std::vector<std::string> languages,
                                 int threads)
    : languages_(std::move(languages)),
      threads_(std::max(1, threads)),
      api_(std::make_unique<tesseract::TessBaseAPI>()) {
    const std::string joined = joined_languages(languages_);
    silence_engine_diagnostics(*api_);
    if (languages_.empty() ||
        api_->Init(model_folder.c_str(), joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        throw OcrError("The OCR engine could not load its model files for \"" + joined + "\" from " +
                       model_folder);
    }
    // Init resets every setting, so they follow it.
    silence_engine_diagnostics(*api_);
    // Sparse text keeps each label, button and column of a screenshot, slide or sign a line of its
    // own, where full page layout joins neighbouring columns into one line; global Otsu
    // thresholding reads light text on dark panels, which the local methods lose.
    api_->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    api_->SetVariable("thresholding_method", "0");
}

TesseractReader::~TesseractReader() {
    api_->End();
}

std::vector<ReadItem> TesseractReader::read_file(const std::string& image_path) {
    const imaging::Image page = page_image(image_path);
    const cv::Mat& pixels = page.pixels();
    std::lock_guard lock(mutex_);
    api_->SetImage(pixels.data, pixels.cols, pixels.rows, pixels.channels(), static_cast<int>(pixels.step));
    const int status = recognise_with_thread_limit(*api_, threads_);
    if (status != 0) {
        api_->Clear();
        throw OcrError("The OCR engine failed to read the image " + image_path);
    }
    std::vector<ReadItem> items = text_lines(*api_);
    api_->Clear();
    return items;
}

}  // namespace tolvane::platform::ocr
