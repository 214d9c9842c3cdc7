#include "platform/pdf/canvas.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/pdf/font_registry.h"

namespace tolvane::platform::pdf {
namespace {

using text::ShapedRun;

void check(cairo_status_t status, const std::string& what) {
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(what + ": " + cairo_status_to_string(status));
    }
}

// The text clusters cairo needs to map a run's glyphs back to its bytes of the text, so that the
// drawn text can be extracted again. Glyphs sharing a cluster value stand for one stretch of bytes.
std::vector<cairo_text_cluster_t> text_clusters(const ShapedText& shaped, const ShapedRun& run) {
    std::vector<cairo_text_cluster_t> clusters;
    const ShapedGlyph* glyphs = shaped.glyphs.data() + run.first_glyph;
    const std::size_t count = run.end_glyph - run.first_glyph;
    // Logical order: left to right for LTR glyphs, from the last glyph back for RTL ones.
    const auto glyph_at = [&](std::size_t logical) -> const ShapedGlyph& {
        return glyphs[run.right_to_left ? count - 1 - logical : logical];
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (clusters.empty() || glyph_at(i).cluster != glyph_at(i - 1).cluster) {
            clusters.push_back({0, 0});
        }
        ++clusters.back().num_glyphs;
    }
    std::size_t logical = 0;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const std::size_t start = glyph_at(logical).cluster;
        logical += static_cast<std::size_t>(clusters[c].num_glyphs);
        const std::size_t end = logical < count ? glyph_at(logical).cluster : run.text_end;
        clusters[c].num_bytes = static_cast<int>(end > start ? end - start : 0);
    }
    return clusters;
}

}  // namespace

PdfCanvas::PdfCanvas(const std::string& path, double width, double height) : height_(height) {
    surface_ = cairo_pdf_surface_create(path.c_str(), width, height);
    cr_ = cairo_create(surface_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        const cairo_status_t status = cairo_status(cr_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        check(status, "The PDF canvas cannot be created for " + path);
    }
}

PdfCanvas::~PdfCanvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void PdfCanvas::set_page_size(double width, double height) {
    cairo_pdf_surface_set_size(surface_, width, height);
    height_ = height;
}

void PdfCanvas::set_fill_rgb(double red, double green, double blue, double opacity) {
    if (opacity >= 1) {
        cairo_set_source_rgb(cr_, red, green, blue);
    } else {
        cairo_set_source_rgba(cr_, red, green, blue, opacity);
    }
}

void PdfCanvas::draw_text(const TextObject& text) {
    const RegisteredFont& font = registered_font(text.font_name);
    const ShapedText shaped = font.shape(text.text);
    const double scale = text.horizontal_scale / 100.0;

    cairo_save(cr_);
    // cairo's y grows downward from the top of the page, as the frame's does.
    if (text.clip) {
        const auto& [x0, y0, x1, y1] = *text.clip;
        cairo_rectangle(cr_, x0, height_ - y1, x1 - x0, y1 - y0);
        cairo_clip(cr_);
    }
    const std::array<double, 2> along = text.frame.along();
    const std::array<double, 2> down = text.frame.down();
    cairo_matrix_t line;
    cairo_matrix_init(&line, along[0], along[1], down[0], down[1], text.x, height_ - text.y);
    cairo_transform(cr_, &line);

    cairo_set_font_face(cr_, font.cairo_face());
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, text.size * scale, text.size);
    cairo_set_font_matrix(cr_, &matrix);

    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(shaped.glyphs.size());
    double pen = 0;
    for (const ShapedGlyph& glyph : shaped.glyphs) {
        glyphs.push_back(
            {glyph.glyph_id, (pen + glyph.x_offset) * text.size * scale, -glyph.y_offset * text.size});
        pen += glyph.x_advance;
    }
    // Run by run, as cairo maps glyphs to text in one direction only: the text of a mixed line
    // stays in reading order however its runs are placed.
    for (const ShapedRun& run : shaped.runs) {
        if (!text.filled || run.end_glyph == run.first_glyph) continue;
        const std::vector<cairo_text_cluster_t> clusters = text_clusters(shaped, run);
        cairo_show_text_glyphs(
            cr_, text.text.data() + run.text_begin, static_cast<int>(run.text_end - run.text_begin),
            glyphs.data() + run.first_glyph, static_cast<int>(run.end_glyph - run.first_glyph),
            clusters.data(), static_cast<int>(clusters.size()),
            run.right_to_left ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD
                              : static_cast<cairo_text_cluster_flags_t>(0));
        check(cairo_status(cr_), "The text cannot be drawn");
    }
    if (text.stroke && !glyphs.empty()) {
        cairo_new_path(cr_);
        cairo_glyph_path(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_set_source_rgba(cr_, text.stroke->rgb[0], text.stroke->rgb[1], text.stroke->rgb[2],
                              std::clamp(text.stroke->opacity, 0.0, 1.0));
        // A width of 0 is the thinnest line a device can draw, which cairo would not draw at all.
        cairo_set_line_width(cr_, std::max(0.1, text.stroke->width));
        cairo_stroke(cr_);
        check(cairo_status(cr_), "The text outline cannot be drawn");
    }
    cairo_restore(cr_);
}

void PdfCanvas::show_page() {
    cairo_show_page(cr_);
}

void PdfCanvas::save() {
    if (saved_) return;
    saved_ = true;
    cairo_surface_finish(surface_);
    check(cairo_surface_status(surface_), "The PDF file cannot be written");
    check(cairo_status(cr_), "The PDF file cannot be written");
}

}  // namespace tolvane::platform::pdf
