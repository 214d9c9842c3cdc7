#pragma once
// The fonts that PDF output draws with, known by name: TrueType (and OpenType) files registered
// under a name, and the standard font "Helvetica", drawn with a metric-compatible face found on
// the system (Liberation Sans, else Nimbus Sans, else DejaVu Sans).
//
// The registry is process-wide: a name, once registered, keeps its file until the process ends,
// and registering a second file under a taken name changes nothing. Widths are measured as the
// canvas draws: shaped with HarfBuzz, unhinted, linear in the size.
//
// Threads: the registry is guarded by a mutex; a registered font is immutable and may be used
// from any thread.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text/text_shaping.h"

using cairo_font_face_t = struct _cairo_font_face;

namespace tolvane::platform::pdf {

using text::ShapedGlyph;
using text::ShapedText;
using text::ShapingFace;

inline constexpr const char* STANDARD_FONT = "Helvetica";

// A font file that cannot be loaded, or a name that no font is registered under.
class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RegisteredFont {
public:
    RegisteredFont(std::string name, std::string path);
    ~RegisteredFont();
    RegisteredFont(const RegisteredFont&) = delete;
    RegisteredFont& operator=(const RegisteredFont&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // Ascent above and descent below the baseline in thousandths of the size; the descent is
    // negative, as font files give it.
    [[nodiscard]] double ascent() const noexcept { return ascent_; }
    [[nodiscard]] double descent() const noexcept { return descent_; }

    [[nodiscard]] ShapedText shape(std::string_view text) const { return shaping_.shape(text); }
    [[nodiscard]] bool covers(std::string_view text) const { return shaping_.covers(text); }
    // The text's advance width in points at the size.
    [[nodiscard]] double text_width(std::string_view text, double size) const;
    // The face cairo draws with; owned by this font.
    [[nodiscard]] cairo_font_face_t* cairo_face() const noexcept { return cairo_face_; }

private:
    std::string name_;
    std::string path_;
    double ascent_ = 0;
    double descent_ = 0;
    ShapingFace shaping_;
    cairo_font_face_t* cairo_face_ = nullptr;
};

// Registers the font file under the name unless the name is taken already. Throws FontError
// when the file cannot be loaded as a font.
void register_font(const std::string& name, const std::string& path);
[[nodiscard]] bool is_font_registered(const std::string& name);
// The font registered under the name; "Helvetica" is registered on its first use. Throws
// FontError for any other unknown name, and for "Helvetica" when the system has no face for it.
[[nodiscard]] const RegisteredFont& registered_font(const std::string& name);

}  // namespace tolvane::platform::pdf
