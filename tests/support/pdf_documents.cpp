#include "support/pdf_documents.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

// The pointer holder of QPDF's current interface.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace tolvane::testing {
namespace {

std::filesystem::path font_path(const std::string& stem) {
    return std::filesystem::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "assets" / "fonts" / (stem + ".ttf");
}

// Font faces live as long as the test process; every test draws with the same few.
cairo_font_face_t* font_face(const std::string& stem) {
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) throw std::runtime_error("FreeType cannot be initialised");
        return created;
    }();
    static std::map<std::string, cairo_font_face_t*> faces;
    if (const auto found = faces.find(stem); found != faces.end()) {
        return found->second;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, font_path(stem).c_str(), 0, &face) != 0) {
        throw std::runtime_error("test font not found: " + font_path(stem).string());
    }
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    faces.emplace(stem, cairo_face);
    return cairo_face;
}

void use_font(cairo_t* cr, const PdfTextRun& run) {
    cairo_set_font_face(cr, font_face(run.font));
    cairo_set_font_size(cr, run.size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

cairo_status_t discard_output(void*, const unsigned char*, unsigned int) {
    return CAIRO_STATUS_SUCCESS;
}

// A drawing context on a PDF surface that writes nowhere, for measuring as the writer measures.
struct MeasuringContext {
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discard_output, nullptr, 100, 100);
    cairo_t* cr = cairo_create(surface);
    ~MeasuringContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

}  // namespace

void write_text_pdf(const std::filesystem::path& path, const std::vector<PdfTestPage>& pages) {
    const PdfTestPage first = pages.empty() ? PdfTestPage{} : pages.front();
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), first.width, first.height);
    cairo_t* cr = cairo_create(surface);
    for (const PdfTestPage& page : pages) {
        cairo_pdf_surface_set_size(surface, page.width, page.height);
        for (const PdfTextRun& run : page.runs) {
            use_font(cr, run);
            cairo_set_source_rgb(cr, run.rgb[0], run.rgb[1], run.rgb[2]);
            cairo_move_to(cr, run.x, run.baseline);
            cairo_show_text(cr, run.text.c_str());
        }
        cairo_show_page(cr);
    }
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("cairo could not write the PDF: ") +
                                 cairo_status_to_string(status));
    }
}

std::vector<double> glyph_edges(const PdfTextRun& run) {
    MeasuringContext context;
    use_font(context.cr, run);
    std::vector<double> edges{run.x};
    std::size_t start = 0;
    while (start < run.text.size()) {
        std::size_t end = start + 1;
        while (end < run.text.size() && (static_cast<unsigned char>(run.text[end]) & 0xC0) == 0x80) {
            ++end;  // the rest of a UTF-8 sequence
        }
        cairo_text_extents_t extents;
        cairo_text_extents(context.cr, run.text.substr(start, end - start).c_str(), &extents);
        // cairo writes each glyph's width in whole thousandths of the font size (cut, not rounded),
        // and the PDF places the next glyph by that width.
        const double width = std::trunc(extents.x_advance / run.size * 1000.0) / 1000.0 * run.size;
        edges.push_back(edges.back() + width);
        start = end;
    }
    return edges;
}

std::array<double, 2> font_ascent_descent(const PdfTextRun& run) {
    MeasuringContext context;
    use_font(context.cr, run);
    cairo_font_extents_t extents;
    cairo_font_extents(context.cr, &extents);
    return {extents.ascent, extents.descent};
}

void write_encrypted_pdf(const std::filesystem::path& source, const std::filesystem::path& destination,
                         const std::string& user_password) {
    QPDF pdf;
    pdf.processFile(source.c_str());
    QPDFWriter writer(pdf, destination.c_str());
    writer.setR6EncryptionParameters(user_password.c_str(), "owner-secret", true, true, true, true, true,
                                     true, qpdf_r3p_full, true);
    writer.write();
}

}  // namespace tolvane::testing
