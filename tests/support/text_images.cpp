/*
 * Makes test images. render_text_scene draws text scenes with cairo and FreeType fonts and reports
 * where each text's ink lands in image pixels. The scene is drawn as background, then rotation,
 * texture, panels and texts. It is then copied into OpenCV, noised and written either as JPEG or
 * through the platform image codecs. Other functions build image bytes by hand: an EXIF
 * orientation inserted into a JPEG, and PNG and GIF files whose headers declare chosen dimensions.
 */
#include "support/text_images.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "platform/imaging/codecs.h"
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace fs = std::filesystem;

namespace tolvane::testing {
namespace {

FT_Library freetype() {
    // One library for the whole test run; faces made from it live as long as cairo keeps them.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) throw std::runtime_error("FreeType could not be initialised");
        return made;
    }();
    return library;
}

// Ties the FreeType face to the cairo face through user data, so FT_Done_Face runs when cairo
// drops its last reference. The one static key serves every face, since each face hangs on its own
// cairo face.
cairo_font_face_t* load_font_face(const fs::path& file) {
    FT_Face face = nullptr;
    if (FT_New_Face(freetype(), file.c_str(), 0, &face) != 0) {
        throw std::runtime_error("cannot load font " + file.string());
    }
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    static const cairo_user_data_key_t key{};
    cairo_font_face_set_user_data(font, &key, face,
                                  [](void* data) { FT_Done_Face(static_cast<FT_Face>(data)); });
    return font;
}

// Lets unique_ptr release each of the three cairo object kinds with its matching destroy call.
struct CairoDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    void operator()(cairo_t* context) const { cairo_destroy(context); }
    void operator()(cairo_font_face_t* font) const { cairo_font_face_destroy(font); }
};

void set_colour(cairo_t* cr, const Colour& colour) {
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

// Maps the four corners of the text's extents through the current rotation into device pixels and
// keeps their minima and maxima. Unrotated, with x 10, baseline 50, bearings 1 and -8, width 20
// and height 9, the box spans 11 to 31 across and 42 to 51 down.
InkBox ink_box(cairo_t* cr, const SceneText& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.text.c_str(), &extents);
    const double left = text.x + extents.x_bearing;
    const double top = text.baseline + extents.y_bearing;
    InkBox box{text.text, 1e9, 1e9, -1e9, -1e9};
    for (double x : {left, left + extents.width}) {
        for (double y : {top, top + extents.height}) {
            double dx = x, dy = y;
            cairo_user_to_device(cr, &dx, &dy);
            box.x0 = std::min(box.x0, dx);
            box.x1 = std::max(box.x1, dx);
            box.top = std::min(box.top, dy);
            box.bottom = std::max(box.bottom, dy);
        }
    }
    return box;
}

// The panel's outline, moved inwards by `inset`.
void panel_path(cairo_t* cr, const TextPanel& panel, double inset) {
    const double x = panel.x + inset, y = panel.y + inset;
    const double width = panel.width - 2 * inset, height = panel.height - 2 * inset;
    // Scales a unit circle into the ellipse inside save/restore, so only this path is stretched;
    // the path itself survives the restore.
    if (panel.ellipse) {
        cairo_save(cr);
        cairo_translate(cr, x + width / 2, y + height / 2);
        cairo_scale(cr, width / 2, height / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
        return;
    }
    // Shrinking the radius by the inset keeps the inner corners concentric with the rim's. The
    // clamp keeps it between 0 and half the shorter side.
    const double radius = std::clamp(panel.corner_radius - inset, 0.0, std::min(width, height) / 2);
    const double pi = std::numbers::pi;
    // Starts a new sub-path so that the first arc does not draw a line from an earlier current
    // point. The four arcs then run top-right, bottom-right, bottom-left, top-left.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -pi / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, pi / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, pi / 2, pi);
    cairo_arc(cr, x + radius, y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void draw_texture(cairo_t* cr, const TextScene& scene) {
    std::mt19937 random(scene.noise_seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // One rectangle per 60 pixels of area: a 600 x 400 scene gets 4000, each 2 to 12 wide and 1 to
    // 4 tall. A given seed always gives the same texture.
    const int strokes = scene.width * scene.height / 60;
    for (int i = 0; i < strokes; ++i) {
        // Moves the background by up to texture_contrast levels of 255 either way, clamped into
        // range.
        const double shade = (2 * unit(random) - 1) * scene.texture_contrast / 255.0;
        cairo_set_source_rgb(cr, std::clamp(scene.background.red + shade, 0.0, 1.0),
                             std::clamp(scene.background.green + shade, 0.0, 1.0),
                             std::clamp(scene.background.blue + shade, 0.0, 1.0));
        cairo_rectangle(cr, unit(random) * scene.width, unit(random) * scene.height, 2 + 10 * unit(random),
                        1 + 3 * unit(random));
        cairo_fill(cr);
    }
}

// Adds Gaussian noise to the three colour channels in 16-bit signed form, so that negative values
// can be added. The alpha channel is left alone.
void add_noise(cv::Mat& bgra, double sigma, unsigned seed) {
    cv::Mat channels[4];
    cv::split(bgra, channels);
    cv::RNG rng(seed);
    for (int c = 0; c < 3; ++c) {
        cv::Mat noise(bgra.size(), CV_16S);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
        cv::Mat widened;
        channels[c].convertTo(widened, CV_16S);
        widened += noise;
        widened.convertTo(channels[c], CV_8U);  // saturates
    }
    cv::merge(channels, 4, bgra);
}

// Appends the lowest `bytes` bytes of value, most significant first.
void put_big_endian(std::string& out, unsigned long value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds one PNG chunk: the length of the data, the type and data, then the CRC-32 over the type
// and data, computed bit by bit.
std::string png_chunk(const std::string& type, const std::string& data) {
    std::string chunk;
    put_big_endian(chunk, data.size(), 4);
    const std::string body = type + data;
    chunk += body;
    unsigned long crc = 0xFFFFFFFFUL;  // the CRC-32 of PNG
    for (const char c : body) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320UL & (0UL - (crc & 1)));
    }
    put_big_endian(chunk, crc ^ 0xFFFFFFFFUL, 4);
    return chunk;
}

}  // namespace

// Inserts the EXIF segment right after the JPEG's first two bytes, ahead of every existing
// segment.
std::string with_exif_orientation(const std::string& jpeg, int orientation) {
    if (jpeg.size() < 2 || static_cast<unsigned char>(jpeg[0]) != 0xFF) throw std::runtime_error("not a JPEG");
    // A big-endian TIFF structure with one entry in its first directory: Orientation (0x0112),
    // a SHORT, count 1.
    std::string tiff = std::string("MM\0*", 4);
    // The first directory starts at offset 8, right after the header. The 2-byte value is followed
    // by 2 zero bytes to fill the entry's 4-byte value field.
    put_big_endian(tiff, 8, 4);
    put_big_endian(tiff, 1, 2);
    put_big_endian(tiff, 0x0112, 2);
    put_big_endian(tiff, 3, 2);
    put_big_endian(tiff, 1, 4);
    put_big_endian(tiff, static_cast<unsigned long>(orientation), 2);
    put_big_endian(tiff, 0, 2);
    put_big_endian(tiff, 0, 4);  // no further directory
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    std::string segment = "\xFF\xE1";
    // The length counts its own two bytes: 6 + 26 bytes of payload give 34.
    put_big_endian(segment, payload.size() + 2, 2);
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// Only the IHDR chunk carries the size; the IDAT chunk holds 16 zero bytes rather than pixel data
// for that size.
std::string png_declaring(int width, int height) {
    std::string header;
    put_big_endian(header, static_cast<unsigned long>(width), 4);
    put_big_endian(header, static_cast<unsigned long>(height), 4);
    header += std::string("\x08\x02\0\0\0", 5);  // 8-bit RGB
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", std::string(16, '\0')) +
           png_chunk("IEND", "");
}

// Writes the width and height low byte first, both for the screen and again for the single frame.
std::string gif_declaring(int width, int height) {
    std::string gif = "GIF89a";
    gif += static_cast<char>(width & 0xFF);
    gif += static_cast<char>(width >> 8);
    gif += static_cast<char>(height & 0xFF);
    gif += static_cast<char>(height >> 8);
    gif += std::string("\x80\0\0", 3);                      // a global table of two colours
    gif += std::string("\0\0\0\xFF\xFF\xFF", 6);
    gif += std::string(",\0\0\0\0", 5);                    // one frame over the whole screen
    gif += static_cast<char>(width & 0xFF);
    gif += static_cast<char>(width >> 8);
    gif += static_cast<char>(height & 0xFF);
    gif += static_cast<char>(height >> 8);
    gif += std::string("\0\x02\x02\x4C\x01\0;", 8);  // a few codes, then the end
    return gif;
}

// Absolute paths are kept as they are. A relative name is joined, as given, below assets/fonts of
// the checkout.
fs::path test_font_path(const std::string& font) {
    const fs::path path(font);
    if (path.is_absolute()) return path;
    return fs::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "assets" / "fonts" / path;
}

// The returned boxes come in the order of scene.texts, in pixels of the written image.
std::vector<InkBox> render_text_scene(const TextScene& scene, const fs::path& path) {
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scene.width, scene.height));
    std::unique_ptr<cairo_t, CairoDeleter> context(cairo_create(surface.get()));
    std::unique_ptr<cairo_font_face_t, CairoDeleter> font(load_font_face(test_font_path(scene.font)));
    cairo_t* cr = context.get();

    // Paints before rotating, so the whole surface gets the background and no corners stay
    // transparent.
    set_colour(cr, scene.background);
    cairo_paint(cr);
    const double cx = scene.width / 2.0, cy = scene.height / 2.0;
    // Rotates about the image centre, so texture, panels and texts all turn together; the ink
    // boxes follow through the device transform.
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, scene.rotation_degrees * std::numbers::pi / 180.0);
    cairo_translate(cr, -cx, -cy);

    if (scene.texture_contrast > 0) draw_texture(cr, scene);
    // Fills the full outline in the rim colour, then the outline inset by rim_width in the panel
    // colour, which leaves a rim of that width.
    for (const TextPanel& panel : scene.panels) {
        if (panel.rim_width > 0) {
            set_colour(cr, panel.rim_colour);
            panel_path(cr, panel, 0);
            cairo_fill(cr);
        }
        set_colour(cr, panel.colour);
        panel_path(cr, panel, panel.rim_width);
        cairo_fill(cr);
    }
    cairo_set_font_face(cr, font.get());
    std::vector<InkBox> boxes;
    for (const SceneText& text : scene.texts) {
        cairo_set_font_size(cr, text.size);
        set_colour(cr, text.colour);
        cairo_move_to(cr, text.x, text.baseline);
        cairo_show_text(cr, text.text.c_str());
        // Measures after setting this text's size, so the extents match the glyphs just drawn.
        boxes.push_back(ink_box(cr, text));
    }
    // Flushing before reading the pixel data lets every pending drawing reach the buffer.
    cairo_surface_flush(surface.get());

    cv::Mat bgra(scene.height, scene.width, CV_8UC4, cairo_image_surface_get_data(surface.get()),
                 static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())));
    // The cloned Mat only wraps cairo's buffer, which the surface frees on return. Noise and
    // encoding work on the copy.
    cv::Mat image = bgra.clone();
    if (scene.noise_sigma > 0) add_noise(image, scene.noise_sigma, scene.noise_seed);
    const std::string suffix = path.extension().string();
    // JPEG is written only with a positive quality and a lower-case .jpg or .jpeg suffix; alpha is
    // dropped first.
    if (scene.jpeg_quality > 0 && (suffix == ".jpg" || suffix == ".jpeg")) {
        cv::Mat bgr;
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
        if (!cv::imwrite(path.string(), bgr, {cv::IMWRITE_JPEG_QUALITY, scene.jpeg_quality})) {
            throw std::runtime_error("cannot write " + path.string());
        }
        return boxes;
    }
    // Every other case goes through the platform codec as RGB, which also drops alpha.
    cv::Mat rgb;
    cv::cvtColor(image, rgb, cv::COLOR_BGRA2RGB);
    platform::imaging::save_image(platform::imaging::Image(std::move(rgb), platform::imaging::Mode::RGB),
                                  path.string());
    return boxes;
}

}  // namespace tolvane::testing
