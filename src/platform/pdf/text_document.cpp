#include "platform/pdf/text_document.h"

#include <poppler.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "platform/pdf/layout_text.h"

namespace tolvane::platform::pdf {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using DocumentPtr = std::unique_ptr<PopplerDocument, GObjectUnref>;
using PagePtr = std::unique_ptr<PopplerPage, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct TextAttributesDeleter {
    void operator()(GList* list) const { poppler_page_free_text_attributes(list); }
};
struct FontInfoDeleter {
    void operator()(PopplerFontInfo* info) const { poppler_font_info_free(info); }
};
struct FontsIterDeleter {
    void operator()(PopplerFontsIter* iter) const { poppler_fonts_iter_free(iter); }
};

// The name poppler's text attributes give a font that has none.
constexpr std::string_view UNNAMED_FONT = "Default";

// A font name without its subset tag (capital letters and a plus sign), the form in which
// poppler's text attributes report it.
std::string_view without_subset_tag(std::string_view name) {
    std::size_t capitals = 0;
    while (capitals < name.size() && name[capitals] >= 'A' && name[capitals] <= 'Z') {
        ++capitals;
    }
    if (capitals > 0 && capitals < name.size() && name[capitals] == '+') {
        return name.substr(capitals + 1);
    }
    return name;
}

PdfOpenError open_error(const std::string& path, const GError* error) {
    const std::string reason = error && error->message ? error->message : "unknown error";
    if (error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED) {
        return PdfOpenError("The PDF file is encrypted and cannot be opened without a password: " + path);
    }
    if (!error || error->domain != POPPLER_ERROR || error->code == POPPLER_ERROR_OPEN_FILE) {
        return PdfOpenError("The PDF file cannot be opened: " + path + " (" + reason + ")");
    }
    return PdfOpenError("The PDF file is damaged or not a PDF: " + path + " (" + reason + ")");
}

double colour_component(guint16 value) {
    return static_cast<double>(value) / 65535.0;
}

}  // namespace

struct TextDocument::Impl {
    std::string path;
    DocumentPtr document;
    // Full font names by the names the text attributes use; filled on first need.
    std::optional<std::map<std::string, std::string, std::less<>>> full_font_names;
    std::unique_ptr<LayoutTextReader> layout_reader;

    PagePtr page(int page_index) const {
        if (page_index < 0 || page_index >= poppler_document_get_n_pages(document.get())) {
            throw std::out_of_range("PDF page index out of range: " + std::to_string(page_index));
        }
        return PagePtr(poppler_document_get_page(document.get(), page_index));
    }

    // The text attributes drop a font's subset tag; the document's font list keeps it. When one
    // base name belongs to several subsets, the first one listed stands for all of them.
    const std::map<std::string, std::string, std::less<>>& font_names() {
        if (full_font_names) {
            return *full_font_names;
        }
        full_font_names.emplace();
        const std::unique_ptr<PopplerFontInfo, FontInfoDeleter> info(poppler_font_info_new(document.get()));
        const int pages = poppler_document_get_n_pages(document.get());
        PopplerFontsIter* raw_iter = nullptr;
        if (pages > 0 && poppler_font_info_scan(info.get(), pages, &raw_iter) && raw_iter) {
            const std::unique_ptr<PopplerFontsIter, FontsIterDeleter> iter(raw_iter);
            do {
                const char* full = poppler_fonts_iter_get_full_name(iter.get());
                if (full && *full) {
                    full_font_names->emplace(std::string(without_subset_tag(full)), full);
                }
            } while (poppler_fonts_iter_next(iter.get()));
        }
        return *full_font_names;
    }

    std::string pdf_font_name(const char* attribute_name) {
        const std::string_view name = attribute_name ? attribute_name : "";
        const auto& names = font_names();
        if (const auto found = names.find(name); found != names.end()) {
            return found->second;
        }
        return name == UNNAMED_FONT ? std::string() : std::string(name);
    }
};

TextDocument::TextDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextDocument::TextDocument(TextDocument&&) noexcept = default;
TextDocument& TextDocument::operator=(TextDocument&&) noexcept = default;
TextDocument::~TextDocument() = default;

TextDocument TextDocument::open(const std::string& path) {
    GError* error = nullptr;
    // A file URI needs an absolute path.
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    const std::unique_ptr<gchar, GFreeDeleter> uri(g_filename_to_uri(absolute.c_str(), nullptr, &error));
    if (!uri) {
        const PdfOpenError failure = open_error(path, error);
        g_clear_error(&error);
        throw failure;
    }
    DocumentPtr document(poppler_document_new_from_file(uri.get(), nullptr, &error));
    if (!document) {
        const PdfOpenError failure = open_error(path, error);
        g_clear_error(&error);
        throw failure;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->document = std::move(document);
    return TextDocument(std::move(impl));
}

int TextDocument::page_count() const {
    return poppler_document_get_n_pages(impl_->document.get());
}

PageSize TextDocument::page_size(int page_index) const {
    const PagePtr page = impl_->page(page_index);
    PageSize size;
    poppler_page_get_size(page.get(), &size.width, &size.height);
    return size;
}

std::vector<TextChar> TextDocument::page_chars(int page_index) const {
    const PagePtr page = impl_->page(page_index);
    // The text, its per-character boxes and its attribute ranges all index the same sequence of
    // characters, poppler's words with a space or line end put between them.
    const std::unique_ptr<gchar, GFreeDeleter> text(poppler_page_get_text(page.get()));
    PopplerRectangle* raw_boxes = nullptr;
    guint box_count = 0;
    if (!text || !poppler_page_get_text_layout(page.get(), &raw_boxes, &box_count)) {
        g_free(raw_boxes);
        return {};
    }
    const std::unique_ptr<PopplerRectangle, GFreeDeleter> boxes(raw_boxes);
    const std::unique_ptr<GList, TextAttributesDeleter> attributes(
        poppler_page_get_text_attributes(page.get()));

    std::vector<TextChar> chars;
    chars.reserve(box_count);
    const GList* range = attributes.get();
    const gchar* position = text.get();
    for (guint index = 0; index < box_count && *position; ++index) {
        const gunichar code_point = g_utf8_get_char_validated(position, -1);
        const gchar* next = g_utf8_find_next_char(position, nullptr);
        const std::string_view character(
            position, next ? static_cast<std::size_t>(next - position) : std::string_view(position).size());
        position = next ? next : position + character.size();
        // poppler keeps no white space of the PDF inside its words: every blank it reports is
        // one it put between words or lines.
        if (code_point == static_cast<gunichar>(-1) || code_point == static_cast<gunichar>(-2) ||
            g_unichar_isspace(code_point)) {
            continue;
        }
        while (range &&
               static_cast<const PopplerTextAttributes*>(range->data)->end_index < static_cast<gint>(index)) {
            range = range->next;
        }
        const auto* attribute = range ? static_cast<const PopplerTextAttributes*>(range->data) : nullptr;
        if (attribute && attribute->start_index > static_cast<gint>(index)) {
            attribute = nullptr;
        }

        const PopplerRectangle& box = boxes.get()[index];
        TextChar ch;
        ch.text = std::string(character);
        ch.x0 = std::min(box.x1, box.x2);
        ch.x1 = std::max(box.x1, box.x2);
        ch.top = std::min(box.y1, box.y2);
        ch.bottom = std::max(box.y1, box.y2);
        if (attribute) {
            ch.size = attribute->font_size;
            ch.fontname = impl_->pdf_font_name(attribute->font_name);
            ch.fill_rgb = {colour_component(attribute->color.red), colour_component(attribute->color.green),
                           colour_component(attribute->color.blue)};
        }
        chars.push_back(std::move(ch));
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
