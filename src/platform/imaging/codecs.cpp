#include "platform/imaging/codecs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/imaging/gif_codec.h"

namespace fs = std::filesystem;

namespace tolvane::platform::imaging {
namespace {

std::string lower_suffix(const std::string& path) {
    std::string suffix = fs::path(path).extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix;
}

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) throw ImageError("The image file cannot be opened: " + path);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ImageError("The image file cannot be read: " + path);
    return bytes;
}

// OpenCV decodes to B, G, R(, A) with 8 or 16 bits; the image keeps R, G, B(, A) in 8 bits.
Image from_decoded(cv::Mat decoded) {
    if (decoded.depth() == CV_16U) {
        decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
    } else if (decoded.depth() != CV_8U) {
        cv::normalize(decoded, decoded, 0, 255, cv::NORM_MINMAX, CV_8U);
    }
    cv::Mat out;
    switch (decoded.channels()) {
        case 1:
            return {std::move(decoded), Mode::L};
        case 3:
            cv::cvtColor(decoded, out, cv::COLOR_BGR2RGB);
            return {std::move(out), Mode::RGB};
        case 4:
            cv::cvtColor(decoded, out, cv::COLOR_BGRA2RGBA);
            return {std::move(out), Mode::RGBA};
        default:
            throw ImageError("The image has an unsupported number of channels");
    }
}

cv::Mat codec_order(const Image& image) {
    cv::Mat out;
    switch (image.mode()) {
        case Mode::L:
            return image.pixels();
        case Mode::RGB:
            cv::cvtColor(image.pixels(), out, cv::COLOR_RGB2BGR);
            return out;
        case Mode::RGBA:
            cv::cvtColor(image.pixels(), out, cv::COLOR_RGBA2BGRA);
            return out;
    }
    return out;
}

std::vector<unsigned char> encoded(const Image& image, const std::string& suffix) {
    if (suffix == ".gif") return detail::encode_gif(image);
    if ((suffix == ".jpg" || suffix == ".jpeg") && image.mode() == Mode::RGBA) {
        throw ImageError("An image with transparency cannot be written as JPEG");
    }
    std::vector<unsigned char> bytes;
    try {
        if (!cv::imencode(suffix, codec_order(image), bytes)) throw ImageError("The " + suffix + " encoder failed");
    } catch (const cv::Exception& error) {
        throw ImageError("The " + suffix + " encoder failed: " + error.msg);
    }
    return bytes;
}

}  // namespace

Image open_image(const std::string& path) {
    const std::vector<unsigned char> bytes = read_bytes(path);
    if (detail::looks_like_gif(bytes)) return detail::decode_gif(bytes);
    cv::Mat decoded;
    try {
        decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        decoded.release();
    }
    if (decoded.empty()) throw ImageError("The image file cannot be decoded: " + path);
    return from_decoded(std::move(decoded));
}

bool can_save_suffix(const std::string& suffix) {
    static const std::vector<std::string> SUFFIXES = {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tif", ".tiff", ".webp"};
    const std::string lowered = lower_suffix("x" + suffix);
    return std::find(SUFFIXES.begin(), SUFFIXES.end(), lowered) != SUFFIXES.end();
}

void save_image(const Image& image, const std::string& path) {
    const std::string suffix = lower_suffix(path);
    if (!can_save_suffix(suffix)) throw ImageError("No image format is known for the file name " + path);
    if (image.empty()) throw ImageError("An empty image cannot be written");
    const std::vector<unsigned char> bytes = encoded(image, suffix);
    {
        std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out.fail()) return;
    }
    std::error_code ignored;
    fs::remove(fs::path(path), ignored);
    throw ImageError("The image file cannot be written: " + path);
}

}  // namespace tolvane::platform::imaging
