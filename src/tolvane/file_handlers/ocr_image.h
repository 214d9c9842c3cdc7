#pragma once
// The prepared copy of an image that OCR reads beside the original: 8-bit grey, its grey levels
// stretched so that the darkest becomes black and the brightest white, enlarged to twice its
// width and height with Lanczos resampling. Small and low-contrast text reads better so.

#include <filesystem>

#include "platform/imaging/image.h"

namespace tolvane::file_handlers::detail {

// The prepared copy of a picture as decoded from its file, enlarged on up to `threads` threads.
platform::imaging::Image prepared_ocr_image(const platform::imaging::Image& picture, int threads = 1);

// Writes the prepared copy of the source image to the destination (PNG); throws on failure.
void preprocess_ocr_image(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace tolvane::file_handlers::detail
