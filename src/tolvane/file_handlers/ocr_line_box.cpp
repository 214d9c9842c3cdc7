#include "tolvane/file_handlers/ocr_line_box.h"

#include <algorithm>

#include "platform/imaging/font.h"

namespace tolvane::file_handlers::detail {
namespace {

namespace imaging = platform::imaging;

// Large enough that the measured ink is not rounded to whole pixels of any weight.
constexpr int REFERENCE_SIZE = 200;
// Text without letters of the face: capitals to descenders.
constexpr std::string_view STAND_IN_TEXT = "Hp";

struct Reference {
    imaging::Font font = imaging::Font::builtin(REFERENCE_SIZE);
    double line_height = font.line_height();
    // The lowest ink height a text is measured by: punctuation alone ("-", ".") would otherwise
    // make a line of its few pixels look like one of huge type.
    double least_ink_height = [this] {
        const imaging::TextBox x = font.text_bbox("x");
        return x.bottom - x.top;
    }();
};

const Reference& reference() {
    static const Reference made;
    return made;
}

}  // namespace

LineBand full_line_band(double ink_top, double ink_bottom, std::string_view text) {
    const Reference& face = reference();
    imaging::TextBox ink = face.font.covers(text) ? face.font.text_bbox(text) : imaging::TextBox{};
    if (ink.bottom <= ink.top) ink = face.font.text_bbox(STAND_IN_TEXT);
    const double source_height = std::max(1.0, ink_bottom - ink_top);
    // Pixels of the image per pixel of the reference face.
    const double scale = source_height / std::max(ink.bottom - ink.top, face.least_ink_height);
    LineBand band;
    band.top = std::min(ink_top, ink_top - scale * ink.top);
    band.bottom = std::max(ink_bottom, ink_bottom + scale * (face.line_height - ink.bottom));
    band.font_size = scale * REFERENCE_SIZE;
    return band;
}

void widen_to_line_band(OCRLine& line) {
    const LineBand band = full_line_band(line.top, line.bottom, line.text);
    // The polygon is stretched with the box, so that a turned line's corners stay its corners.
    const double old_height = line.bottom - line.top;
    for (OCRPoint& point : line.polygon) {
        const double share = old_height > 0 ? (point.y - line.top) / old_height : 0.0;
        point.y = band.top + share * (band.bottom - band.top);
    }
    // The ink's own rows stay known: what lies in the band above or below them is no glyph.
    line.ink_top = line.top;
    line.ink_bottom = line.bottom;
    line.top = band.top;
    line.bottom = band.bottom;
    line.font_size = std::max(10.0, band.font_size);
}

}  // namespace tolvane::file_handlers::detail
