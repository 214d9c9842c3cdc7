#pragma once
// Page text in physical layout (columns kept side by side, spacing following the page), from
// poppler's own text layout engine. Internal to the PDF text extractor.
//
// Ownership and threads: a reader owns its parsed file; one thread at a time.

#include <memory>
#include <string>

namespace poppler {
class document;
}

namespace tolvane::platform::pdf {

class LayoutTextReader {
public:
    // Throws PdfOpenError when the file cannot be opened or is locked by a password.
    explicit LayoutTextReader(const std::string& path);
    ~LayoutTextReader();
    LayoutTextReader(const LayoutTextReader&) = delete;
    LayoutTextReader& operator=(const LayoutTextReader&) = delete;

    // The page's rows, one per line, without the page break and line ends that follow the last row.
    [[nodiscard]] std::string page_text(int page_index) const;

private:
    std::unique_ptr<poppler::document> document_;
};

}  // namespace tolvane::platform::pdf
