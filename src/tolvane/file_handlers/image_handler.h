#pragma once
// The image handler. The image is enlarged by the render scale, its text read with OCR, grouped
// into blocks and translated; then, line by line, the source glyphs are erased and the translation
// drawn in their place with a fitted size, the source's text colour and an alignment taken from
// the layout; finally the image is reduced to its source size and written in the source's format.
//
// The output file is written once every line is drawn, so a failed or stopped job leaves none.
// Threads: runs on the batch worker thread, one image at a time, and spreads its work over up to
// the settings' `threads` threads of its own; the output is the same on any number of them.

#include <string>

#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

inline constexpr const char* IMAGE_PROGRESS_STAGE = "Translating image text";

// The most pixels a source image may have. Enlarged by the render scale (36 bytes per source
// pixel at the default scale), with OCR's reads and the erasing of its lines, a job takes about
// 55 to 70 bytes per source pixel at its peak (measured on a 12-megapixel photo on 1 and 8
// threads), so this bound (a 16-megapixel photo, a 5K screenshot) keeps a job within about 1.1 GB.
inline constexpr long long MAX_IMAGE_PIXELS = 16'000'000;

// Returns the path written: the destination with the source's suffix as written (".png" when the
// source has none). Throws BatchCancelledError on a stop request between lines; an image of
// more than MAX_IMAGE_PIXELS fails before it is decoded; an image that cannot be read or
// written, an OCR failure (a picture without text among them) and an engine failure end the job
// with their message.
std::string handle_image(const std::string& source_path, const std::string& destination_path,
                         translation::TranslationEngine& engine, const BatchSettings& settings);

namespace detail {

// The settings' image_render_scale, 3.0 when zero or not a number, kept within 1.0..4.0.
double image_render_scale(const BatchSettings& settings);

// "The image is too large to translate: {width} × {height} pixels (at most {limit} million)."
std::string image_too_large_message(long long width, long long height);

// The destination with its suffix replaced by the source's, letter case kept.
std::string image_output_path(const std::string& source_path, const std::string& destination_path);

}  // namespace detail
}  // namespace tolvane::file_handlers
