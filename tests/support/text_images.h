#pragma once
// Images with known text for OCR tests: panels and text lines drawn with a TrueType font through
// cairo, optionally turned about the image centre and overlaid with noise, saved by extension
// (any suffix the imaging layer writes). The renderer gives back the ink box of every line as it
// lies in the saved image, so tests can check both what was read and where.

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::testing {

struct Colour {
    double red = 0, green = 0, blue = 0;  // 0..1
};

inline constexpr Colour BLACK{0, 0, 0};
inline constexpr Colour WHITE{1, 1, 1};

struct TextPanel {
    double x = 0, y = 0, width = 0, height = 0;
    Colour colour;
    double corner_radius = 0;  // rounded corners
    double rim_width = 0;      // a rim of this width along the panel's edge, inside it
    Colour rim_colour;
    bool ellipse = false;      // the ellipse within the box instead (an icon's parts)
};

struct SceneText {
    std::string text;
    double x = 0;         // left edge of the pen
    double baseline = 0;  // y of the baseline
    double size = 32;     // font size in pixels
    Colour colour = BLACK;
};

struct TextScene {
    int width = 800, height = 400;
    Colour background = WHITE;
    std::vector<TextPanel> panels;  // drawn before the texts
    std::vector<SceneText> texts;
    // A font file: a name in assets/fonts, or an absolute path.
    std::string font = "NotoSans-Medium.ttf";
    double rotation_degrees = 0;  // clockwise, about the centre, background filling the corners
    double noise_sigma = 0;       // Gaussian noise on every channel, in 0..255 levels
    unsigned noise_seed = 7;
    // A texture under the panels: small strokes up to this much lighter or darker than the
    // background, as on a wall or a pavement (drawn from the noise seed).
    double texture_contrast = 0;
    int jpeg_quality = 0;  // for a .jpg path: the encoder's quality, its default when 0
};

struct InkBox {
    std::string text;
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
};

// Draws the scene and writes it to the path (format by extension); the boxes follow scene.texts.
std::vector<InkBox> render_text_scene(const TextScene& scene, const std::filesystem::path& path);

// The JPEG file's bytes with an EXIF block that records the orientation (1..8; 6: the stored
// picture is to be turned a quarter clockwise to be seen upright, as phones save portrait photos).
std::string with_exif_orientation(const std::string& jpeg, int orientation);

// A PNG or GIF file whose header declares width x height pixels but that holds almost no pixel
// data: it shows whether a reader refuses the size before decoding.
std::string png_declaring(int width, int height);
std::string gif_declaring(int width, int height);

// The absolute path of a font named as in TextScene::font.
std::filesystem::path test_font_path(const std::string& font);

}  // namespace tolvane::testing
