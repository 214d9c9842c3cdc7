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

void preprocess_ocr_image(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const imaging::Image grey = imaging::autocontrast(grey_on_white(imaging::open_image(source.string())));
    const imaging::Image enlarged =
        imaging::resize(grey, grey.width() * 2, grey.height() * 2, imaging::Resample::Lanczos);
    imaging::save_image(enlarged, destination.string());
}

}  // namespace tolvane::file_handlers::detail
