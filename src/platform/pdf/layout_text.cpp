/*
 * Opens a PDF once with poppler's C++ API and hands out each page's text in poppler's physical
 * layout, trimmed of the form feeds and line ends that follow the last row.
 */
#include "platform/pdf/layout_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include "platform/pdf/text_document.h"

namespace tolvane::platform::pdf {

LayoutTextReader::LayoutTextReader(const std::string& path)
    : document_(poppler::document::load_from_file(path)) {
    if (!document_) {
        throw PdfOpenError("The PDF file cannot be opened: " + path);
    }
    if (document_->is_locked()) {
        throw PdfOpenError("The PDF file is encrypted and cannot be opened without a password: " + path);
    }
}

LayoutTextReader::~LayoutTextReader() = default;

std::string LayoutTextReader::page_text(int page_index) const {
    // An index poppler cannot turn into a page yields empty text rather than an error.
    const std::unique_ptr<poppler::page> page(document_->create_page(page_index));
    if (!page) {
        return {};
    }
    // An empty rectangle asks poppler for the text of the whole page.
    const poppler::byte_array bytes = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
    std::string text(bytes.begin(), bytes.end());
    // Strips every trailing page break and line end, however many follow the last row.
    while (!text.empty() && (text.back() == '\f' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

}  // namespace tolvane::platform::pdf
