/*
 * Runs a PDF job. The text export takes its own route; otherwise each page is split out and turned
 * upright when its rotation turns text sideways. It is then translated into a payload of
 * positioned lines, rendered with the job's shared overlays and handed to a join that builds the
 * output. A page that fails to translate is kept as it was, while a cancellation passes straight
 * through. Page files are deleted as soon as the join holds them. Progress runs from 0.12 to 0.88
 * over the pages, then on to 0.99 while the join finishes.
 */
#include "tolvane/file_handlers/pdf_handler.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/pdf/object_document.h"
#include "platform/pdf/text_document.h"
#include "tolvane/file_handlers/pdf_extraction.h"
#include "tolvane/file_handlers/pdf_fonts.h"
#include "tolvane/file_handlers/pdf_page_text.h"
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

// Where the finishing of the join lies on the job's progress.
constexpr double JOIN_START = 0.88;
// JOIN_START is where the page loop ends (0.12 + 0.76 at the last page), so the bar does not step
// back when the join starts.
constexpr double JOIN_END = 0.99;

// The index is 1-based, as the page loop counts: page 3 of 12 gives "Page 3/12".
std::string page_detail(int index, int total) {
    return "Page " + std::to_string(index) + "/" + std::to_string(total);
}

// "Writing output PDF (left out as unreadable: /AcroForm, /Metadata)"
std::string left_out_detail(const std::vector<std::string>& keys) {
    std::string detail = "Writing output PDF (left out as unreadable: ";
    // The separator goes before every key but the first, so a single key "/AcroForm" appears
    // alone.
    for (std::size_t i = 0; i < keys.size(); ++i) detail += (i == 0 ? "" : ", ") + keys[i];
    return detail + ")";
}

std::string with_pdf_suffix(const std::string& destination_path) {
    // replace_extension swaps any suffix or appends one: "out/report.docx" and "out/report" both
    // give "out/report.pdf".
    return fs::path(destination_path).replace_extension(".pdf").string();
}

// One page's payload and the detail its progress report carries.
struct PageOutcome {
    PDFPagePayload payload;
    std::string detail;
};

// Any failure other than a cancellation becomes a payload with clear_source_text false, which
// leaves the page's own text in place, and the reason goes into the detail, as in "Page 2/5 kept
// original (No single-page parser content available.)".
PageOutcome translate_page_or_keep_it(const std::string& single_page_file, int index, int total,
                                      translation::TranslationEngine& engine, const BatchSettings& settings) {
    try {
        PageOutcome outcome{detail::translate_pdf_page(single_page_file, engine, settings),
                            page_detail(index, total)};
        // A page that came back with nothing to translate is marked in the detail too, though no
        // error occurred.
        if (!outcome.payload.clear_source_text) outcome.detail += " kept original";
        return outcome;
    } catch (const BatchCancelledError&) {
        // A stop request must reach the batch loop, so it is rethrown before the general handler
        // can turn it into a kept page.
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
    // The text export is dispatched outside the try, so its failures do not get the "PDF
    // translation failed" prefix.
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
    // Empty settings fall back to DEFAULT_PDF_OUTPUT_FONT and to "fit", which draws each line in
    // its own box.
    const std::string font_family =
        settings.output_font_name.empty() ? DEFAULT_PDF_OUTPUT_FONT : settings.output_font_name;
    const std::string overflow_mode =
        settings.paged_overflow_mode.empty() ? "fit" : settings.paged_overflow_mode;

    // The page files live in the job's own folder, where no file of the user can be in their way.
    const TemporaryDirectory scratch("tolvane_pdf_smart_");
    const std::string single_folder = (fs::path(scratch.path()) / "parser_pages").string();
    const std::string page_folder = ensure_dir((fs::path(scratch.path()) / "pages").string());
    SinglePageSplit split(source_path);
    // total is floored at 1 only to keep the progress division defined; the loop still runs to
    // page_count, so a source with no pages goes straight to the join.
    const int total = std::max(1, split.page_count());
    PageOverlays overlays(scratch.path(), font_family, overflow_mode);
    PageFileJoin join;

    for (int index = 1; index <= split.page_count(); ++index) {
        ensure_not_cancelled(settings);
        const std::string single_page = split.write_page(index, single_folder);
        // A page whose rotation turns its text sideways is read and drawn unturned.
        const std::string unturned = single_page + ".unturned.pdf";
        // The rotation is returned only when the unturned copy was written; it is then read
        // instead of the split page and stored as the page file's turn_back.
        const std::optional<int> rotation = write_unturned_copy(single_page, unturned);
        const std::string page_source = rotation ? unturned : single_page;

        const PageOutcome outcome = translate_page_or_keep_it(page_source, index, total, engine, settings);
        PdfPageFile page =
            render_pdf_page_file(page_source, outcome.payload, "native",
                                 pdf_page_output_path(page_folder, destination_path, index), overlays);
        page.turn_back = rotation;
        join.add(page);
        // The join holds the page now: its files go, so that a long document never lies on disk whole.
        for (const std::string& file : {single_page, unturned, page.path}) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        // Page 5 of 10 reports 0.12 + 0.76 * 5 / 10 = 0.50.
        report_progress(settings, "Rendering PDF", 0.12 + 0.76 * index / total, index, total, outcome.detail);
    }

    const std::string output_path = with_pdf_suffix(destination_path);
    ensure_not_cancelled(settings);
    // The bar moves on through the join, a hundredth at a time.
    std::string writing = "Writing output PDF";
    double last = -1.0;
    // writing and last are captured by reference, so a left-out message stays in the detail of
    // every later report, and each report moves the mark that the throttle below compares against.
    const auto report_writing = [&settings, &writing, &last](double fraction) {
        last = fraction;
        report_progress(settings, "Finalizing PDF", fraction, std::nullopt, std::nullopt, writing);
    };
    const JoinProgress finalizing = [&report_writing, &last](double done) {
        const double fraction = JOIN_START + (JOIN_END - JOIN_START) * done;
        // Reports only move forward and, before the end, in steps of at least 0.01. From 0.88,
        // done 0.05 gives 0.8855 and is skipped; done 0.1 gives 0.891 and is reported; done 1
        // reports 0.99 unless it was already reported.
        if (fraction <= last || (done < 1 && fraction - last < 0.01)) return;
        report_writing(fraction);
    };
    // The job succeeds without what of the source's document cannot be read, and says what.
    const LeftOutParts left_out = [&writing, &report_writing, &last](const std::vector<std::string>& keys) {
        writing = left_out_detail(keys);
        // Reports again at the current fraction (JOIN_START if none was reported yet), so the new
        // detail shows without moving the bar.
        report_writing(std::max(last, JOIN_START));
    };
    // last starts at -1, so this first call always reports 0.88.
    finalizing(0);
    // The overlays are finished before the join, which is given them to lay over the pages.
    overlays.finish();
    join.finish(output_path, &overlays, source_path, finalizing, left_out);
    return output_path;
}

int pdf_page_count(const std::string& source_path) {
    try {
        // Any exception from opening or counting gives 0 pages instead of an error.
        return pdf::ObjectDocument::open(source_path).page_count();
    } catch (const std::exception&) {
        return 0;
    }
}

PDFPagePayload translate_pdf_page(const std::string& single_page_file, translation::TranslationEngine& engine,
                                  const BatchSettings& settings) {
    const pdf::TextDocument document = pdf::TextDocument::open(single_page_file);
    // This throw reaches translate_page_or_keep_it, which keeps the page as it was.
    if (document.page_count() == 0) throw std::runtime_error("No single-page parser content available.");
    const pdf::PageSize size = document.page_size(0);
    std::vector<PDFChar> chars = pdf_chars_from_extractor(document.page_chars(0));

    // The page's lines and their segments' texts, announced to the engine before the first is sent.
    PDFPageText page_text = page_text_lines(std::move(chars));
    std::vector<std::vector<PDFSegment>>& lines = page_text.lines;
    std::vector<std::vector<std::string>> line_texts;
    line_texts.reserve(lines.size());
    for (const std::vector<PDFSegment>& segments : lines) {
        std::vector<std::string> texts;
        texts.reserve(segments.size());
        for (const PDFSegment& segment : segments) texts.emplace_back(strip_whitespace(segment.text));
        line_texts.push_back(std::move(texts));
    }
    // Every line's stripped segment texts are announced before any line is translated, so the
    // engine has the whole page first.
    engine.announce_segmented_lines(line_texts);

    std::vector<PDFSegment> translated;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::vector<PDFSegment>& segments = lines[l];
        const std::vector<std::string> translations = engine.translate_segmented_line(line_texts[l]);
        for (std::size_t k = 0; k < segments.size(); ++k) {
            ensure_not_cancelled(settings);
            PDFSegment& segment = segments[k];
            // A segment without a translation keeps its source text; translations beyond the
            // segment count are ignored.
            if (k < translations.size()) segment.text = translations[k];
            segment.font_size = std::max(8.0, segment.font_size);
            // Segments are moved out of page_text.lines, which is not read again; only
            // page_text.kept is used afterwards.
            translated.push_back(std::move(segment));
        }
    }

    PDFPagePayload payload;
    payload.width = size.width;
    payload.height = size.height;
    // No segments means a page without text: clear_source_text false and no blocks leave it
    // untouched.
    if (translated.empty()) {
        payload.clear_source_text = false;
        return payload;
    }
    payload.blocks = group_lines_into_blocks_by_angle(translated);
    payload.kept = std::move(page_text.kept);
    // The flat list is built from the blocks, so each line carries its block's box.
    payload.lines = flatten_blocks(payload.blocks);
    return payload;
}

}  // namespace detail
}  // namespace tolvane::file_handlers
