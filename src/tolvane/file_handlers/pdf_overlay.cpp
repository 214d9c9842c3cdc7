#include "tolvane/file_handlers/pdf_overlay.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/pdf/canvas.h"
#include "tolvane/file_handlers/pdf_fonts.h"
#include "tolvane/text_utils.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::detail {
namespace {

namespace pdf = platform::pdf;

bool is_grow(const std::string& overflow_mode) {
    return overflow_mode == "grow";
}

// Which of a page's lines an overlay holds: the text a reader sees, or the text laid over the
// page unpainted, as the source drew it (the text layer of a scan).
enum class LineKind { visible, invisible };

bool is_kind(const PDFSegment& line, LineKind kind) {
    return (line.opacity <= 0) == (kind == LineKind::invisible);
}

// Draws the page's lines of the kind; returns how many were drawn.
int draw_page_lines(pdf::PdfCanvas& canvas, const PDFPagePayload& page, LineKind kind,
                    const std::string& default_font_family, const std::string& overflow_mode) {
    FontResolver fonts;
    int drawn = 0;
    for (const PDFSegment& line : resolve_page_render_lines(page)) {
        const PDFBox box = line_render_bounds(line, page.blocks, page.width, page.height, overflow_mode);
        const double box_width = std::max(4.0, box.x1 - box.x0);
        const double effective_width = std::max(4.0, box_width - 4.0);
        if (is_blank(line.text) || !is_kind(line, kind)) continue;

        const std::string font = fonts.covering_font(
            fonts.resolve_for_pdf_font(line.pdf_fontname, default_font_family), line.text);
        const TextWidthAt width_at = generator_text_width(font, line.text);
        const double size = fit_font_size_to_width(width_at, std::max(4.0, line.source_font_size),
                                                   effective_width, overflow_mode);
        const double scale = fit_horizontal_scale(width_at, size, effective_width);
        const std::array<double, 3> rgb = line_fill_rgb(line.pdf_color);
        // Invisible text is drawn plainly here; the page lays it over unpainted.
        canvas.set_fill_rgb(rgb[0], rgb[1], rgb[2],
                            kind == LineKind::invisible ? 1.0 : std::min(1.0, line.opacity));
        canvas.draw_text({font, size, is_grow(overflow_mode) ? box.x0 : line.source_x0,
                          baseline_y_for_source(page.height, line, font_vertical_metrics(font).descent, size),
                          scale, line.text});
        ++drawn;
    }
    return drawn;
}

// Writes an overlay document of the lines of the kind, one page per payload; element i tells
// whether page i shows anything.
std::vector<bool> write_overlay(const std::string& path, const std::vector<PDFPagePayload>& pages,
                                LineKind kind, const std::string& default_font_family,
                                const std::string& overflow_mode) {
    const PDFPagePayload first = pages.empty() ? PDFPagePayload{} : pages.front();
    pdf::PdfCanvas canvas(path, first.width, first.height);
    std::vector<bool> shows_text;
    for (const PDFPagePayload& page : pages) {
        canvas.set_page_size(page.width, page.height);
        shows_text.push_back(draw_page_lines(canvas, page, kind, default_font_family, overflow_mode) > 0);
        canvas.show_page();
    }
    canvas.save();
    return shows_text;
}

bool has_line_of_kind(const std::vector<PDFPagePayload>& pages, LineKind kind) {
    return std::any_of(pages.begin(), pages.end(), [kind](const PDFPagePayload& page) {
        return std::any_of(page.lines.begin(), page.lines.end(),
                           [kind](const PDFSegment& line) { return is_kind(line, kind); });
    });
}

// One overlay document and the pages of it that show anything.
struct Overlay {
    std::optional<pdf::ObjectDocument> document;
    std::vector<bool> shows_text;
    bool invisible = false;
};

Overlay make_overlay(const std::string& path, const std::vector<PDFPagePayload>& pages, LineKind kind,
                     const std::string& default_font_family, const std::string& overflow_mode) {
    Overlay overlay;
    overlay.invisible = kind == LineKind::invisible;
    // Most pages lay no invisible text over themselves: no second overlay is written for them.
    if (kind == LineKind::invisible && !has_line_of_kind(pages, kind)) return overlay;
    overlay.shows_text = write_overlay(path, pages, kind, default_font_family, overflow_mode);
    overlay.document = pdf::ObjectDocument::open(path);
    return overlay;
}

void strip_form_xobjects(const pdf::PdfObject& object, std::set<pdf::ObjectId>& visited) {
    const auto resources = object.get("Resources");
    const auto xobjects = resources ? resources->get("XObject") : std::nullopt;
    if (!xobjects) return;
    for (const auto& [name, xobject] : xobjects->entries()) {
        try {
            const auto subtype = xobject.get("Subtype");
            if (xobject.is_stream() && subtype && subtype->name() == "Form")
                strip_text_from_stream(xobject, visited);
        } catch (const std::exception&) {
            // An entry that cannot be read is left; the walk goes on.
        }
    }
}

}  // namespace

std::vector<PDFSegment> resolve_page_render_lines(const PDFPagePayload& page) {
    return page.lines.empty() ? std::vector<PDFSegment>{} : normalize_page_lines(page.lines);
}

std::array<double, 3> line_fill_rgb(const std::optional<PDFColor>& color) {
    if (!color || color->empty()) return {0, 0, 0};
    const PDFColor& c = *color;
    // Grey repeats its one value; a short list repeats its last; a longer one gives its first three.
    std::array<double, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) rgb[i] = c[std::min(i, c.size() - 1)];
    if (c.size() == 1) rgb = {c[0], c[0], c[0]};
    if (std::any_of(rgb.begin(), rgb.end(), [](double v) { return v > 1.0; })) {
        for (double& v : rgb) v = std::clamp(v, 0.0, 255.0) / 255.0;
    }
    return rgb;
}

bool strip_shown_text(std::vector<pdf::ContentOperation>& operations) {
    bool changed = false;
    for (pdf::ContentOperation& operation : operations) {
        const std::string& op = operation.op;
        if (op == "Tj" || op == "'") {
            operation.operands = {"()"};
        } else if (op == "TJ") {
            operation.operands = {"[]"};
        } else if (op == "\"" && operation.operands.size() >= 2) {
            operation.operands = {operation.operands[0], operation.operands[1], "()"};
        } else {
            continue;
        }
        operation.source.clear();
        changed = true;
    }
    return changed;
}

void strip_text_from_stream(pdf::PdfObject object, std::set<pdf::ObjectId>& visited) {
    if (const auto id = object.id()) {
        if (!visited.insert(*id).second) return;
    }
    try {
        std::vector<pdf::ContentOperation> operations = object.content();
        if (strip_shown_text(operations)) object.set_content(operations);
    } catch (const std::exception&) {
        // Content that cannot be read or written back stays as it was.
    }
    try {
        strip_form_xobjects(object, visited);
    } catch (const std::exception&) {
        // Resources that cannot be read are left.
    }
}

void strip_text_operators(const pdf::PdfObject& page) {
    {
        std::set<pdf::ObjectId> visited;
        strip_text_from_stream(page, visited);
    }
    try {
        const auto annotations = page.get("Annots");
        if (!annotations) return;
        for (const pdf::PdfObject& annotation : annotations->items()) {
            try {
                const auto appearance = annotation.get("AP");
                if (!appearance) continue;
                if (appearance->is_dictionary() && !appearance->is_stream()) {
                    // The normal, rollover and down appearances.
                    for (const auto& [state, stream] : appearance->entries()) {
                        std::set<pdf::ObjectId> visited;
                        strip_text_from_stream(stream, visited);
                    }
                } else {
                    std::set<pdf::ObjectId> visited;
                    strip_text_from_stream(*appearance, visited);
                }
            } catch (const std::exception&) {
                // An annotation that cannot be read is skipped.
            }
        }
    } catch (const std::exception&) {
        // An annotation list that cannot be read is skipped.
    }
}

std::string render_native_overlay_pdf(const std::string& source_pdf, const std::vector<PDFPagePayload>& pages,
                                      const std::string& output_path, const std::string& default_font_family,
                                      const std::string& overflow_mode) {
    const TemporaryDirectory scratch("tolvane_pdf_native_overlay_");
    pdf::ObjectDocument source = pdf::ObjectDocument::open(source_pdf);
    const Overlay overlays[] = {
        make_overlay((fs::path(scratch.path()) / "overlay.pdf").string(), pages, LineKind::visible,
                     default_font_family, overflow_mode),
        make_overlay((fs::path(scratch.path()) / "overlay_invisible.pdf").string(), pages,
                     LineKind::invisible, default_font_family, overflow_mode),
    };

    pdf::ObjectDocument output = pdf::ObjectDocument::create();
    for (int index = 0; index < source.page_count(); ++index) {
        const auto at = static_cast<std::size_t>(index);
        const PDFPagePayload page = at < pages.size() ? pages[at] : PDFPagePayload{};
        if (page.clear_source_text) strip_text_operators(source.page(index));
        for (const Overlay& overlay : overlays) {
            // An overlay page that shows nothing is not merged: the page keeps its content as it was.
            if (!overlay.document || at >= overlay.shows_text.size() || !overlay.shows_text[at] ||
                index >= overlay.document->page_count()) {
                continue;
            }
            source.draw_page_over(index, *overlay.document, index,
                                  pdf::display_to_user_matrix(source.page_geometry(index)),
                                  overlay.invisible);
        }
        output.add_page_from(source, index);
    }
    const fs::path parent = fs::path(output_path).parent_path();
    if (!parent.empty()) ensure_dir(parent.string());
    output.write(output_path);
    return output_path;
}

}  // namespace tolvane::file_handlers::detail
