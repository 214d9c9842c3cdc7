#include "tolvane/file_handlers/pdf_overlay.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>

#include "platform/pdf/canvas.h"
#include "tolvane/file_handlers/pdf_fonts.h"
#include "tolvane/file_handlers/pdf_text_stripping.h"
#include "tolvane/text_utils.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {

namespace pdf = platform::pdf;

namespace detail {
namespace {

constexpr pdf::PdfMatrix IDENTITY_MATRIX{1, 0, 0, 1, 0, 0};

bool is_grow(const std::string& overflow_mode) {
    return overflow_mode == "grow";
}

// Which of a page's lines an overlay holds: the text a reader sees, or the text laid over the
// page unpainted, as the source drew it (the text layer of a scan). A line the source only
// outlined is in both: its outline is seen, its text is laid over unpainted.
enum class LineKind { visible, invisible };

bool is_kind(const PDFSegment& line, LineKind kind) {
    if (kind == LineKind::visible) return line.opacity > 0 && (line.paint.filled || line.paint.stroked);
    return line.opacity <= 0 || !line.paint.filled;
}

// Where the line's text starts, in the canvas's page space (y upward), and the frame it runs in.
struct LineOrigin {
    double x = 0;
    double y = 0;
    pdf::TextFrame frame;
};

LineOrigin line_origin(const PDFSegment& line, double x, double page_height, double descent, double size) {
    const double baseline = baseline_y_for_source(page_height, line, descent, size);
    if (line.angle.upright()) return {x, baseline, {}};
    // The same place measured in the line's frame, where y grows downward from the page's top.
    const pdf::TextFrame frame{line.angle.angle, line.angle.mirrored};
    const std::array<double, 2> at = frame.to_page(x, page_height - baseline);
    return {at[0], page_height - at[1], frame};
}

// Draws the page's lines of the kind; returns how many were drawn.
int draw_page_lines(pdf::PdfCanvas& canvas, const PDFPagePayload& page, LineKind kind,
                    const std::string& default_font_family, const std::string& overflow_mode) {
    FontResolver fonts;
    // Blocks at an angle lie in frames of their own; the room an upright line may grow into is
    // bounded by upright blocks only.
    const auto is_upright_block = [](const PDFBlock& block) {
        return block.lines.empty() || block.lines.front().angle.upright();
    };
    std::vector<PDFBlock> upright_blocks;
    const bool all_upright = std::all_of(page.blocks.begin(), page.blocks.end(), is_upright_block);
    if (!all_upright)
        std::copy_if(page.blocks.begin(), page.blocks.end(), std::back_inserter(upright_blocks),
                     is_upright_block);
    const std::vector<PDFBlock>& blocks = all_upright ? page.blocks : upright_blocks;
    int drawn = 0;
    for (const PDFSegment& line : resolve_page_render_lines(page)) {
        if (is_blank(line.text) || !is_kind(line, kind)) continue;
        // A line at an angle keeps to its own length: the page's edges and blocks lie elsewhere
        // in its frame.
        const std::string mode = line.angle.upright() ? overflow_mode : "fit";
        const PDFBox box = line_render_bounds(line, blocks, page.width, page.height, mode);
        const double box_width = std::max(4.0, box.x1 - box.x0);

        const std::string font = fonts.covering_font(
            fonts.resolve_for_pdf_font(line.pdf_fontname, default_font_family), line.text);
        const TextWidthAt width_at = generator_text_width(font, line.text);
        const double size =
            fit_font_size_to_width(width_at, std::max(4.0, line.source_font_size), box_width, mode);
        const double scale = fit_horizontal_scale(width_at, size, box_width);
        const std::array<double, 3> rgb = line_fill_rgb(line.pdf_color);
        const double opacity = kind == LineKind::invisible ? 1.0 : std::min(1.0, line.opacity);
        // Invisible text is drawn plainly here; the page lays it over unpainted.
        canvas.set_fill_rgb(rgb[0], rgb[1], rgb[2], opacity);
        const LineOrigin origin = line_origin(line, is_grow(mode) ? box.x0 : line.source_x0, page.height,
                                              font_vertical_metrics(font).descent, size);
        pdf::TextObject text{font, size, origin.x, origin.y, scale, line.text, origin.frame};
        if (kind == LineKind::visible) {
            text.filled = line.paint.filled;
            if (line.paint.stroked) {
                text.stroke = pdf::TextStroke{line.paint.stroke_rgb, line.paint.stroke_width, opacity};
            }
        }
        if (line.clip) {
            const auto& [x0, top, x1, bottom] = *line.clip;
            text.clip = std::array<double, 4>{x0, page.height - bottom, x1, page.height - top};
        }
        canvas.draw_text(text);
        ++drawn;
    }
    return drawn;
}

bool has_line_of_kind(const PDFPagePayload& page, LineKind kind) {
    return std::any_of(page.lines.begin(), page.lines.end(),
                       [kind](const PDFSegment& line) { return is_kind(line, kind); });
}

// Whether the object carries a layer that hides it (its /OC).
bool in_hidden_layer(const pdf::PdfObject& object, const TextStripping& how) {
    if (!how.layers.has_layers()) return false;
    const auto membership = object.get("OC");
    return membership && how.layers.hides(*membership);
}

// A viewer shows no annotation flagged Hidden (bit 2) or NoView (bit 6), and the text reader reads
// none: its text stays as it was, to show should the flag be cleared.
bool hidden_by_its_flags(const pdf::PdfObject& annotation) {
    constexpr int64_t HIDDEN = 1 << 1;
    constexpr int64_t NO_VIEW = 1 << 5;
    const auto flags = annotation.get("F");
    const std::optional<double> value = flags ? flags->number() : std::nullopt;
    return value && (static_cast<int64_t>(*value) & (HIDDEN | NO_VIEW)) != 0;
}

void strip_form_xobjects(const pdf::PdfObject& object, std::set<pdf::ObjectId>& visited,
                         const TextStripping& how, const DrawnForms& drawn_forms) {
    const auto resources = object.get("Resources");
    const auto xobjects = resources ? resources->get("XObject") : std::nullopt;
    if (!xobjects) return;
    for (const auto& [name, xobject] : xobjects->entries()) {
        try {
            const auto subtype = xobject.get("Subtype");
            if (!xobject.is_stream() || !subtype || subtype->name() != "Form") continue;
            // The text of a form that is drawn only where a layer hides it is not read: it stays.
            const auto drawn = drawn_forms.find(name);
            if (in_hidden_layer(xobject, how) || (drawn != drawn_forms.end() && !drawn->second)) continue;
            // The form's text stands where the content first draws it.
            const pdf::PdfMatrix where = drawn == drawn_forms.end() ? IDENTITY_MATRIX : *drawn->second;
            const pdf::PdfMatrix own = matrix_of(xobject.get("Matrix")).value_or(IDENTITY_MATRIX);
            strip_text_from_stream(xobject, visited, how, multiply(own, where));
        } catch (const std::exception&) {
            // An entry that cannot be read is left; the walk goes on.
        }
    }
}

}  // namespace

std::vector<PDFSegment> resolve_page_render_lines(const PDFPagePayload& page) {
    // Lines of different angles are measured in different frames: each angle's lines apart.
    std::vector<PDFSegment> lines;
    for (const std::vector<PDFSegment>& group : lines_by_angle(page.lines)) {
        std::vector<PDFSegment> normalized = normalize_page_lines(group);
        lines.insert(lines.end(), std::make_move_iterator(normalized.begin()),
                     std::make_move_iterator(normalized.end()));
    }
    return lines;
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
    DrawnForms drawn_forms;
    return strip_shown_text(operations, std::nullopt, TextStripping{}, IDENTITY_MATRIX, drawn_forms);
}

void strip_text_from_stream(pdf::PdfObject object, std::set<pdf::ObjectId>& visited, const TextStripping& how,
                            const pdf::PdfMatrix& matrix) {
    if (const auto id = object.id()) {
        if (!visited.insert(*id).second) return;
    }
    DrawnForms drawn_forms;
    try {
        std::vector<pdf::ContentOperation> operations = object.content();
        if (strip_shown_text(operations, object.get("Resources"), how, matrix, drawn_forms))
            object.set_content(operations);
    } catch (const std::exception&) {
        // Content that cannot be read or written back stays as it was.
    }
    try {
        strip_form_xobjects(object, visited, how, drawn_forms);
    } catch (const std::exception&) {
        // Resources that cannot be read are left.
    }
}

void strip_text_operators(const pdf::PdfObject& page) {
    strip_text_operators(page, TextStripping{});
}

void strip_text_operators(const pdf::PdfObject& page, const TextStripping& how) {
    {
        std::set<pdf::ObjectId> visited;
        strip_text_from_stream(page, visited, how);
    }
    try {
        const auto annotations = page.get("Annots");
        if (!annotations) return;
        for (const pdf::PdfObject& annotation : annotations->items()) {
            try {
                // A form field's appearance shows the user's own entry, which is kept as it is.
                const auto subtype = annotation.get("Subtype");
                if (subtype && subtype->name() == "Widget") continue;
                // An annotation that a layer or its flags hide is not read either.
                if (in_hidden_layer(annotation, how) || hidden_by_its_flags(annotation)) continue;
                const auto appearance = annotation.get("AP");
                if (!appearance) continue;
                if (appearance->is_dictionary() && !appearance->is_stream()) {
                    // The normal, rollover and down appearances.
                    for (const auto& [state, stream] : appearance->entries()) {
                        std::set<pdf::ObjectId> visited;
                        strip_text_from_stream(stream, visited, how);
                    }
                } else {
                    std::set<pdf::ObjectId> visited;
                    strip_text_from_stream(*appearance, visited, how);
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
    PageOverlays overlays(scratch.path(), default_font_family, overflow_mode);
    for (const PDFPagePayload& page : pages) overlays.add_page(page);
    overlays.finish();

    pdf::ObjectDocument output = pdf::ObjectDocument::create();
    const OptionalContentVisibility layers(source.catalog().get("OCProperties"));
    for (int index = 0; index < source.page_count(); ++index) {
        const auto at = static_cast<std::size_t>(index);
        if (at >= pages.size()) {
            TextStripping all_text;
            all_text.layers = layers;
            strip_text_operators(source.page(index), all_text);
        } else if (pages[at].clear_source_text) {
            strip_text_operators(source.page(index),
                                 {pages[at].kept, source.page_geometry(index).rotation, layers});
        }
        if (at < pages.size()) overlays.draw_over(index, source, index);
        output.add_page_from(source, index);
    }
    const fs::path parent = fs::path(output_path).parent_path();
    if (!parent.empty()) ensure_dir(parent.string());
    output.write(output_path);
    return output_path;
}

}  // namespace detail

// One overlay document: its canvas while pages are drawn, then the document written.
struct PageOverlays::Layer {
    detail::LineKind kind;
    std::string path;
    std::unique_ptr<pdf::PdfCanvas> canvas;
    std::vector<bool> shows_text;  // per page
    std::optional<pdf::ObjectDocument> document;
};

PageOverlays::PageOverlays(const std::string& folder, std::string default_font_family,
                           std::string overflow_mode)
    : default_font_family_(std::move(default_font_family)), overflow_mode_(std::move(overflow_mode)) {
    layers_.push_back(
        {detail::LineKind::visible, (fs::path(folder) / "overlay.pdf").string(), nullptr, {}, {}});
    layers_.push_back({detail::LineKind::invisible,
                       (fs::path(folder) / "overlay_invisible.pdf").string(),
                       nullptr,
                       {},
                       {}});
}

PageOverlays::~PageOverlays() = default;

int PageOverlays::add_page(const PDFPagePayload& page) {
    for (Layer& layer : layers_) {
        // Most documents lay no invisible text over their pages: that overlay is only made for
        // the first page that does, its earlier pages left blank.
        if (!layer.canvas && layer.kind == detail::LineKind::invisible &&
            !detail::has_line_of_kind(page, layer.kind)) {
            layer.shows_text.push_back(false);
            continue;
        }
        if (!layer.canvas) {
            layer.canvas = std::make_unique<pdf::PdfCanvas>(layer.path, page.width, page.height);
            for (std::size_t blank = 0; blank < layer.shows_text.size(); ++blank) layer.canvas->show_page();
        }
        layer.canvas->set_page_size(page.width, page.height);
        const int drawn =
            detail::draw_page_lines(*layer.canvas, page, layer.kind, default_font_family_, overflow_mode_);
        layer.canvas->show_page();
        layer.shows_text.push_back(drawn > 0);
    }
    return pages_++;
}

void PageOverlays::finish() {
    for (Layer& layer : layers_) {
        if (!layer.canvas) continue;
        layer.canvas->save();
        layer.canvas.reset();
        layer.document = pdf::ObjectDocument::open(layer.path);
    }
}

void PageOverlays::draw_over(int overlay_page, pdf::ObjectDocument& document, int index) const {
    for (const Layer& layer : layers_) {
        const auto at = static_cast<std::size_t>(overlay_page);
        // An overlay page that shows nothing is not drawn: the page keeps its content as it was.
        if (!layer.document || overlay_page < 0 || at >= layer.shows_text.size() || !layer.shows_text[at] ||
            overlay_page >= layer.document->page_count()) {
            continue;
        }
        document.draw_page_over(index, *layer.document, overlay_page,
                                pdf::display_to_user_matrix(document.page_geometry(index)),
                                layer.kind == detail::LineKind::invisible);
    }
}

}  // namespace tolvane::file_handlers
