#include "platform/imaging/codecs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include <leptonica/allheaders.h>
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

bool looks_like_jpeg(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The size that the file's header declares, read without decoding its pixels; nothing for a
// format whose header the reader does not know.
std::optional<std::pair<long long, long long>> declared_size(const std::vector<unsigned char>& bytes) {
    // The header reader reports a file it does not know on the standard error, process-wide.
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    if (bytes.empty() ||
        pixReadHeaderMem(bytes.data(), bytes.size(), &format, &width, &height, &bits, &samples, &colormap) != 0) {
        return std::nullopt;
    }
    return std::pair<long long, long long>{width, height};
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

ImageTooLargeError::ImageTooLargeError(long long width, long long height)
    : ImageError("The image has too many pixels: " + std::to_string(width) + " x " + std::to_string(height)),
      width_(width),
      height_(height) {}

namespace detail {

void check_pixel_count(long long width, long long height, long long max_pixels) {
    if (max_pixels > 0 && width * height > max_pixels) throw ImageTooLargeError(width, height);
}

bool jpeg_stream_is_complete(const std::vector<unsigned char>& bytes) {
    // Markers up to the first scan, each segment skipped by its length; the scan's coded data
    // holds no end marker (0xFF in it is followed by 0 or a restart marker), so one after it
    // means the stream is whole. Data that a camera appends after the end does not matter.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return true;  // off the marker track: not ours to judge
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9) return true;
        const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (marker == 0xDA) {
            for (std::size_t i = at + 2 + length; i + 1 < bytes.size(); ++i) {
                if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) return true;
            }
            return false;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace detail

Image open_image(const std::string& path, long long max_pixels) {
    const std::vector<unsigned char> bytes = read_bytes(path);
    const std::string undecodable = "The image file cannot be decoded: " + path;
    if (detail::looks_like_gif(bytes)) {
        try {
            return detail::decode_gif(bytes, max_pixels);
        } catch (const ImageTooLargeError&) {
            throw;
        } catch (const ImageError&) {
            throw ImageError(undecodable);
        }
    }
    if (const auto size = declared_size(bytes)) detail::check_pixel_count(size->first, size->second, max_pixels);
    const bool jpeg = looks_like_jpeg(bytes);
    if (jpeg && !detail::jpeg_stream_is_complete(bytes)) throw ImageError(undecodable);
    cv::Mat decoded;
    try {
        // A JPEG holds neither alpha nor deep samples, so it can be read in the mode that
        // applies its EXIF orientation; the other formats keep their alpha and depth.
        decoded = cv::imdecode(bytes, jpeg ? cv::IMREAD_ANYCOLOR : cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        decoded.release();
    }
    if (decoded.empty()) throw ImageError(undecodable);
    detail::check_pixel_count(decoded.cols, decoded.rows, max_pixels);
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
