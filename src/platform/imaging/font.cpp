/*
 * Draws text into images. Font faces are loaded from a file or from the built-in bytes, once per
 * path, into a process-wide store whose mutex guards FreeType. Each face is wrapped in a Typeface
 * that pairs a cairo face with a shaping face and em-based metrics, and a Font hands out a shared
 * Typeface at a pixel size. Text is shaped line by line into positioned glyphs and measured for
 * its ink box. It is then filled, and stroked if asked, by cairo into an 8-bit coverage mask
 * clipped to the image. That mask is composited in a colour onto the pixels, and draw_text runs
 * render_text and blend_text in that order.
 */
#include "platform/imaging/font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/imaging/builtin_font.h"
#include "platform/text/text_shaping.h"

namespace tolvane::platform::imaging {
namespace detail {

// One face of a font file, shared by every size of it: the outlines cairo draws, the shaping
// HarfBuzz does, and the vertical metrics in em.
class Typeface {
public:
    Typeface(FT_Face face, std::string path, text::ShapingFace* shaping)
        : path_(std::move(path)), shaping_(shaping) {
        // Metrics are kept in em, so they scale by the pixel size. For example, ascender 1900,
        // descender -500 and 2048 units per em give ascent 0.928, descent 0.244 and line height
        // 1.172 em.
        ascent_ = static_cast<double>(face->ascender) / face->units_per_EM;
        descent_ = -static_cast<double>(face->descender) / face->units_per_EM;
        // Hinting and embedded bitmaps are switched off so the outlines scale exactly and match
        // the unhinted metrics used for layout.
        cairo_face_ = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        // Only the key's address matters; one static key serves every typeface.
        static cairo_user_data_key_t face_key;
        // Once the user data is attached, cairo calls release_face when its last reference to the
        // face goes. That can be later than this object's destructor, because cairo caches faces.
        if (cairo_font_face_status(cairo_face_) != CAIRO_STATUS_SUCCESS ||
            cairo_font_face_set_user_data(cairo_face_, &face_key, face, release_face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(cairo_face_);
            FT_Done_Face(face);  // made under the store's lock, which is held here
            throw ImageError("The font cannot be used for drawing: " + description());
        }
    }
    // Only this reference is dropped; the FreeType face is freed through release_face when cairo
    // lets go of it.
    ~Typeface() { cairo_font_face_destroy(cairo_face_); }
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] std::string description() const { return path_.empty() ? "the built-in font" : path_; }
    [[nodiscard]] double ascent() const noexcept { return ascent_; }
    [[nodiscard]] double line_height() const noexcept { return ascent_ + descent_; }
    [[nodiscard]] const text::ShapingFace& shaping() const noexcept { return *shaping_; }
    [[nodiscard]] cairo_font_face_t* cairo_face() const noexcept { return cairo_face_; }

private:
    static void release_face(void* face);

    std::string path_;
    std::unique_ptr<text::ShapingFace> shaping_;
    cairo_font_face_t* cairo_face_ = nullptr;
    double ascent_ = 0.8, descent_ = 0.2;
};

}  // namespace detail

namespace {

using detail::Typeface;

struct FaceStore {
    // The map's std::less<> allows a lookup by any string-like key without building a std::string.
    std::mutex mutex;  // FreeType's library object is not safe to share without it
    FT_Library library = nullptr;
    std::map<std::string, std::shared_ptr<const Typeface>, std::less<>> by_path;
    // The built-in face is kept apart from by_path because its internal path is the empty string,
    // which Font::truetype rejects.
    std::shared_ptr<const Typeface> builtin;
};

// Never destroyed: cairo may keep faces until the process ends.
FaceStore& store() {
    static auto* instance = new FaceStore;
    return *instance;
}

FT_Library freetype_locked(FaceStore& faces) {
    // The library is created on first use; after a failed init it is reset to null so a later call
    // tries again.
    if (!faces.library && FT_Init_FreeType(&faces.library) != 0) {
        faces.library = nullptr;
        throw ImageError("FreeType cannot be initialised");
    }
    return faces.library;
}

// The FreeType face; null when the bytes are not a scalable font.
FT_Face open_face_locked(FaceStore& faces, const std::string& path) {
    FT_Face face = nullptr;
    const FT_Library library = freetype_locked(faces);
    // An empty path selects the compiled-in bytes. Only face index 0 of a file is opened.
    const FT_Error error = path.empty()
                               ? FT_New_Memory_Face(library, detail::BUILTIN_FONT_DATA,
                                                    static_cast<FT_Long>(detail::BUILTIN_FONT_DATA_SIZE), 0, &face)
                               : FT_New_Face(library, path.c_str(), 0, &face);
    if (error != 0 || !face) return nullptr;
    // A zero units_per_EM would divide by zero in the Typeface metrics, and a bitmap-only face
    // cannot be scaled to an arbitrary size.
    if (face->units_per_EM == 0 || !FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

std::shared_ptr<const Typeface> load_typeface_locked(FaceStore& faces, const std::string& path) {
    const std::string what = path.empty() ? std::string("the built-in font") : path;
    std::unique_ptr<text::ShapingFace> shaping;
    // The shaping face is built from the same source first, and any failure of it is reported as
    // ImageError.
    try {
        shaping = path.empty() ? std::make_unique<text::ShapingFace>(detail::BUILTIN_FONT_DATA,
                                                                     detail::BUILTIN_FONT_DATA_SIZE)
                               : std::make_unique<text::ShapingFace>(path);
    } catch (const std::exception&) {
        throw ImageError("The font file cannot be read: " + what);
    }
    FT_Face face = open_face_locked(faces, path);
    if (!face) throw ImageError("The file is not a usable font: " + what);
    // Ownership of both the FreeType face and the shaping face passes to the Typeface here.
    return std::make_shared<const Typeface>(face, path, shaping.release());
}

struct LaidLine {
    std::vector<cairo_glyph_t> glyphs;
};

// The glyphs of each line at their pixel positions from the text's origin.
std::vector<LaidLine> lay_out(const Typeface& face, int size, std::string_view text, double spacing,
                              TextAlign align) {
    std::vector<LaidLine> lines;
    std::vector<double> widths;
    std::size_t start = 0;
    double baseline = face.ascent() * size;
    // Using <= means text ending in '\n' gets a final empty line and empty text gets one empty
    // line. So widths is never empty and max_element below always has an element.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A trailing '\r' is dropped so CRLF text lays out like LF text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const text::ShapedText shaped = face.shaping().shape(line);
        LaidLine laid;
        double pen = 0;
        for (const text::ShapedGlyph& glyph : shaped.glyphs) {
            // Shaped positions are multiplied by the pixel size. y_offset is subtracted because y
            // grows downward in the image.
            laid.glyphs.push_back({glyph.glyph_id, pen + glyph.x_offset * size, baseline - glyph.y_offset * size});
            pen += glyph.x_advance * size;
        }
        lines.push_back(std::move(laid));
        widths.push_back(pen);
        // Each line's baseline is one line height plus spacing below the last. At size 20 with
        // ascent 0.9 and descent 0.25, the baselines are 18, then 41 + spacing.
        baseline += face.line_height() * size + spacing;
        start = end + 1;
    }
    const double widest = *std::max_element(widths.begin(), widths.end());
    // Each line is shifted by a share of its shortfall from the widest line. For example, a
    // 60-pixel line beside a 100-pixel one moves 20 pixels when centred and 40 when right-aligned.
    const double share = align == TextAlign::Left ? 0.0 : align == TextAlign::Center ? 0.5 : 1.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double shift = (widest - widths[i]) * share;
        for (cairo_glyph_t& glyph : lines[i].glyphs) glyph.x += shift;
    }
    return lines;
}

// Metric hinting is off so measured and drawn glyph positions agree. Grey antialiasing yields the
// 8-bit coverage that the A8 mask holds. The caller destroys the returned options.
cairo_font_options_t* unhinted_options() {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    return options;
}

// The ink box of the laid-out lines, before any outline.
std::optional<TextBox> ink_box(const Typeface& face, int size, const std::vector<LaidLine>& lines) {
    cairo_matrix_t font_matrix, identity;
    // The identity device matrix with a size-scaled font matrix makes the extents come out
    // directly in pixels.
    cairo_matrix_init_scale(&font_matrix, size, size);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = unhinted_options();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face.cairo_face(), &font_matrix, &identity, options);
    cairo_font_options_destroy(options);
    std::optional<TextBox> box;
    for (const LaidLine& line : lines) {
        if (line.glyphs.empty()) continue;
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(scaled, line.glyphs.data(), static_cast<int>(line.glyphs.size()), &extents);
        // Lines of blank glyphs only, such as spaces, have no ink and add nothing. If no line has
        // ink the result is empty.
        if (extents.width <= 0 || extents.height <= 0) continue;
        // The bearings are measured from the first glyph's position.
        const TextBox part{line.glyphs[0].x + extents.x_bearing, line.glyphs[0].y + extents.y_bearing,
                           line.glyphs[0].x + extents.x_bearing + extents.width,
                           line.glyphs[0].y + extents.y_bearing + extents.height};
        if (!box) {
            box = part;
        } else {
            box = TextBox{std::min(box->left, part.left), std::min(box->top, part.top),
                          std::max(box->right, part.right), std::max(box->bottom, part.bottom)};
        }
    }
    // The scaled font's status is checked once after all lines, so an error during any of the
    // measurements is reported.
    const cairo_status_t status = cairo_scaled_font_status(scaled);
    cairo_scaled_font_destroy(scaled);
    if (status != CAIRO_STATUS_SUCCESS) throw ImageError("The text cannot be measured with " + face.description());
    return box;
}

// Composites the colour over the pixels with the coverage of the mask (A8, stride in bytes).
void blend_mask(Image& image, const cv::Rect& region, const unsigned char* mask, int stride, const Colour& colour) {
    const int channels = image.pixels().channels();
    // In L and RGB images the colour's alpha is ignored and the text is fully opaque where
    // covered.
    const double opacity = image.mode() == Mode::RGBA ? colour[3] / 255.0 : 1.0;
    for (int row = 0; row < region.height; ++row) {
        std::uint8_t* p = image.pixels().ptr<std::uint8_t>(region.y + row) + static_cast<std::size_t>(region.x) * channels;
        const unsigned char* m = mask + static_cast<std::size_t>(row) * stride;
        for (int column = 0; column < region.width; ++column, p += channels) {
            const double a = m[column] / 255.0 * opacity;
            if (a <= 0) continue;
            if (image.mode() != Mode::RGBA) {
                // In L mode there is one channel, so only the colour's first component is used.
                for (int c = 0; c < channels; ++c) p[c] = static_cast<std::uint8_t>(std::lround(colour[c] * a + p[c] * (1 - a)));
                continue;
            }
            // This is source-over compositing with straight alpha. For example, coverage 0.5 on an
            // opaque pixel gives below 0.5 and out alpha 1, so each channel becomes the midpoint
            // of colour and pixel. The division is never by zero because a is above 0.
            const double below = p[3] / 255.0 * (1 - a);
            const double out_alpha = a + below;
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<std::uint8_t>(std::lround((colour[c] * a + p[c] * below) / out_alpha));
            }
            p[3] = static_cast<std::uint8_t>(std::lround(out_alpha * 255.0));
        }
    }
}

}  // namespace

namespace detail {
// The lock is taken because FT_Done_Face uses the shared library. The constructor's failure path
// calls FT_Done_Face directly because it already holds this non-recursive mutex.
void Typeface::release_face(void* face) {
    FaceStore& faces = store();
    const std::lock_guard lock(faces.mutex);
    FT_Done_Face(static_cast<FT_Face>(face));
}
}  // namespace detail

Font Font::truetype(const std::string& path, int size) {
    if (path.empty()) throw ImageError("No font file was given");
    FaceStore& faces = store();
    std::shared_ptr<const Typeface> face;
    {
        const std::lock_guard lock(faces.mutex);
        // The cache is keyed by the exact path string, so two spellings of one file load twice. A
        // failed load is not cached and is retried on the next call.
        if (const auto found = faces.by_path.find(path); found != faces.by_path.end()) {
            face = found->second;
        } else {
            face = load_typeface_locked(faces, path);
            faces.by_path.emplace(path, face);
        }
    }
    // The size is clamped to at least 1 pixel. The lock is released before the Font is built,
    // since the shared pointer keeps the face alive.
    return {std::move(face), std::max(1, size)};
}

Font Font::builtin(int size) {
    FaceStore& faces = store();
    const std::lock_guard lock(faces.mutex);
    if (!faces.builtin) faces.builtin = load_typeface_locked(faces, "");
    return {faces.builtin, std::max(1, size)};
}

const std::string& Font::path() const noexcept {
    return face_->path();
}

bool Font::covers(std::string_view text) const {
    return face_->shaping().covers(text);
}

double Font::line_height() const noexcept {
    // The result is in pixels and excludes the caller's extra line spacing.
    return face_->line_height() * size_;
}

TextBox Font::text_bbox(std::string_view text, double spacing, TextAlign align, int stroke_width) const {
    const std::optional<TextBox> ink = ink_box(*face_, size_, lay_out(*face_, size_, text, spacing, align));
    if (!ink) return {};
    // The box is relative to the text origin and grows by stroke_width on every side, because the
    // stroke is drawn 2 × stroke_width wide and centred on the outline.
    const double grow = std::max(0, stroke_width);
    return {ink->left - grow, ink->top - grow, ink->right + grow, ink->bottom + grow};
}

TextMask render_text(int image_width, int image_height, double x, double y, std::string_view text,
                     const Font& font, double spacing, TextAlign align, int stroke_width) {
    TextMask mask;
    const Typeface& face = font.typeface();
    const std::vector<LaidLine> lines = lay_out(face, font.size(), text, spacing, align);
    const std::optional<TextBox> ink = ink_box(face, font.size(), lines);
    if (!ink) return mask;
    // With x = 10.3, an ink left of 1.2 and no stroke, the left edge is floor(11.5) - 1 = 10, then
    // clipped at 0 and at the image size.
    const int grow = std::max(0, stroke_width) + 1;  // antialiased edges reach into the next pixel
    const int left = std::max(0, static_cast<int>(std::floor(x + ink->left)) - grow);
    const int top = std::max(0, static_cast<int>(std::floor(y + ink->top)) - grow);
    const int right = std::min(image_width, static_cast<int>(std::ceil(x + ink->right)) + grow);
    const int bottom = std::min(image_height, static_cast<int>(std::ceil(y + ink->bottom)) + grow);
    // Text that lies wholly outside the image yields an empty mask rather than an error.
    if (right <= left || bottom <= top) return mask;

    // An A8 surface stores only coverage, so the source colour below matters only through its
    // alpha.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
    cairo_t* cr = cairo_create(surface);
    cairo_font_options_t* options = unhinted_options();
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_font_face(cr, face.cairo_face());
    cairo_set_font_size(cr, font.size());
    // Translation puts the text origin at (x, y) relative to the clipped region's corner.
    cairo_translate(cr, x - left, y - top);
    for (const LaidLine& line : lines) {
        if (!line.glyphs.empty()) cairo_glyph_path(cr, line.glyphs.data(), static_cast<int>(line.glyphs.size()));
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    if (stroke_width > 0) {
        // The path is kept for the stroke, and round joins avoid spikes at sharp corners.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 2.0 * stroke_width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    // The status is read before the context is destroyed. The surface is flushed so its pixel data
    // is complete before it is read.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        mask.box = {left, top, right, bottom};
        mask.coverage = cv::Mat(bottom - top, right - left, CV_8UC1, cairo_image_surface_get_data(surface),
                                static_cast<std::size_t>(cairo_image_surface_get_stride(surface)))
                            .clone();
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw ImageError(std::string("The text cannot be drawn: ") + cairo_status_to_string(status));
    }
    return mask;
}

void blend_text(Image& image, const TextMask& mask, const Colour& colour) {
    if (mask.coverage.empty() || image.empty()) return;
    const cv::Rect region(mask.box.left, mask.box.upper, mask.box.width(), mask.box.height());
    // The whole mask must fit inside this image. A mask rendered for a larger image would
    // otherwise be written outside the pixels.
    if ((region & cv::Rect(0, 0, image.width(), image.height())) != region) {
        throw ImageError("The text lies outside the image it is drawn on");
    }
    blend_mask(image, region, mask.coverage.data, static_cast<int>(mask.coverage.step), colour);
}

void draw_text(Image& image, double x, double y, std::string_view text, const Font& font,
               const Colour& colour, double spacing, TextAlign align, int stroke_width) {
    if (image.empty()) return;
    // The mask is rendered for this image's size, so it is already clipped to fit and blend_text
    // never rejects it.
    blend_text(image,
               render_text(image.width(), image.height(), x, y, text, font, spacing, align, stroke_width),
               colour);
}

}  // namespace tolvane::platform::imaging
