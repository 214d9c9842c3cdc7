#pragma once
// The fonts that translated image text is drawn in, and how its size is chosen: a font name
// resolved against the managed font files (exact stem, part of a stem, then well-known families),
// loading with a chain of fall-backs that ends in the built-in font, measuring the ink of a text,
// and the largest size at which a text fits a box. Texts are never wrapped or shortened here.
//
// Sizes are pixels of the image drawn on (the source enlarged by the render scale).
// Threads: safe on any thread; fonts are shared by the imaging layer.

#include <functional>
#include <optional>
#include <string>

#include "platform/imaging/font.h"
#include "tolvane/models.h"

namespace tolvane::file_handlers {

inline constexpr const char* DEFAULT_IMAGE_OUTPUT_FONT = "Roboto-Medium";

// The settings' `output_font_name`; when empty, the stem of the first managed font file in sorted
// order, or DEFAULT_IMAGE_OUTPUT_FONT when there is none.
std::string resolve_image_output_font_name(const BatchSettings& settings);

namespace detail {

// The managed font file for the name (compared in lower case): the first whose stem equals it,
// else whose stem contains it, else the first holding one of the well-known family keywords,
// else the first file; none without font files.
std::optional<std::string> font_path_for_name(const std::string& name);

// The named font at max(1, size); when it cannot be loaded, the first of the usual families that
// loads; the built-in font when none does.
platform::imaging::Font load_font(const std::string& name, int size);

// A font at any size.
using FontAtSize = std::function<platform::imaging::Font(int size)>;

// The named font, or a system font that has the text's characters when the named one lacks some,
// so that a translation into another script is not drawn as empty boxes.
FontAtSize font_for_text(const std::string& name, const std::string& text);

// The ink box of the (possibly multi-line) text drawn at the origin.
platform::imaging::TextBox text_bbox(const std::string& text, const platform::imaging::Font& font,
                                     double spacing = 0);

struct TextSize {
    double width = 1, height = 1;
};
// The ink box's width and height, each at least 1.
TextSize measure_text(const std::string& text, const platform::imaging::Font& font, double spacing = 0);

struct FittedText {
    platform::imaging::Font font;
    std::string text;
    double width = 1, height = 1;
    double spacing = 0;
};

// The largest size, from a start size below the box height down to 1, at which the text fits the
// box less a margin ("fit", the default) or the whole box ("grow"); size 1 when none does.
FittedText fit_image_font_mode(const std::string& text, const std::string& font_name, double box_width,
                               double box_height, const std::string& overflow_mode);
FittedText fit_image_font_mode(const std::string& text, const FontAtSize& font, double box_width,
                               double box_height, const std::string& overflow_mode);

}  // namespace detail
}  // namespace tolvane::file_handlers
