#include "tolvane/file_handlers/pdf_page_files.h"

#include <cstdio>
#include <filesystem>

#include "platform/pdf/text_document.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::detail {
namespace {

namespace pdf = platform::pdf;

// The share of a join's finishing that drawing the overlays takes; the rest is writing.
constexpr double OVERLAY_SHARE = 0.4;

// Four digits at least: 1 gives "0001", 10000 gives "10000".
std::string page_number_text(int page_number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", page_number);
    return digits;
}

pdf::ObjectDocument open_source(const std::string& source_path) {
    // A file that cannot be read says why: locked, damaged, not a PDF at all.
    pdf::ObjectDocument source = pdf::ObjectDocument::open(source_path);
    if (source.page_count() == 0) throw pdf::PdfOpenError("The PDF file has no pages: " + source_path);
    // Before any page is copied: a page alone keeps where its links lead only as page numbers,
    // and the join tells the objects that pages share with the document's own parts by marks.
    source.number_link_destinations();
    source.mark_object_origins();
    return source;
}

}  // namespace

SinglePageSplit::SinglePageSplit(const std::string& source_path) : source_(open_source(source_path)) {}

std::string SinglePageSplit::write_page(int page, const std::string& folder) {
    ensure_dir(folder);
    const std::string file = (fs::path(folder) / ("source_page_" + page_number_text(page) + ".pdf")).string();
    try {
        // The form's widgets are the user's data, not page text: they go round the page's
        // translation and come back onto the joined page with the document's form.
        source_.set_aside_document_page_parts(page - 1);
    } catch (const std::exception&) {
        // A page whose annotations cannot be read is copied as it stands.
    }
    // Pages may share one list of every font and image of the document; each takes along only
    // what it draws with.
    source_.keep_only_used_resources(page - 1);
    pdf::ObjectDocument single = pdf::ObjectDocument::create();
    single.add_page_from(source_, page - 1);
    try {
        // Text that the source hides under a layer is not read as the page's.
        single.carry_optional_content_from(source_);
    } catch (const std::exception&) {
        // Layers that cannot be read leave every layer shown, as before.
    }
    single.write(file);
    return file;
}

std::vector<std::string> split_pdf_to_single_pages(const std::string& source_path,
                                                   const std::string& folder) {
    SinglePageSplit split(source_path);
    std::vector<std::string> files;
    for (int page = 1; page <= split.page_count(); ++page) files.push_back(split.write_page(page, folder));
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

PdfPageFile render_pdf_page_file(const std::string& single_page_file, const PDFPagePayload& payload,
                                 const std::string& /*page_mode*/, const std::string& page_file_path,
                                 PageOverlays& overlays) {
    PdfPageFile page{single_page_file, overlays.add_page(payload), std::nullopt};
    if (payload.clear_source_text) {
        pdf::ObjectDocument document = pdf::ObjectDocument::open(single_page_file);
        // The single-page file carries the document's layers: what they hide was not read.
        const OptionalContentVisibility layers(document.catalog().get("OCProperties"));
        for (int index = 0; index < document.page_count(); ++index) {
            strip_text_operators(document.page(index),
                                 {payload.kept, document.page_geometry(index).rotation, layers});
        }
        document.write(page_file_path);
        page.path = page_file_path;
    }
    return page;
}

PageFileJoin::PageFileJoin() : joined_(pdf::ObjectDocument::create()) {}

void PageFileJoin::add(const PdfPageFile& page) {
    const pdf::ObjectDocument file = pdf::ObjectDocument::open(page.path);
    for (int index = 0; index < file.page_count(); ++index) {
        joined_.add_page_sharing_objects(file, index);
        pages_.push_back({page.overlay_page, page.turn_back});
    }
}

std::string PageFileJoin::finish(const std::string& output_path, const PageOverlays* overlays,
                                 const std::string& document_source, const JoinProgress& progress,
                                 const LeftOutParts& left_out) {
    const auto total = static_cast<double>(std::max<std::size_t>(1, pages_.size()));
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const int index = static_cast<int>(i);
        // Drawn while the page still stands as it was read: a turned page's overlay is upright.
        if (overlays) overlays->draw_over(pages_[i].overlay_page, joined_, index);
        if (pages_[i].turn_back) joined_.set_page_rotation(index, *pages_[i].turn_back);
        if (progress) progress(OVERLAY_SHARE * static_cast<double>(i + 1) / total);
    }
    joined_.restore_link_destinations();
    if (document_source.empty()) {
        joined_.forget_object_origins();
    } else {
        const std::vector<std::string> unreadable =
            joined_.carry_document_parts_from(pdf::ObjectDocument::open(document_source));
        if (!unreadable.empty() && left_out) left_out(unreadable);
    }
    const fs::path parent = fs::path(output_path).parent_path();
    if (!parent.empty()) ensure_dir(parent.string());
    pdf::ObjectDocument::WriteOptions options;
    options.object_streams = true;
    if (progress) {
        options.progress = [&progress](double written) {
            progress(OVERLAY_SHARE + (1 - OVERLAY_SHARE) * written);
        };
    }
    joined_.write(output_path, options);
    if (progress) progress(1);
    return output_path;
}

std::string stitch_pdf_page_files(const std::vector<PdfPageFile>& pages, const std::string& output_path,
                                  const PageOverlays* overlays, const std::string& document_source,
                                  const JoinProgress& progress, const LeftOutParts& left_out) {
    PageFileJoin join;
    for (const PdfPageFile& page : pages) join.add(page);
    return join.finish(output_path, overlays, document_source, progress, left_out);
}

}  // namespace tolvane::file_handlers::detail
