#include "platform/pdf/text_document.h"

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
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pdf/layout_text.h"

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

// How strongly text is painted in the state: render modes 3 and 7 paint nothing; a stroking mode
// without a fill paints at the stroke's opacity.
double paint_opacity(const GfxState& state) {
    const int mode = state.getRender() & 7;
    if (mode == 3 || mode == 7) return 0;
    return std::clamp(mode == 1 || mode == 5 ? state.getStrokeOpacity() : state.getFillOpacity(), 0.0, 1.0);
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

// poppler's text output, which also notes how each glyph is painted, and gives the text that
// a span of glyphs stands for (its "actual text": a cluster of shaped glyphs, a ligature) the box
// of all its glyphs. poppler's own box for such a span runs from the first glyph's origin to the
// last one's end, which for a letter with a mark drawn first is a sliver of the letter.
//
// poppler numbers the bytes of the strings a page shows, in content order (the "character
// position" of its words); the same count kept here ties a word back to the paint of its glyphs.
class PaintNotingTextOutput : public TextOutputDev {
public:
    PaintNotingTextOutput() : TextOutputDev(nullptr, false, 0, false, false) {}

    void startPage(int page_number, GfxState* state, XRef* xref) override {
        position_ = 0;
        paints_.clear();
        span_.reset();
        TextOutputDev::startPage(page_number, state, xref);
    }

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double origin_x, double origin_y,
                  CharCode code, int bytes, const Unicode* u, int u_length) override {
        paints_.push_back({position_, paint_opacity(*state)});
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

    // The opacity of the glyph shown at the character position; 1 when none was noted there.
    [[nodiscard]] double opacity_at(int position) const {
        const auto after = std::upper_bound(paints_.begin(), paints_.end(), position,
                                            [](int p, const Paint& paint) { return p < paint.position; });
        return after == paints_.begin() ? 1.0 : std::prev(after)->opacity;
    }

private:
    struct Paint {
        int position;
        double opacity;
    };
    int position_ = 0;
    std::vector<Paint> paints_;  // in position order
    std::optional<ActualTextSpan> span_;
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
        const double opacity = output.opacity_at(word->getCharPos());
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
            ch.fill_rgb = {red, green, blue};
            ch.opacity = opacity;
            chars.push_back(std::move(ch));
        }
    }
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
