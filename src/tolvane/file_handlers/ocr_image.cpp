/*
 * Prepares the copy of a picture that OCR reads: flattened onto white, turned grey,
 * contrast-stretched and doubled, either in memory or from one file into another.
 */
#include "tolvane/file_handlers/ocr_image.h"

#include "platform/imaging/codecs.h"
#include "platform/imaging/image.h"
#include "platform/imaging/resample.h"

namespace tolvane::file_handlers::detail {
namespace {

namespace imaging = platform::imaging;

// Transparent parts count as white paper, as the reader sees them.
imaging::Image grey_on_white(const imaging::Image& image) {
    return imaging::on_white(image).convert(imaging::Mode::L);
}

}  // namespace

imaging::Image prepared_ocr_image(const imaging::Image& picture, int threads) {
    const imaging::Image grey = imaging::autocontrast(grey_on_white(picture));
    // A 300x200 picture comes out 600x400.
    return imaging::resize(grey, grey.width() * 2, grey.height() * 2, imaging::Resample::Lanczos, threads);
}

void preprocess_ocr_image(const std::filesystem::path& source, const std::filesystem::path& destination) {
    // Enlarged on one thread, the default.
    imaging::save_image(prepared_ocr_image(imaging::open_image(source.string())), destination.string());
}

}  // namespace tolvane::file_handlers::detail
