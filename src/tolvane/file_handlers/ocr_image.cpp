#include "tolvane/file_handlers/ocr_image.h"

#include <vector>

#include <opencv2/core.hpp>

#include "platform/imaging/codecs.h"
#include "platform/imaging/image.h"
#include "platform/imaging/resample.h"

namespace tolvane::file_handlers::detail {
namespace {

namespace imaging = platform::imaging;

// Transparent parts count as white paper, as the reader sees them.
imaging::Image grey_on_white(const imaging::Image& image) {
    imaging::Image grey = image.convert(imaging::Mode::L);
    if (image.mode() != imaging::Mode::RGBA) return grey;
    std::vector<cv::Mat> channels;
    cv::split(image.pixels(), channels);
    cv::Mat alpha, level, paper(grey.pixels().size(), CV_32F, cv::Scalar(255.0));
    channels[3].convertTo(alpha, CV_32F, 1.0 / 255.0);
    grey.pixels().convertTo(level, CV_32F);
    const cv::Mat blended = level.mul(alpha) + paper.mul(1.0 - alpha);
    blended.convertTo(grey.pixels(), CV_8U);
    return grey;
}

}  // namespace

void preprocess_ocr_image(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const imaging::Image grey = imaging::autocontrast(grey_on_white(imaging::open_image(source.string())));
    const imaging::Image enlarged =
        imaging::resize(grey, grey.width() * 2, grey.height() * 2, imaging::Resample::Lanczos);
    imaging::save_image(enlarged, destination.string());
}

}  // namespace tolvane::file_handlers::detail
