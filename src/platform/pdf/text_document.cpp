#include "platform/pdf/text_document.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <UTF.h>
#include <glib.h>
#include <goo/GooString.h>
#include <goo/gmem.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pdf/layout_text.h"
#include "platform/pdf/paint_colours.h"

namespace tolvane::platform::pdf {
namespace {

// poppler's settings, held for the rest of the process: poppler's other interfaces drop them when
// their last document goes. Its messages about damaged files are silenced; a damaged file is
// reported through the errors of open.
void prepare_poppler() {
    static const GlobalParamsIniter settings([](ErrorCategory, Goffset, const char*) {});
}

PdfOpenError open_error(const std::string& path, int code) {
    if (code == errEncrypted) {
        return PdfOpenError("The PDF file is encrypted and cannot be opened without a password: " + path);
    }
    if (code == errOpenFile) {
        return PdfOpenError("The PDF file cannot be opened: " + path + " (it is missing or unreadable)");
    }
    return PdfOpenError("The PDF file is damaged or not a PDF: " + path + " (error " + std::to_string(code) +
                        ")");
}

// How strongly text is painted in the state: render mode 3 paints nothing; a stroking mode
// without a fill paints at the stroke's opacity. Mode 7 paints nothing itself, but shows what is
// painted through its glyphs next (as gradient-filled text is drawn): its glyphs take the
// opacity and colour of that painting, when one follows.
double paint_opacity(const GfxState& state) {
    const int mode = state.getRender() & 7;
    if (mode == 3 || mode == 7) return 0;
    return std::clamp(mode == 1 || mode == 5 ? state.getStrokeOpacity() : state.getFillOpacity(), 0.0, 1.0);
}

using paint_colours::fills_with_pattern;
using paint_colours::pattern_rgb;
using paint_colours::rgb_of;

// Text that only clips, whose glyphs show what is painted next.
bool awaits_paint(GfxState& state) {
    return (state.getRender() & 7) == 7 && !fills_with_pattern(state);
}

std::array<double, 3> fill_rgb_of(GfxState& state) {
    if (fills_with_pattern(state)) return pattern_rgb(state);
    GfxRGB rgb;
    state.getFillRGB(&rgb);
    return rgb_of(rgb);
}

// How one glyph is painted, beyond what poppler's words keep of it.
struct GlyphPaint {
    double opacity = 1;
    bool filled = true;
    bool stroked = false;
    std::array<double, 3> stroke_rgb{0, 0, 0};
    double stroke_width = 1;
    std::optional<std::array<double, 3>> fill_rgb;  // where poppler's colour is not the paint's
    std::optional<PageBox> clip;
    bool clipped_out = false;
    std::optional<std::array<int, 2>> font_object;
};

// The glyph painted so; its fill colour the paint's where that is not the state's own.
void take_paint(TextChar& ch, const GlyphPaint& paint, const std::array<double, 3>& fill_rgb) {
    ch.fill_rgb = paint.fill_rgb.value_or(fill_rgb);
    ch.opacity = paint.opacity;
    ch.filled = paint.filled;
    ch.stroked = paint.stroked;
    ch.stroke_rgb = paint.stroke_rgb;
    ch.stroke_width = paint.stroke_width;
    ch.clip = paint.clip;
    ch.clipped_out = paint.clipped_out;
    ch.font_object = paint.font_object;
}

// The direction a glyph's text runs in and the way up of its glyphs, in page space: the text
// rendering matrix (font matrix of a Type 3 font, size, horizontal scale, text matrix, CTM)
// applied to the glyph space's axes.
struct GlyphAxes {
    std::array<double, 2> along{1, 0};
    std::array<double, 2> up{0, -1};
};

GlyphAxes glyph_axes(const GfxState& state) {
    double ax = 1, ay = 0, ux = 0, uy = 1;
    const GfxFont* font = state.getFont().get();
    if (font && font->getType() == fontType3) {
        const double* m = font->getFontMatrix();
        ax = m[0], ay = m[1], ux = m[2], uy = m[3];
    }
    const double size = state.getFontSize();
    const double scale = state.getHorizScaling();
    const double* t = state.getTextMat();
    // Glyph space to text space, then to user space.
    const auto to_user = [&](double x, double y) {
        const double tx = x * size * scale;
        const double ty = y * size;
        return std::array<double, 2>{tx * t[0] + ty * t[2], tx * t[1] + ty * t[3]};
    };
    const double* c = state.getCTM();
    const auto to_device = [&](std::array<double, 2> v) {
        return std::array<double, 2>{v[0] * c[0] + v[1] * c[2], v[0] * c[1] + v[1] * c[3]};
    };
    return {to_device(to_user(ax, ay)), to_device(to_user(ux, uy))};
}

// Text turned by at most this much reads as upright: a scan's text layer follows the skew of its
// words, and poppler lays such lines out well.
constexpr double UPRIGHT_TOLERANCE_DEGREES = 2.0;

TextFrame frame_of(const GlyphAxes& axes) {
    const auto& [ax, ay] = axes.along;
    const auto& [ux, uy] = axes.up;
    TextFrame frame;
    // Page space has y downward: an upright glyph's up is (0, -1), and along × up is negative.
    frame.mirrored = ax * uy - ay * ux > 0;
    frame.angle = std::atan2(-ay, ax) * 180.0 / M_PI;
    if (frame.angle <= -179.999) frame.angle = 180;  // one name for upside down
    if (!frame.mirrored && std::abs(frame.angle) <= UPRIGHT_TOLERANCE_DEGREES) frame.angle = 0;
    return frame;
}

// poppler deals the characters that one glyph stands for (a lam-alef ligature, the actual text
// of a span) out over the glyph's box from left to right, in the order they are written. Letters
// of a right-to-left script are written from the right, so they are handed over turned round,
// each letter with its marks: each then lies where it is drawn, and the line read from the right
// gives them in their order. Other text comes back as it is.
bool written_from_the_right(const Unicode* text, int length) {
    if (length < 2) return false;
    const UCharDirection direction = u_charDirection(static_cast<UChar32>(text[0]));
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

std::vector<Unicode> in_drawn_order(const Unicode* text, int length) {
    std::vector<Unicode> drawn(text, text + length);
    if (!written_from_the_right(text, length)) return drawn;
    icu::UnicodeString letters;
    for (int i = 0; i < length; ++i) letters.append(static_cast<UChar32>(text[i]));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return drawn;
    clusters->setText(letters);
    std::vector<std::vector<Unicode>> pieces;
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        pieces.emplace_back();
        for (int32_t i = start; i < end; i = letters.moveIndex32(i, 1))
            pieces.back().push_back(letters.char32At(i));
    }
    drawn.clear();
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
        drawn.insert(drawn.end(), piece->begin(), piece->end());
    return drawn;
}

// A span of glyphs with an actual text: the text, and the box around every glyph's advance.
struct ActualTextSpan {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int bytes = 0;
    void take(double x, double y, double dx, double dy, int more_bytes) {
        if (bytes == 0) x0 = x1 = x, y0 = y1 = y;
        x0 = std::min({x0, x, x + dx});
        x1 = std::max({x1, x, x + dx});
        y0 = std::min({y0, y, y + dy});
        y1 = std::max({y1, y, y + dy});
        bytes += more_bytes;
    }
};

std::string utf8(Unicode code_point) {
    gchar bytes[8];
    const gint length = g_unichar_to_utf8(static_cast<gunichar>(code_point), bytes);
    return {bytes, static_cast<std::size_t>(length)};
}

bool is_shown_character(Unicode code_point) {
    return code_point != 0 && g_unichar_validate(static_cast<gunichar>(code_point)) &&
           !g_unichar_isspace(static_cast<gunichar>(code_point));
}

// The glyph's box in its frame, and the box around it in page space.
struct GlyphPlace {
    double x0 = 0, x1 = 0, top = 0, bottom = 0, baseline = 0;
    PageBox page_box{0, 0, 0, 0};
};

GlyphPlace glyph_place(const GfxState& state, const TextFrame& frame, double x, double y, double dx,
                       double dy, double size) {
    double ox = 0, oy = 0, adx = 0, ady = 0;
    state.transform(x, y, &ox, &oy);
    state.transformDelta(dx, dy, &adx, &ady);
    // The frame's axes once: every glyph of a page passes here.
    const std::array<double, 2> along = frame.upright() ? std::array<double, 2>{1, 0} : frame.along();
    const std::array<double, 2> down = frame.upright() ? std::array<double, 2>{0, 1} : frame.down();
    const double origin_x = ox * along[0] + oy * along[1];
    const double origin_y = ox * down[0] + oy * down[1];
    const double advance = adx * along[0] + ady * along[1];
    // poppler's own measure of a glyph's height, so that turned text is sized as level text is.
    const GfxFont* font = state.getFont().get();
    const double ascent = font ? font->getAscent() : 0.95;
    const double descent = font ? font->getDescent() : -0.35;
    GlyphPlace place;
    place.x0 = std::min(origin_x, origin_x + advance);
    place.x1 = std::max(origin_x, origin_x + advance);
    place.baseline = origin_y;
    place.top = origin_y - ascent * size;
    place.bottom = origin_y - descent * size;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    bool first = true;
    for (const double fx : {place.x0, place.x1}) {
        for (const double fy : {place.top, place.bottom}) {
            const double px = fx * along[0] + fy * down[0];
            const double py = fx * along[1] + fy * down[1];
            x_min = first ? px : std::min(x_min, px);
            x_max = first ? px : std::max(x_max, px);
            y_min = first ? py : std::min(y_min, py);
            y_max = first ? py : std::max(y_max, py);
            first = false;
        }
    }
    place.page_box = {x_min, y_min, x_max, y_max};
    return place;
}

// Where the glyph stands against the clip in force: a clip noted only when the glyph reaches out
// of it (by more than rounding), and clipped out when its middle lies outside it.
void note_clip(const GfxState& state, const PageBox& glyph, GlyphPaint& paint) {
    PageBox clip{0, 0, 0, 0};
    state.getClipBBox(&clip[0], &clip[1], &clip[2], &clip[3]);
    constexpr double slack = 0.5;
    if (glyph[0] >= clip[0] - slack && glyph[1] >= clip[1] - slack && glyph[2] <= clip[2] + slack &&
        glyph[3] <= clip[3] + slack) {
        return;
    }
    paint.clip = clip;
    const double mx = (glyph[0] + glyph[2]) / 2;
    const double my = (glyph[1] + glyph[3]) / 2;
    paint.clipped_out = mx < clip[0] || mx > clip[2] || my < clip[1] || my > clip[3];
}

// poppler's text output, which also notes how each glyph is painted, and gives the text that
// a span of glyphs stands for (its "actual text": a cluster of shaped glyphs, a ligature) the box
// of all its glyphs. poppler's own box for such a span runs from the first glyph's origin to the
// last one's end, which for a letter with a mark drawn first is a sliver of the letter.
//
// Glyphs at an angle, mirrored glyphs and glyphs without a text are not handed to poppler, whose
// words are upright: they are kept as they are drawn, each in its own frame.
//
// poppler numbers the bytes of the strings a page shows, in content order (the "character
// position" of its words); the same count kept here ties a word back to the paint of its glyphs.
class PaintNotingTextOutput : public TextOutputDev {
public:
    PaintNotingTextOutput() : TextOutputDev(nullptr, false, 0, false, false) {}

    void startPage(int page_number, GfxState* state, XRef* xref) override {
        position_ = 0;
        paints_.clear();
        own_chars_.clear();
        awaiting_paint_.clear();
        awaiting_own_chars_.clear();
        group_opacity_ = {1.0};
        span_.reset();
        TextOutputDev::startPage(page_number, state, xref);
    }

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double origin_x, double origin_y,
                  CharCode code, int bytes, const Unicode* u, int u_length) override {
        const TextFrame frame = frame_of(glyph_axes(*state));
        const double size = state->getTransformedFontSize();
        const GlyphPlace place = glyph_place(*state, frame, x, y, dx, dy, size);
        GlyphPaint paint = paint_of(*state, place.page_box);
        const bool own =
            !span_ &&
            (u_length == 0 || (!frame.upright() && state->getFont() && state->getFont()->getWMode() == 0));
        if (own) {
            add_own_chars(*state, frame, place, size, paint, u, u_length);
            position_ += bytes;
            TextOutputDev::incCharCount(bytes);  // poppler's count stays the same as this one
            return;
        }
        if (awaits_paint(*state)) awaiting_paint_.push_back(paints_.size());
        paints_.push_back({position_, std::move(paint)});
        position_ += bytes;
        if (span_) {
            span_->take(x, y, dx, dy, bytes);
            return;
        }
        if (!written_from_the_right(u, u_length)) {
            TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, u, u_length);
            return;
        }
        const std::vector<Unicode> drawn = in_drawn_order(u, u_length);
        TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, drawn.data(),
                                static_cast<int>(drawn.size()));
    }

    void beginActualText(GfxState* state, const GooString* text) override {
        // A span within a span: the glyphs of the outer one so far keep their text.
        if (span_) endActualText(state);
        span_.emplace();
        if (text) span_->text = text->toStr();
    }

    void endActualText(GfxState* state) override {
        if (!span_) return;
        const ActualTextSpan span = std::move(*span_);
        span_.reset();
        if (span.bytes == 0) return;  // no glyph was shown for the text
        Unicode* raw = nullptr;
        const int length = TextStringToUCS4(span.text, &raw);
        const std::unique_ptr<Unicode, decltype(&gfree)> text(raw, gfree);
        const std::vector<Unicode> drawn = in_drawn_order(text.get(), length);
        TextOutputDev::drawChar(state, span.x0, span.y0, span.x1 - span.x0, span.y1 - span.y0, span.x0,
                                span.y0, 0, span.bytes, drawn.data(), static_cast<int>(drawn.size()));
    }

    // Text on hidden layers is counted but never shown.
    void incCharCount(int chars) override {
        position_ += chars;
        TextOutputDev::incCharCount(chars);
    }

    // Glyphs that only clip (render mode 7) show the paint that follows them: a gradient, drawn
    // here as the fills poppler breaks it into, or a plain fill.
    void fill(GfxState* state) override {
        take_awaited_paint(*state);
        TextOutputDev::fill(state);
    }
    void eoFill(GfxState* state) override {
        take_awaited_paint(*state);
        TextOutputDev::eoFill(state);
    }
    void restoreState(GfxState* state) override {
        awaiting_paint_.clear();  // the clip ends here
        awaiting_own_chars_.clear();
        TextOutputDev::restoreState(state);
    }

    // A transparency group is painted at the opacity in force where it is drawn, while poppler
    // draws its content at full opacity: that opacity is the one of the state saved just before
    // the group begins.
    void saveState(GfxState* state) override {
        saved_fill_opacity_ = std::clamp(state->getFillOpacity(), 0.0, 1.0);
        TextOutputDev::saveState(state);
    }
    void beginTransparencyGroup(GfxState* state, const double* box, GfxColorSpace* space, bool isolated,
                                bool knockout, bool for_soft_mask) override {
        group_opacity_.push_back(group_opacity_.back() * (for_soft_mask ? 1.0 : saved_fill_opacity_));
        TextOutputDev::beginTransparencyGroup(state, box, space, isolated, knockout, for_soft_mask);
    }
    void endTransparencyGroup(GfxState* state) override {
        if (group_opacity_.size() > 1) group_opacity_.pop_back();
        TextOutputDev::endTransparencyGroup(state);
    }

    // The paint of the glyphs shown at the character positions from the one given, for the
    // given count of bytes: the first glyph's, its clip widened to all of theirs, clipped out when
    // all are. A default paint when none was noted there.
    [[nodiscard]] GlyphPaint paint_at(int position, int length) const {
        const auto first = std::lower_bound(paints_.begin(), paints_.end(), position,
                                            [](const Paint& paint, int p) { return paint.position < p; });
        auto at = first;
        if (at == paints_.end() || at->position != position) {
            if (at == paints_.begin()) return {};
            at = std::prev(at);
        }
        GlyphPaint paint = at->paint;
        for (auto it = std::next(at); it != paints_.end() && it->position < position + length; ++it) {
            paint.clipped_out = paint.clipped_out && it->paint.clipped_out;
            if (!it->paint.clip) continue;
            if (!paint.clip) {
                paint.clip = it->paint.clip;
                continue;
            }
            PageBox& box = *paint.clip;
            const PageBox& more = *it->paint.clip;
            box = {std::min(box[0], more[0]), std::min(box[1], more[1]), std::max(box[2], more[2]),
                   std::max(box[3], more[3])};
        }
        return paint;
    }

    [[nodiscard]] const std::vector<TextChar>& own_chars() const { return own_chars_; }

private:
    struct Paint {
        int position;
        GlyphPaint paint;
    };

    GlyphPaint paint_of(GfxState& state, const PageBox& glyph) {
        GlyphPaint paint;
        const int mode = state.getRender() & 7;
        paint.opacity = paint_opacity(state) * group_opacity_.back();
        paint.filled = mode == 0 || mode == 2 || mode == 4 || mode == 6 || mode == 7;
        paint.stroked = mode == 1 || mode == 2 || mode == 5 || mode == 6;
        if (paint.stroked) {
            GfxRGB rgb;
            state.getStrokeRGB(&rgb);
            paint.stroke_rgb = rgb_of(rgb);
            paint.stroke_width = state.getTransformedLineWidth();
        }
        if (fills_with_pattern(state)) {
            paint.fill_rgb = pattern_rgb(state);
            // poppler shows pattern-filled text as text that clips (and paints the pattern
            // through it when the text object ends): it is filled text all the same.
            if (mode == 7)
                paint.opacity = std::clamp(state.getFillOpacity(), 0.0, 1.0) * group_opacity_.back();
        }
        note_clip(state, glyph, paint);
        if (const GfxFont* font = state.getFont().get()) {
            const Ref id = *font->getID();
            // poppler numbers a font given in place beyond any object's generation.
            if (id.num > 0 && id.gen >= 0 && id.gen < 65536)
                paint.font_object = std::array<int, 2>{id.num, id.gen};
        }
        return paint;
    }

    void take_awaited_paint(GfxState& state) {
        if (awaiting_paint_.empty() && awaiting_own_chars_.empty()) return;
        const std::array<double, 3> rgb = fill_rgb_of(state);
        const double opacity = std::clamp(state.getFillOpacity(), 0.0, 1.0) * group_opacity_.back();
        for (const std::size_t index : awaiting_paint_) {
            if (index >= paints_.size()) continue;
            paints_[index].paint.fill_rgb = rgb;
            paints_[index].paint.opacity = opacity;
        }
        for (const std::size_t index : awaiting_own_chars_) {
            if (index >= own_chars_.size()) continue;
            own_chars_[index].fill_rgb = rgb;
            own_chars_[index].opacity = opacity;
        }
        awaiting_paint_.clear();
        awaiting_own_chars_.clear();
    }

    void add_own_chars(GfxState& state, const TextFrame& frame, const GlyphPlace& place, double size,
                       const GlyphPaint& paint, const Unicode* u, int u_length) {
        TextChar ch;
        ch.frame = frame;
        ch.size = size;
        ch.top = place.top;
        ch.bottom = place.bottom;
        if (const GfxFont* font = state.getFont().get(); font && font->getName())
            ch.fontname = *font->getName();
        take_paint(ch, paint, fill_rgb_of(state));
        // The characters of a ligature share its advance, each a part of it.
        const std::vector<Unicode> unknown{0xFFFD};
        const Unicode* text = u_length > 0 ? u : unknown.data();
        const int count = u_length > 0 ? u_length : 1;
        const double step = (place.x1 - place.x0) / count;
        for (int i = 0; i < count; ++i) {
            if (!is_shown_character(text[i]) && text[i] != 0xFFFD) continue;
            ch.text = utf8(text[i]);
            ch.x0 = place.x0 + step * i;
            ch.x1 = ch.x0 + step;
            if (awaits_paint(state)) awaiting_own_chars_.push_back(own_chars_.size());
            own_chars_.push_back(ch);
        }
    }

    int position_ = 0;
    std::vector<Paint> paints_;  // in position order
    std::vector<TextChar> own_chars_;
    std::vector<std::size_t> awaiting_paint_;  // paints of glyphs that clip what is painted next
    std::vector<std::size_t> awaiting_own_chars_;
    std::vector<double> group_opacity_{1.0};
    double saved_fill_opacity_ = 1;
    std::optional<ActualTextSpan> span_;
};

}  // namespace

struct TextDocument::Impl {
    std::string path;
    std::unique_ptr<PDFDoc> document;
    std::unique_ptr<LayoutTextReader> layout_reader;

    Page& page(int page_index) const {
        Page* page = page_index >= 0 && page_index < document->getNumPages()
                         ? document->getPage(page_index + 1)
                         : nullptr;
        if (!page) throw std::out_of_range("PDF page index out of range: " + std::to_string(page_index));
        return *page;
    }
};

TextDocument::TextDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextDocument::TextDocument(TextDocument&&) noexcept = default;
TextDocument& TextDocument::operator=(TextDocument&&) noexcept = default;
TextDocument::~TextDocument() = default;

TextDocument TextDocument::open(const std::string& path) {
    prepare_poppler();
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    auto document = std::make_unique<PDFDoc>(std::make_unique<GooString>(absolute.string()));
    if (!document->isOk()) throw open_error(path, document->getErrorCode());
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->document = std::move(document);
    return TextDocument(std::move(impl));
}

int TextDocument::page_count() const {
    return impl_->document->getNumPages();
}

PageSize TextDocument::page_size(int page_index) const {
    const Page& page = impl_->page(page_index);
    PageSize size{page.getCropWidth(), page.getCropHeight()};
    if (page.getRotate() == 90 || page.getRotate() == 270) std::swap(size.width, size.height);
    return size;
}

std::vector<TextChar> TextDocument::page_chars(int page_index) const {
    impl_->page(page_index);  // the range check
    PaintNotingTextOutput output;
    // As a viewer shows the page: its crop box, its rotation applied, at 72 dpi (one unit a point).
    impl_->document->displayPage(&output, page_index + 1, 72, 72, 0, false, true, false);
    const std::unique_ptr<TextWordList> words = output.makeWordList();

    std::vector<TextChar> chars;
    for (int w = 0; w < words->getLength(); ++w) {
        const TextWord* word = words->get(w);
        double red = 0;
        double green = 0;
        double blue = 0;
        word->getColor(&red, &green, &blue);
        const GlyphPaint paint = output.paint_at(word->getCharPos(), word->getCharLen());
        for (int i = 0; i < word->getLength(); ++i) {
            const Unicode code_point = *word->getChar(i);
            if (!is_shown_character(code_point)) continue;
            TextChar ch;
            ch.text = utf8(code_point);
            double x0 = 0;
            double y0 = 0;
            double x1 = 0;
            double y1 = 0;
            word->getCharBBox(i, &x0, &y0, &x1, &y1);
            ch.x0 = std::min(x0, x1);
            ch.x1 = std::max(x0, x1);
            ch.top = std::min(y0, y1);
            ch.bottom = std::max(y0, y1);
            ch.size = word->getFontSize();
            const GooString* font = word->getFontName(i);
            if (font) ch.fontname = font->toStr();
            take_paint(ch, paint, {red, green, blue});
            chars.push_back(std::move(ch));
        }
    }
    chars.insert(chars.end(), output.own_chars().begin(), output.own_chars().end());
    return chars;
}

std::string TextDocument::page_layout_text(int page_index) const {
    impl_->page(page_index);  // the range check
    if (!impl_->layout_reader) {
        impl_->layout_reader = std::make_unique<LayoutTextReader>(impl_->path);
    }
    return impl_->layout_reader->page_text(page_index);
}

}  // namespace tolvane::platform::pdf
