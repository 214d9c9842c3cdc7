/*
 * Rewrites a content stream so that the text to be redrawn is no longer shown, leaving every other
 * operator in place. ContentWalk follows the graphics-state stack, the text matrix, the font and
 * render mode, and the marked-content nesting. It empties each text-showing operator unless its
 * text lies in a hidden layer, uses a kept font, or is turned to an angle the page does not
 * redraw. Each form drawn by Do is recorded in drawn_forms with the CTM of its first visible
 * drawing. After an ET whose removed text clipped and whose kept text did not, an empty clip is
 * added so that what the glyphs clipped stays unseen. strip_shown_text makes one walk per call and
 * returns whether anything changed.
 */
#include "tolvane/file_handlers/pdf_text_stripping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace tolvane::file_handlers::detail {
namespace {

namespace pdf = platform::pdf;

constexpr pdf::PdfMatrix IDENTITY{1, 0, 0, 1, 0, 0};
constexpr double PI = 3.14159265358979323846;
// As the extractor reads it: text turned by at most this much is upright.
constexpr double UPRIGHT_TOLERANCE_DEGREES = 2.0;

// A name operand without its slash; any other operand as it stands.
std::string name_of(const std::string& operand) {
    return !operand.empty() && operand.front() == '/' ? operand.substr(1) : operand;
}

// Text that does not parse gives 0.
double number_of(const std::string& operand) {
    return std::strtod(operand.c_str(), nullptr);
}

std::optional<pdf::PdfMatrix> operand_matrix(const std::vector<std::string>& operands) {
    if (operands.size() < 6) return std::nullopt;
    pdf::PdfMatrix m{};
    // The last six operands are taken, so any extra operands in front are ignored.
    for (std::size_t i = 0; i < 6; ++i) m[i] = number_of(operands[operands.size() - 6 + i]);
    return m;
}

// What the walk needs to know of a font.
struct FontFacts {
    bool stays = false;
    pdf::PdfMatrix glyph_matrix = IDENTITY;  // a Type 3 font's own matrix
};

// A font held as an object is matched by number and generation, and one given in place by its
// BaseFont name. Only a Type 3 font brings its own matrix; other fonts' scale does not matter,
// since only the angle and the sign of the determinant are used.
FontFacts facts_of(const pdf::PdfObject& font, const PDFTextKept& kept) {
    FontFacts facts;
    if (const std::optional<pdf::ObjectId> id = font.id()) {
        facts.stays = std::any_of(
            kept.font_objects.begin(), kept.font_objects.end(),
            [&](const auto& object) { return object[0] == id->number && object[1] == id->generation; });
    } else if (const auto base = font.get("BaseFont"); base && base->name()) {
        facts.stays =
            std::find(kept.font_names.begin(), kept.font_names.end(), *base->name()) != kept.font_names.end();
    }
    const auto subtype = font.get("Subtype");
    if (subtype && subtype->name() == "Type3") {
        facts.glyph_matrix = matrix_of(font.get("FontMatrix")).value_or(IDENTITY);
    }
    return facts;
}

// The part of the graphics state that decides what becomes of text.
struct State {
    // The whole State is copied onto saved_ by q. The text matrix lies outside it and is reset by
    // BT instead.
    pdf::PdfMatrix ctm = IDENTITY;
    std::string font;  // the resource name, without its slash
    double font_size = 1;
    double horizontal_scale = 1;
    int render_mode = 0;
};

class ContentWalk {
public:
    ContentWalk(const std::optional<pdf::PdfObject>& resources, const TextStripping& how,
                const pdf::PdfMatrix& matrix, DrawnForms& drawn_forms)
        : resources_(resources), how_(how), drawn_forms_(drawn_forms) {
        state_.ctm = matrix;
    }

    bool run(std::vector<pdf::ContentOperation>& operations) {
        std::vector<pdf::ContentOperation> out;
        out.reserve(operations.size());
        for (pdf::ContentOperation& operation : operations) {
            // ET is noted before the operation is moved into out.
            const bool ends_text = operation.op == "ET";
            step(operation);
            out.push_back(std::move(operation));
            // With removed clipping text and no kept one, a zero-sized rectangle becomes the clip.
            // The flags are then reset so that each text object is judged alone.
            if (ends_text && clip_text_removed_ && !clip_text_kept_) {
                // The glyphs clipped what followed; without them nothing of it shows.
                out.push_back({{"0", "0", "0", "0"}, "re", ""});
                out.push_back({{}, "W", ""});
                out.push_back({{}, "n", ""});
            }
            if (ends_text) clip_text_removed_ = clip_text_kept_ = false;
        }
        operations = std::move(out);
        return changed_;
    }

private:
    void step(pdf::ContentOperation& operation) {
        const std::string& op = operation.op;
        const std::vector<std::string>& operands = operation.operands;
        if (op == "q") {
            saved_.push_back(state_);
        } else if (op == "Q") {
            // A Q without a matching q is ignored.
            if (!saved_.empty()) {
                state_ = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "cm") {
            // The new matrix is applied before the current CTM, as cm concatenates.
            if (const auto m = operand_matrix(operands)) state_.ctm = multiply(*m, state_.ctm);
        } else if (op == "BT") {
            // Td, TD and T* only move the text position, so following Tm alone gives the angle
            // correctly.
            text_matrix_ = IDENTITY;
        } else if (op == "Tm") {
            if (const auto m = operand_matrix(operands)) text_matrix_ = *m;
        } else if (op == "Tf" && operands.size() >= 2) {
            state_.font = name_of(operands[operands.size() - 2]);
            state_.font_size = number_of(operands.back());
        } else if (op == "Tz" && !operands.empty()) {
            state_.horizontal_scale = number_of(operands.back()) / 100.0;
        } else if (op == "Tr" && !operands.empty()) {
            // Render modes run 0 to 7; modes 4 and above add the glyphs to the clip.
            state_.render_mode = static_cast<int>(number_of(operands.back())) & 7;
        } else if (op == "BDC" || op == "BMC") {
            ++marked_depth_;
            // Only the outermost hiding section sets hidden_from_; sections nested inside it leave
            // it alone.
            if (hidden_from_ == 0 && op == "BDC" && layer_hides(operands)) hidden_from_ = marked_depth_;
        } else if (op == "EMC" && marked_depth_ > 0) {
            if (hidden_from_ == marked_depth_) hidden_from_ = 0;
            --marked_depth_;
        } else if (op == "Do" && !operands.empty()) {
            // Every form drawn gets an entry, even in a hidden layer, but its matrix is only set
            // at its first visible drawing.
            std::optional<pdf::PdfMatrix>& where = drawn_forms_[name_of(operands.back())];
            if (!where && hidden_from_ == 0) where = state_.ctm;
        } else if (op == "Tj" || op == "'" || op == "TJ" || (op == "\"" && operands.size() >= 2)) {
            show_text(operation);
        }
    }

    void show_text(pdf::ContentOperation& operation) {
        const bool clips = state_.render_mode >= 4;
        // Hidden text is not read as the page's: it stays for whoever turns its layer on.
        if (hidden_from_ != 0 || stays()) {
            clip_text_kept_ = clip_text_kept_ || clips;
            return;
        }
        // TJ is given an empty array and the others an empty string, so the operators remain with
        // nothing to show.
        if (operation.op == "TJ") {
            operation.operands = {"[]"};
        } else if (operation.op == "\"") {
            operation.operands = {operation.operands[0], operation.operands[1], "()"};
        } else {
            operation.operands = {"()"};
        }
        operation.source.clear();
        changed_ = true;
        clip_text_removed_ = clip_text_removed_ || clips;
    }

    bool stays() {
        // kept.nothing removes all text, whatever its font or angle.
        if (how_.kept.nothing) return false;
        const FontFacts font = font_facts();
        if (font.stays) return true;
        const pdf::PdfMatrix text_space{
            state_.font_size * state_.horizontal_scale, 0, 0, state_.font_size, 0, 0};
        // Glyph matrix, then font size and horizontal scale, then text matrix, then CTM; this
        // gives the glyph's direction on the page.
        const pdf::PdfMatrix m =
            multiply(multiply(multiply(font.glyph_matrix, text_space), text_matrix_), state_.ctm);
        const double determinant = m[0] * m[3] - m[1] * m[2];
        if (determinant == 0) return false;  // draws nothing that could be seen
        PDFTextAngle angle;
        angle.mirrored = determinant < 0;
        // The page rotation is taken off and the result brought into -180 to 180. For example, a
        // CTM turned 90 degrees on a page rotated 90 gives 0, which is upright, so the text is
        // removed.
        angle.angle = std::remainder(std::atan2(m[1], m[0]) * 180.0 / PI - how_.page_rotation, 360.0);
        // Upright text that is not mirrored, within 2 degrees, is always removed. Mirrored text is
        // always checked against the redrawn angles.
        if (!angle.mirrored && std::abs(angle.angle) <= UPRIGHT_TOLERANCE_DEGREES) return false;
        return std::none_of(how_.kept.drawn_angles.begin(), how_.kept.drawn_angles.end(),
                            [&](const PDFTextAngle& drawn) { return same_text_angle(drawn, angle); });
    }

    // Whether the marked content begun ("/OC /name BDC") is in a layer that is off; a name the
    // resources do not hold is in none.
    bool layer_hides(const std::vector<std::string>& operands) const {
        // Only the form with exactly two operands, "/OC" and a name, is looked up; any other BDC
        // never hides.
        if (!how_.layers.has_layers() || operands.size() != 2 || operands[0] != "/OC") return false;
        if (operands[1].empty() || operands[1].front() != '/' || !resources_) return false;
        try {
            const auto properties = resources_->get("Properties");
            const auto membership = properties ? properties->get(name_of(operands[1])) : std::nullopt;
            // A lookup that throws counts as not hidden, so the text is judged like the rest.
            return membership && how_.layers.hides(*membership);
        } catch (const std::exception&) {
            return false;
        }
    }

    FontFacts font_facts() {
        // Facts are cached per resource name for this walk, failed lookups included.
        const auto cached = fonts_.find(state_.font);
        if (cached != fonts_.end()) return cached->second;
        FontFacts facts;
        try {
            const auto fonts = resources_ ? resources_->get("Font") : std::nullopt;
            const auto font = fonts ? fonts->get(state_.font) : std::nullopt;
            if (font && font->is_dictionary()) facts = facts_of(*font, how_.kept);
        } catch (const std::exception&) {
            // A font that cannot be read is taken as one whose text goes.
        }
        fonts_.emplace(state_.font, facts);
        return facts;
    }

    // References into the caller's objects; a walk lives only within strip_shown_text.
    const std::optional<pdf::PdfObject>& resources_;
    const TextStripping& how_;
    DrawnForms& drawn_forms_;
    State state_;
    std::vector<State> saved_;
    pdf::PdfMatrix text_matrix_ = IDENTITY;
    std::map<std::string, FontFacts> fonts_;
    // Marked content nests apart from the graphics state: "q" and "Q" leave it as it is.
    int marked_depth_ = 0;
    int hidden_from_ = 0;  // the depth of the marked content that a layer hides, 0 for none
    bool changed_ = false;
    // Set when removed text had a clipping render mode in the current text object.
    bool clip_text_removed_ = false;
    bool clip_text_kept_ = false;
};

}  // namespace

std::optional<pdf::PdfMatrix> matrix_of(const std::optional<pdf::PdfObject>& array) {
    // Exactly six numbers give a matrix; any other array or value gives none.
    if (!array || !array->is_array()) return std::nullopt;
    const std::vector<pdf::PdfObject> items = array->items();
    if (items.size() != 6) return std::nullopt;
    pdf::PdfMatrix m{};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::optional<double> value = items[i].number();
        if (!value) return std::nullopt;
        m[i] = *value;
    }
    return m;
}

pdf::PdfMatrix multiply(const pdf::PdfMatrix& f, const pdf::PdfMatrix& t) {
    // Applies f first, then t, in PDF's [a b c d e f] order. For example, a scale of 2 followed by
    // a move of (10, 5) gives {2, 0, 0, 2, 10, 5}.
    return {f[0] * t[0] + f[1] * t[2], f[0] * t[1] + f[1] * t[3],        f[2] * t[0] + f[3] * t[2],
            f[2] * t[1] + f[3] * t[3], f[4] * t[0] + f[5] * t[2] + t[4], f[4] * t[1] + f[5] * t[3] + t[5]};
}

bool strip_shown_text(std::vector<pdf::ContentOperation>& operations,
                      const std::optional<pdf::PdfObject>& resources, const TextStripping& how,
                      const pdf::PdfMatrix& matrix, DrawnForms& drawn_forms) {
    // matrix is the CTM the stream starts under, such as where a form is drawn.
    return ContentWalk(resources, how, matrix, drawn_forms).run(operations);
}

}  // namespace tolvane::file_handlers::detail
