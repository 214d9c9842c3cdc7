#include "tolvane/file_handlers/pdf_handler.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/pdf/object_document.h"
#include "platform/pdf/text_document.h"
#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/pdf_fonts.h"
#include "tolvane/file_handlers/pdf_page_turn.h"
#include "tolvane/file_handlers/pdf_text_export.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {
namespace {

namespace pdf = platform::pdf;

constexpr std::size_t MAX_PAGE_FILES_HELD_OPEN = 200;

// Four digits at least: 1 gives "0001", 10000 gives "10000".
std::string page_number_text(int page_number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", page_number);
    return digits;
}

std::string page_detail(int index, int total) {
    return "Page " + std::to_string(index) + "/" + std::to_string(total);
}

std::string with_pdf_suffix(const std::string& destination_path) {
    return fs::path(destination_path).replace_extension(".pdf").string();
}

// One page's payload and the detail its progress report carries.
struct PageOutcome {
    PDFPagePayload payload;
    std::string detail;
};

PageOutcome translate_page_or_keep_it(const std::string& single_page_file, int index, int total,
                                      translation::TranslationEngine& engine, const BatchSettings& settings) {
    try {
        PageOutcome outcome{detail::translate_pdf_page(single_page_file, engine, settings),
                            page_detail(index, total)};
        if (!outcome.payload.clear_source_text) outcome.detail += " kept original";
        return outcome;
    } catch (const BatchCancelledError&) {
        throw;
    } catch (const std::exception& error) {
        PDFPagePayload kept;
        kept.clear_source_text = false;
        return {kept, page_detail(index, total) + " kept original (" + error.what() + ")"};
    }
}

}  // namespace

std::string handle_pdf(const std::string& source_path, const std::string& destination_path,
                       translation::TranslationEngine& engine, const BatchSettings& settings) {
    if (settings.pdf_export_format == "txt") {
        return detail::translate_pdf_to_text(source_path, destination_path, engine, settings);
    }
    try {
        return detail::translate_pdf_via_smart_replace(source_path, destination_path, engine, settings);
    } catch (const BatchCancelledError&) {
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("PDF translation failed: ") + error.what());
    }
}

namespace detail {

std::string translate_pdf_via_smart_replace(const std::string& source_path,
                                            const std::string& destination_path,
                                            translation::TranslationEngine& engine,
                                            const BatchSettings& settings) {
    const std::string font_family =
        settings.output_font_name.empty() ? DEFAULT_PDF_OUTPUT_FONT : settings.output_font_name;
    const std::string overflow_mode =
        settings.paged_overflow_mode.empty() ? "fit" : settings.paged_overflow_mode;

    // The page files live in the job's own folder, where no file of the user can be in their way.
    const TemporaryDirectory scratch("tolvane_pdf_smart_");
    const std::vector<std::string> single_pages =
        split_pdf_to_single_pages(source_path, (fs::path(scratch.path()) / "parser_pages").string());
    const std::string page_folder = ensure_dir((fs::path(scratch.path()) / "pages").string());
    const int total = std::max(1, static_cast<int>(single_pages.size()));

    std::vector<std::string> page_files;
    for (std::size_t i = 0; i < single_pages.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        ensure_not_cancelled(settings);
        // A page whose rotation turns its text sideways is read and drawn unturned.
        const fs::path unturned =
            fs::path(scratch.path()) / ("unturned_page_" + page_number_text(index) + ".pdf");
        const std::optional<int> rotation = write_unturned_copy(single_pages[i], unturned.string());
        const std::string page_source = rotation ? unturned.string() : single_pages[i];

        const PageOutcome outcome = translate_page_or_keep_it(page_source, index, total, engine, settings);
        const std::string page_file = pdf_page_output_path(page_folder, destination_path, index);
        if (rotation) {
            const std::string drawn = unturned.string() + ".drawn.pdf";
            render_pdf_page_file(page_source, outcome.payload, "native", drawn, font_family, overflow_mode);
            write_turned_page_file(drawn, *rotation, page_file);
        } else {
            render_pdf_page_file(page_source, outcome.payload, "native", page_file, font_family,
                                 overflow_mode);
        }
        page_files.push_back(page_file);
        report_progress(settings, "Rendering PDF", 0.12 + 0.76 * index / total, index, total, outcome.detail);
    }

    const std::string output_path = with_pdf_suffix(destination_path);
    ensure_not_cancelled(settings);
    report_progress(settings, "Finalizing PDF", 0.95, std::nullopt, std::nullopt, "Writing output PDF");
    if (page_files.empty()) throw std::runtime_error(NO_PDF_PAGES_MESSAGE);
    stitch_pdf_page_files(page_files, output_path, source_path);
    return output_path;
}

int pdf_page_count(const std::string& source_path) {
    try {
        return pdf::ObjectDocument::open(source_path).page_count();
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<std::string> split_pdf_to_single_pages(const std::string& source_path,
                                                   const std::string& folder) {
    // A file that cannot be read says why: locked, damaged, not a PDF at all.
    pdf::ObjectDocument source = pdf::ObjectDocument::open(source_path);
    const int count = source.page_count();
    if (count == 0) throw pdf::PdfOpenError("The PDF file has no pages: " + source_path);
    // Before any page is copied: a page alone keeps where its links lead only as page numbers.
    source.number_link_destinations();
    std::vector<std::string> files;
    ensure_dir(folder);
    for (int page = 1; page <= count; ++page) {
        const std::string file =
            (fs::path(folder) / ("source_page_" + page_number_text(page) + ".pdf")).string();
        try {
            source.flatten_form_fields(page - 1);
        } catch (const std::exception&) {
            // Fields that cannot be drawn into the page stay fields.
        }
        pdf::ObjectDocument single = pdf::ObjectDocument::create();
        single.add_page_from(source, page - 1);
        single.write(file);
        files.push_back(file);
    }
    return files;
}

std::string pdf_page_job_prefix(const std::string& destination_path) {
    const std::string stem = fs::path(destination_path).stem().string();
    return slugify_filename(stem.empty() ? "page" : stem);
}

std::string pdf_page_output_path(const std::string& page_folder, const std::string& destination_path,
                                 int page_number) {
    return (fs::path(page_folder) /
            (pdf_page_job_prefix(destination_path) + "_page_" + page_number_text(page_number) + ".pdf"))
        .string();
}

PDFPagePayload translate_pdf_page(const std::string& single_page_file, translation::TranslationEngine& engine,
                                  const BatchSettings& settings) {
    const pdf::TextDocument document = pdf::TextDocument::open(single_page_file);
    if (document.page_count() == 0) throw std::runtime_error("No single-page parser content available.");
    const pdf::PageSize size = document.page_size(0);
    const std::vector<PDFChar> chars = pdf_chars_from_extractor(document.page_chars(0));

    // The page's lines and their segments' texts, announced to the engine before the first is sent.
    std::vector<std::vector<PDFSegment>> lines;
    std::vector<std::vector<std::string>> line_texts;
    for (const PDFTextLine& line : group_chars_into_lines(dedupe_native_chars(chars))) {
        std::vector<PDFSegment> segments = chars_to_segments(line);
        if (segments.empty()) continue;
        std::vector<std::string> texts;
        texts.reserve(segments.size());
        for (const PDFSegment& segment : segments) texts.emplace_back(strip_whitespace(segment.text));
        lines.push_back(std::move(segments));
        line_texts.push_back(std::move(texts));
    }
    engine.announce_segmented_lines(line_texts);

    std::vector<PDFSegment> translated;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::vector<PDFSegment>& segments = lines[l];
        const std::vector<std::string> translations = engine.translate_segmented_line(line_texts[l]);
        for (std::size_t k = 0; k < segments.size(); ++k) {
            ensure_not_cancelled(settings);
            PDFSegment& segment = segments[k];
            if (k < translations.size()) segment.text = translations[k];
            segment.font_size = std::max(8.0, segment.font_size);
            translated.push_back(std::move(segment));
        }
    }

    PDFPagePayload payload;
    payload.width = size.width;
    payload.height = size.height;
    if (translated.empty()) {
        payload.clear_source_text = false;
        return payload;
    }
    payload.blocks = group_lines_into_blocks(translated);
    payload.lines = flatten_blocks(payload.blocks);
    return payload;
}

std::string render_pdf_page_file(const std::string& single_page_file, const PDFPagePayload& payload,
                                 const std::string& /*page_mode*/, const std::string& page_file_path,
                                 const std::string& font_family, const std::string& overflow_mode) {
    return render_native_overlay_pdf(single_page_file, {payload}, page_file_path, font_family, overflow_mode);
}

std::string stitch_pdf_page_files(const std::vector<std::string>& page_files, const std::string& output_path,
                                  const std::string& document_source) {
    pdf::ObjectDocument joined = pdf::ObjectDocument::create();
    // The files are read when the joined document is written. Held open, they are read about
    // nine times faster; a long document's are reopened for each read instead, so as not to run
    // out of file handles.
    const bool hold_open = page_files.size() <= MAX_PAGE_FILES_HELD_OPEN;
    for (const std::string& file : page_files) {
        const pdf::ObjectDocument page = pdf::ObjectDocument::open(file, hold_open);
        for (int index = 0; index < page.page_count(); ++index) joined.add_page_from(page, index);
    }
    joined.restore_link_destinations();
    if (!document_source.empty()) {
        joined.carry_document_parts_from(pdf::ObjectDocument::open(document_source, hold_open));
    }
    joined.share_identical_streams();
    const fs::path parent = fs::path(output_path).parent_path();
    if (!parent.empty()) ensure_dir(parent.string());
    joined.write(output_path);
    return output_path;
}

}  // namespace detail
}  // namespace tolvane::file_handlers
