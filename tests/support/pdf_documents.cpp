/*
 * Builds and inspects the test PDFs. cairo draws text pages with FreeType faces loaded from the
 * source tree's test fonts, and the faces are cached for the whole process. QPDF assembles raw
 * pages, slide decks and navigation structures object by object, and every writer asks for a
 * deterministic ID so that equal input gives equal bytes. The readers go back over the written
 * files: poppler renders a page so that dark pixels can be counted in a box, and QPDF counts held
 * objects, decodes streams and joins a page's content. The navigation writer first draws its pages
 * with cairo and then reopens that drawn file in QPDF to add links, outlines and catalog entries.
 */
#include "support/pdf_documents.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include <poppler.h>
#include FT_FREETYPE_H

// The pointer holder of QPDF's current interface.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace tolvane::testing {
namespace {

// The stem becomes a file under assets/fonts with ".ttf" appended, so "NotoSans-Medium" resolves
// to assets/fonts/NotoSans-Medium.ttf below the source root.
std::filesystem::path font_path(const std::string& stem) {
    return std::filesystem::path(TOLVANE_SOURCE_ROOT_FOR_TESTS) / "assets" / "fonts" / (stem + ".ttf");
}

// Font faces live as long as the test process; every test draws with the same few.
cairo_font_face_t* font_face(const std::string& stem) {
    // The FreeType library is created once, on the first call. If initialisation throws, the
    // static stays uninitialised, so the next call tries again.
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) throw std::runtime_error("FreeType cannot be initialised");
        return created;
    }();
    // A hit returns the same cairo face pointer, so every run in the same font shares one face.
    // Nothing is removed from this map.
    static std::map<std::string, cairo_font_face_t*> faces;
    if (const auto found = faces.find(stem); found != faces.end()) {
        return found->second;
    }
    FT_Face face = nullptr;
    // Face index 0 takes the first face in the file. A missing or unreadable file throws with the
    // full path in the message.
    if (FT_New_Face(library, font_path(stem).c_str(), 0, &face) != 0) {
        throw std::runtime_error("test font not found: " + font_path(stem).string());
    }
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    faces.emplace(stem, cairo_face);
    return cairo_face;
}

// The writer and the measuring functions both set their font through here. Metric hinting and hint
// style are both off, so advances are not snapped to the grid and the measurements match the drawn
// PDF.
void use_font(cairo_t* cr, const PdfTextRun& run) {
    cairo_set_font_face(cr, font_face(run.font));
    cairo_set_font_size(cr, run.size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // cairo_set_font_options copies the options, which is why they can be destroyed on the next
    // line.
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Accepts every byte and reports success, so a PDF surface built on it produces no output.
cairo_status_t discard_output(void*, const unsigned char*, unsigned int) {
    return CAIRO_STATUS_SUCCESS;
}

// A drawing context on a PDF surface that writes nowhere, for measuring as the writer measures.
struct MeasuringContext {
    // The 100 x 100 page size does not matter for measuring. The members are initialised in
    // declaration order, so the surface exists before the context, and the destructor releases
    // them in the reverse order.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discard_output, nullptr, 100, 100);
    cairo_t* cr = cairo_create(surface);
    ~MeasuringContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

}  // namespace

// The surface is created at the first page's size, and each page sets its own size before its runs
// are drawn. With no pages, a default PdfTestPage supplies the initial size and no page is shown.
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
        // Ends the current page. Runs that follow go onto a new page of the size set at the top of
        // the loop.
        cairo_show_page(cr);
    }
    // cairo keeps the first error on the context, so one check after all the drawing covers every
    // call. The status is read here because the context is destroyed on the next line.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing the surface writes out the rest of the file before it is destroyed. The error is
    // thrown only after both objects are released.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("cairo could not write the PDF: ") +
                                 cairo_status_to_string(status));
    }
}

std::vector<PdfTestPage> two_column_document(int page_count) {
    constexpr int ROWS_PER_COLUMN = 52;
    std::vector<PdfTestPage> pages(static_cast<std::size_t>(page_count));
    for (int p = 0; p < page_count; ++p) {
        auto& runs = pages[static_cast<std::size_t>(p)].runs;
        runs.push_back({"Chapter " + std::to_string(p + 1), 56, 60, 18, "NotoSans-Medium", {0, 0, 0.6}});
        for (int row = 0; row < ROWS_PER_COLUMN; ++row) {
            for (int column = 0; column < 2; ++column) {
                const std::string text = "Page " + std::to_string(p + 1) + " row " + std::to_string(row + 1) +
                                         (column == 0 ? " left" : " right") + " text of the review";
                runs.push_back({text, 56.0 + column * 250, 100.0 + row * 13.5, 10});
            }
        }
        runs.push_back({"Page " + std::to_string(p + 1) + " of " + std::to_string(page_count),
                        270,
                        820,
                        8,
                        "Roboto-Medium",
                        {0.4, 0.4, 0.4}});
    }
    return pages;
}

// Returns one more edge than the text has UTF-8 code points, starting at run.x, and empty text
// gives just {run.x}. Each code point is measured on its own, so no pairing between neighbours
// enters the widths.
std::vector<double> glyph_edges(const PdfTextRun& run) {
    MeasuringContext context;
    use_font(context.cr, run);
    std::vector<double> edges{run.x};
    std::size_t start = 0;
    while (start < run.text.size()) {
        std::size_t end = start + 1;
        // A byte whose top two bits are 10 continues a UTF-8 sequence. A two-byte "é" is therefore
        // measured as one piece.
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

// Uses the same font setup as the writer, so the values match the drawn runs. cairo reports the
// descent as a positive distance below the baseline.
std::array<double, 2> font_ascent_descent(const PdfTextRun& run) {
    MeasuringContext context;
    use_font(context.cr, run);
    cairo_font_extents_t extents;
    cairo_font_extents(context.cr, &extents);
    return {extents.ascent, extents.descent};
}

namespace {

// The four values are passed through in the order they are given, as x0, y0, x1, y1.
QPDFObjectHandle rectangle(const std::array<double, 4>& box) {
    return QPDFObjectHandle::newFromRectangle({box[0], box[1], box[2], box[3]});
}

// Dark red to dark blue, left to right across the page.
#define SHADING                                                                         \
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 595 0] /Extend [true true] " \
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.6 0 0] /C1 [0 0 0.6] /N 1 >> >>"

// Each call parses a new dictionary, so a caller can add /XObject or /ColorSpace to its copy
// without touching another page's resources. The shading and the pattern are both parsed from the
// same SHADING text.
QPDFObjectHandle font_resources() {
    return QPDFObjectHandle::parse(
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
        "/Encoding /WinAnsiEncoding >> "
        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >> "
        "/ExtGState << /Faint << /ca 0.3 /CA 0.3 >> /Clear << /ca 0 /CA 0 >> >> "
        "/Shading << /Sh0 " SHADING
        " >> "
        "/Pattern << /P0 << /Type /Pattern /PatternType 2 /Shading " SHADING " >> >> >>");
}

// Used both for a page's form XObject and for an annotation's normal appearance. The box becomes
// the form's /BBox, and each form gets its own resources.
QPDFObjectHandle form_stream(QPDF& pdf, const std::string& content, const std::array<double, 4>& box) {
    QPDFObjectHandle form = pdf.newStream(content);
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", rectangle(box));
    form.getDict().replaceKey("/Resources", font_resources());
    return form;
}

std::string stream_text(QPDFObjectHandle stream) {
    // Decodes at the specialized level and throws when the stream's filters cannot be applied at
    // that level. decoded_streams relies on that exception to skip such streams.
    const auto data = stream.getStreamData(qpdf_dl_specialized);
    return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

}  // namespace

// Each wanted page becomes a new indirect page object. The crop box and /Rotate are written only
// when they are set, and the form and annotation only when their content is non-empty.
void write_raw_pdf(const std::filesystem::path& path, const std::vector<RawPdfPage>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper document(pdf);
    for (const RawPdfPage& wanted : pages) {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        page.replaceKey("/MediaBox", rectangle(wanted.media_box));
        if (wanted.crop_box) page.replaceKey("/CropBox", rectangle(*wanted.crop_box));
        if (wanted.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(wanted.rotate));
        QPDFObjectHandle resources = font_resources();
        if (!wanted.form_content.empty()) {
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            // The form's /BBox is the page's media box, so Fm0 can be drawn with content in page
            // coordinates without being clipped.
            QPDFObjectHandle form = form_stream(pdf, wanted.form_content, wanted.media_box);
            if (wanted.form_is_group)
                form.getDict().replaceKey("/Group", QPDFObjectHandle::parse("<< /S /Transparency >>"));
            xobjects.replaceKey("/Fm0", form);
            resources.replaceKey("/XObject", xobjects);
        }
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(wanted.content));
        if (!wanted.annotation_content.empty()) {
            // The annotation always sits at 50,50 to 300,100, so its appearance box is 0 0 250 50.
            // /F 4 sets the Print flag on both the widget and the stamp.
            const std::array<double, 4> rect{50, 50, 300, 100};
            QPDFObjectHandle annotation = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                wanted.annotation_is_field ? "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field) /F 4 >>"
                                           : "<< /Type /Annot /Subtype /Stamp /F 4 >>"));
            annotation.replaceKey("/Rect", rectangle(rect));
            QPDFObjectHandle appearance = QPDFObjectHandle::newDictionary();
            appearance.replaceKey("/N", form_stream(pdf, wanted.annotation_content,
                                                    {0, 0, rect[2] - rect[0], rect[3] - rect[1]}));
            annotation.replaceKey("/AP", appearance);
            page.replaceKey("/Annots", QPDFObjectHandle::newArray({annotation}));
        }
        // Passing false appends the page after the ones already added, so the pages keep the order
        // of the input vector.
        document.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    // The /ID is derived from the file's content rather than from time or randomness, so two runs
    // with the same pages write identical files.
    writer.setDeterministicID(true);
    writer.write();
}

namespace {

// Image k of a slide deck, with its mask.
QPDFObjectHandle slide_image(QPDF& pdf, int k, int side, QPDFObjectHandle mask) {
    // The image is side x side RGB with three equal bytes per pixel. The bottom half is a hash of
    // k, x and y taken mod 100, so every value there is 0 to 99 and counts as dark in dark_share.
    std::string pixels;
    // With side 1, half is 1, so the only row is in the top half and no noise is drawn.
    const int half = std::max(1, side / 2);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            unsigned char grey = 0;
            if (y >= half) {
                // Noise, as a photograph's pixels are to a compressor.
                std::uint32_t h = static_cast<std::uint32_t>(k) * 73856093u ^
                                  static_cast<std::uint32_t>(x) * 19349663u ^
                                  static_cast<std::uint32_t>(y) * 83492791u;
                h = (h ^ (h >> 13)) * 0x5bd1e995u;
                grey = static_cast<unsigned char>((h ^ (h >> 15)) % 100);
            } else if (x >= half && k % 2 == 1) {
                grey = 255;
            }
            pixels.append(3, static_cast<char>(grey));
        }
    }
    QPDFObjectHandle image = pdf.newStream(pixels);
    image.replaceDict(
        QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8 >>"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(side));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(side));
    image.getDict().replaceKey("/SMask", mask);
    return image;
}

// The box is x0, top, x1, bottom measured from the page's top, and the cm places the unit square
// there. Example: {100, 200, 200, 300} on a 540-high page gives scale 100 x 100 at 100, 240.
std::string draw_in_box(const std::array<double, 4>& box, double page_height, const std::string& name) {
    const double width = box[2] - box[0];
    const double height = box[3] - box[1];
    return "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " " + std::to_string(box[0]) +
           " " + std::to_string(page_height - box[3]) + " cm " + name + " Do Q\n";
}

}  // namespace

// All images share one all-255 grey soft mask. Images /Im0 to /Im{images} are made, which is one
// more than the pages cycle through, and the last one is reached only through Fm0.
void write_slide_deck_pdf(const std::filesystem::path& path, int pages, int images, int image_side) {
    constexpr double HEIGHT = 540;
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle mask =
        pdf.newStream(std::string(static_cast<std::size_t>(image_side * image_side), '\xff'));
    mask.replaceDict(
        QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8 >>"));
    mask.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(image_side));
    mask.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(image_side));

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // Example with images = 3: pages draw /Im0, /Im1, /Im2, /Im0 and so on, while /Im3 appears
    // only inside Fm0 on page 0.
    for (int k = 0; k <= images; ++k) {
        xobjects.replaceKey("/Im" + std::to_string(k), slide_image(pdf, k, image_side, mask));
    }
    QPDFObjectHandle form = pdf.newStream("q 1 0 0 1 0 0 cm /Im" + std::to_string(images) + " Do Q");
    // The form's box is the unit square, and draw_in_box scales it to SLIDE_FORM_BOX just as it
    // scales a page's image.
    form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"));
    xobjects.replaceKey("/Fm0", form);
    QPDFObjectHandle resources = font_resources();
    resources.replaceKey("/XObject", xobjects);
    resources.replaceKey("/ColorSpace",
                         QPDFObjectHandle::parse("<< /CS0 [/Indexed /DeviceRGB 1 <000000336699>] >>"));
    // Made indirect, so every page refers to one resources object instead of carrying its own
    // copy.
    resources = pdf.makeIndirectObject(resources);

    QPDFPageDocumentHelper document(pdf);
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        page.replaceKey("/MediaBox", rectangle({0, 0, 720, HEIGHT}));
        page.replaceKey("/Resources", resources);
        std::string content = "BT /F1 24 Tf 72 " + std::to_string(HEIGHT - 80) + " Td (Slide " +
                              std::to_string(i) + ") Tj ET\n" +
                              draw_in_box(SLIDE_IMAGE_BOX, HEIGHT, "/Im" + std::to_string(i % images));
        if (i == 0) content += draw_in_box(SLIDE_FORM_BOX, HEIGHT, "/Fm0");
        // Fills a rectangle with colour index 1 of the page's indexed colour space CS0.
        if (i == 1) content += "q /CS0 cs 1 sc 50 50 100 50 re f Q\n";
        page.replaceKey("/Contents", pdf.newStream(content));
        document.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.setDeterministicID(true);
    writer.write();
}

void write_navigation_pdf(const std::filesystem::path& path, const std::vector<PdfTestPage>& pages) {
    // Page index 2 is a destination below, so the input needs at least three pages.
    if (pages.size() < 3) throw std::logic_error("a navigation PDF needs three pages");
    // cairo draws the pages to this side file. QPDF then reopens it, adds the navigation, writes
    // the result to path and removes the side file.
    const std::filesystem::path drawn = path.string() + ".drawn.pdf";
    write_text_pdf(drawn, pages);
    QPDF pdf;
    pdf.processFile(drawn.c_str());
    std::vector<QPDFObjectHandle> page_objects = pdf.getAllPages();
    // Builds an explicit destination, an array of the page object and a fit name.
    const auto destination = [&](std::size_t page, const char* fit) {
        return QPDFObjectHandle::newArray({page_objects[page], QPDFObjectHandle::newName(fit)});
    };
    // Each link is a 40 x 20 rectangle at y 700 to 720 starting at x. The key decides whether
    // target is a destination (/Dest) or an action (/A).
    const auto link = [&](double x, QPDFObjectHandle target, const char* key) {
        QPDFObjectHandle annotation = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Border [0 0 0] >>"));
        annotation.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle({x, 700, x + 40, 720}));
        annotation.replaceKey(key, target);
        return annotation;
    };
    QPDFObjectHandle go_to_intro = QPDFObjectHandle::parse("<< /S /GoTo /D /intro >>");
    QPDFObjectHandle web = QPDFObjectHandle::parse("<< /S /URI /URI (https://example.org/) >>");
    // Page 0 gets four links, one of each kind: an explicit destination to the third page, the
    // named destination "chapter-3" resolved through the name tree, a GoTo to /intro resolved
    // through the catalog's /Dests, and a URI action.
    page_objects[0].replaceKey(
        "/Annots", QPDFObjectHandle::newArray({link(50, destination(2, "/Fit"), "/Dest"),
                                               link(100, QPDFObjectHandle::newString("chapter-3"), "/Dest"),
                                               link(150, go_to_intro, "/A"), link(200, web, "/A")}));

    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle names = QPDFObjectHandle::parse("<< /Dests << /Names [] >> >>");
    // The name tree has one pair, and its value is an indirect reference to a /FitH destination on
    // the third page.
    names.getKey("/Dests").replaceKey(
        "/Names", QPDFObjectHandle::newArray({QPDFObjectHandle::newString("chapter-3"),
                                              pdf.makeIndirectObject(destination(2, "/FitH"))}));
    root.replaceKey("/Names", names);
    // The catalog's /Dests maps names to destinations directly. The GoTo above and the outline
    // child both name /intro here.
    root.replaceKey("/Dests", QPDFObjectHandle::parse("<< >>"));
    root.getKey("/Dests").replaceKey("/intro", destination(0, "/Fit"));

    // Two top-level items, where "Second page" holds the child "Introduction".
    QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    QPDFObjectHandle first = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Second page) >>"));
    QPDFObjectHandle second = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Chapter three) >>"));
    QPDFObjectHandle child = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Introduction) >>"));
    first.replaceKey("/Dest", destination(1, "/Fit"));
    second.replaceKey("/A", QPDFObjectHandle::parse("<< /S /GoTo /D (chapter-3) >>"));
    child.replaceKey("/Dest", QPDFObjectHandle::newName("/intro"));
    for (auto [item, parent] :
         {std::pair{first, outlines}, std::pair{second, outlines}, std::pair{child, first}}) {
        item.replaceKey("/Parent", parent);
    }
    first.replaceKey("/Next", second);
    second.replaceKey("/Prev", first);
    first.replaceKey("/First", child);
    first.replaceKey("/Last", child);
    first.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    outlines.replaceKey("/First", first);
    outlines.replaceKey("/Last", second);
    // Because the first item's /Count is positive it counts as open, so the visible total is 2
    // top-level items + 1 child = 3.
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(3));
    root.replaceKey("/Outlines", outlines);
    root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    // Pages 0 and 1 are labelled i and ii in lowercase roman, and from index 2 decimal labels
    // restart at 1, giving 1, 2 and so on.
    root.replaceKey("/PageLabels",
                    QPDFObjectHandle::parse("<< /Nums [0 << /S /r >> 2 << /S /D /St 1 >>] >>"));
    root.replaceKey("/Lang", QPDFObjectHandle::newString("en-GB"));
    pdf.getTrailer().replaceKey(
        "/Info",
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (A manual) /Author (Jane Example) >>")));

    QPDFWriter writer(pdf, path.c_str());
    writer.setDeterministicID(true);
    writer.write();
    // Removed only after the final file has been written, because QPDF may still read objects from
    // the side file while writing.
    std::filesystem::remove(drawn);
}

// Renders the page at twice its size over white, then returns the share of pixels in the box whose
// channel sum is below 3 * 128. The box is in points with y measured from the top, and an empty
// box returns 0.
double dark_share(const std::filesystem::path& path, int page_index, double x0, double top, double x1,
                  double bottom) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (!document) throw std::runtime_error("cannot render " + path.string());
    PopplerPage* page = poppler_document_get_page(document, page_index);
    double width = 0;
    double height = 0;
    poppler_page_get_size(page, &width, &height);
    constexpr double SCALE = 2;  // 144 dpi
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width * SCALE),
                                                          static_cast<int>(height * SCALE));
    cairo_t* cr = cairo_create(surface);
    // A new image surface starts zeroed, which would count as dark. Painting white first means
    // undrawn areas count as light.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, SCALE, SCALE);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    // Flushed before its pixel data is read directly from memory.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    long dark = 0;
    long all = 0;
    for (int y = static_cast<int>(top * SCALE); y < static_cast<int>(bottom * SCALE); ++y) {
        for (int x = static_cast<int>(x0 * SCALE); x < static_cast<int>(x1 * SCALE); ++x) {
            // An RGB24 pixel takes 4 bytes. Only the first three are summed, so their order does
            // not matter.
            const unsigned char* pixel = data + y * stride + x * 4;
            ++all;
            if (pixel[0] + pixel[1] + pixel[2] < 3 * 128) ++dark;
        }
    }
    cairo_surface_destroy(surface);
    g_object_unref(page);
    g_object_unref(document);
    return all == 0 ? 0 : static_cast<double>(dark) / static_cast<double>(all);
}

// Measures the top-left and top-right quarters of the box, each inset by 2 points, and counts a
// quarter as drawn when more than 0.9 of it is dark. For a slide_image, the left quarter is dark
// for every k and the right quarter only for even k.
DrawnImage drawn_slide_image(const std::filesystem::path& path, int page_index,
                             const std::array<double, 4>& box) {
    const double middle_x = (box[0] + box[2]) / 2;
    const double middle_y = (box[1] + box[3]) / 2;
    return {dark_share(path, page_index, box[0] + 2, box[1] + 2, middle_x - 2, middle_y - 2) > 0.9,
            dark_share(path, page_index, middle_x + 2, box[1] + 2, box[2] - 2, middle_y - 2) > 0.9};
}

// Streams with /Length1, which embedded font files carry, are counted as font programs. Masks are
// counted once per distinct object, so one mask shared by many images counts as 1.
HeldObjects held_objects(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::set<QPDFObjGen> masks;
    int images = 0;
    HeldObjects held;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream()) continue;
        QPDFObjectHandle dictionary = object.getDict();
        if (dictionary.hasKey("/Length1")) ++held.font_programs;
        if (!dictionary.getKey("/Subtype").isNameAndEquals("/Image")) continue;
        ++images;
        if (dictionary.getKey("/SMask").isStream()) masks.insert(dictionary.getKey("/SMask").getObjGen());
    }
    held.masks = static_cast<int>(masks.size());
    // Masks are image streams too, so they are subtracted. A slide deck with images = 3 has 5
    // image streams and 1 mask, so the result is 4 images.
    held.images = images - held.masks;
    return held;
}

// Returns every stream that decodes at the specialized level, in QPDF's object order. Streams that
// cannot be decoded at that level are skipped.
std::vector<std::string> decoded_streams(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::string> streams;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream()) continue;
        try {
            streams.push_back(stream_text(object));
        } catch (const std::exception&) {
            // Image data that only an image decoder reads holds no text.
        }
    }
    return streams;
}

std::string page_content(const std::filesystem::path& path, int page_index) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    // at() throws for an index past the last page.
    QPDFObjectHandle page = pdf.getAllPages().at(static_cast<std::size_t>(page_index));
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::string joined;
    if (contents.isArray()) {
        // An array of content streams is joined back to back with no separator between them. A
        // page without /Contents gives an empty string.
        for (QPDFObjectHandle item : contents.getArrayAsVector()) joined += stream_text(item);
    } else if (contents.isStream()) {
        joined = stream_text(contents);
    }
    return joined;
}

void write_encrypted_pdf(const std::filesystem::path& source, const std::filesystem::path& destination,
                         const std::string& user_password) {
    QPDF pdf;
    pdf.processFile(source.c_str());
    QPDFWriter writer(pdf, destination.c_str());
    // R6 is AES-256 encryption. Every permission flag is granted, printing is at full quality, and
    // the metadata is encrypted too. Only the user password comes from the caller.
    writer.setR6EncryptionParameters(user_password.c_str(), "owner-secret", true, true, true, true, true,
                                     true, qpdf_r3p_full, true);
    writer.write();
}

}  // namespace tolvane::testing
