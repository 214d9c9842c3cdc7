// PDF files through the text extractor and the line and block rules that the page pipeline
// builds on: characters, page sizes and the laid-out text of the first pages.
#include <algorithm>
#include <exception>

#include "platform/pdf/text_document.h"
#include "support/full_unwinding.h"
#include "support/fuzz_support.h"
#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/pdf_layout.h"

namespace {

using namespace tolvane;
namespace fh = file_handlers;
namespace fd = file_handlers::detail;

constexpr int MAX_PAGES = 8;

void read_page(const platform::pdf::TextDocument& document, int page) {
    (void)document.page_size(page);
    (void)document.page_layout_text(page);
    auto chars = fd::dedupe_native_chars(fh::pdf_chars_from_extractor(document.page_chars(page)));
    std::vector<fh::PDFSegment> segments;
    for (const auto& line : fd::group_chars_into_lines(chars)) {
        for (auto& segment : fd::chars_to_segments(line)) {
            (void)fd::normalize_numeric_date_artifact(segment.text);
            segments.push_back(std::move(segment));
        }
    }
    (void)fd::flatten_blocks(fd::group_lines_into_blocks(segments));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::clear_scratch();
    const auto path = fuzzing::write_scratch_file("source.pdf", fuzzing::as_text(data, size));
    try {
        const auto document = platform::pdf::TextDocument::open(path.string());
        for (int page = 0; page < std::min(document.page_count(), MAX_PAGES); ++page)
            read_page(document, page);
    } catch (const std::exception&) {
        // Damaged, encrypted or empty files are refused with a message.
    }
    return 0;
}
