#include "tolvane/file_handlers/ocr_image.h"

#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tolvane::file_handlers::detail {
namespace {

// Transparent parts count as white paper, as the reader sees them.
cv::Mat grey_on_white(const cv::Mat& image) {
    cv::Mat grey;
    if (image.channels() == 4) {
        std::vector<cv::Mat> channels;
        cv::split(image, channels);
        cv::Mat colour;
        cv::merge(std::vector<cv::Mat>(channels.begin(), channels.begin() + 3), colour);
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        cv::Mat alpha, paper(grey.size(), CV_32F, cv::Scalar(255.0));
        channels[3].convertTo(alpha, CV_32F, 1.0 / 255.0);
        cv::Mat blended;
        grey.convertTo(blended, CV_32F);
        blended = blended.mul(alpha) + paper.mul(1.0 - alpha);
        blended.convertTo(grey, CV_8U);
    } else if (image.channels() == 3) {
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    } else {
        grey = image;
    }
    if (grey.depth() != CV_8U) {
        const double scale = grey.depth() == CV_16U ? 1.0 / 257.0 : 1.0;
        grey.convertTo(grey, CV_8U, scale);
    }
    return grey;
}

// Levels stretched linearly from the darkest present to the brightest; a flat image stays.
void stretch_contrast(cv::Mat& grey) {
    double darkest = 0, brightest = 0;
    cv::minMaxLoc(grey, &darkest, &brightest);
    if (brightest <= darkest) return;
    const double scale = 255.0 / (brightest - darkest);
    grey.convertTo(grey, CV_8U, scale, -darkest * scale);
}

}  // namespace

void preprocess_ocr_image(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const cv::Mat image = cv::imread(source.string(), cv::IMREAD_UNCHANGED);
    if (image.empty()) throw std::runtime_error("Could not read the image " + source.string());
    cv::Mat grey = grey_on_white(image);
    stretch_contrast(grey);
    cv::Mat enlarged;
    cv::resize(grey, enlarged, cv::Size(grey.cols * 2, grey.rows * 2), 0, 0, cv::INTER_LANCZOS4);
    if (!cv::imwrite(destination.string(), enlarged)) {
        throw std::runtime_error("Could not write the prepared image " + destination.string());
    }
}

}  // namespace tolvane::file_handlers::detail
