// The OCR model files of a batch start: whether the queue needs them, the download question and
// the busy dialog that waits for the OCR download worker.

#include <algorithm>
#include <filesystem>
#include <set>

#include "tolvane/app/download_dialog.h"
#include "tolvane/app/main_window.h"
#include "tolvane/app/workers.h"
#include "tolvane/file_handlers/ocr_models.h"
#include "tolvane/text_utils.h"

namespace tolvane::app {

bool TolvaneApp::batch_needs_ocr_models(const BatchSettings&) const {
    static const std::set<std::string> IMAGE_SUFFIXES = {".bmp", ".gif", ".jpg",  ".jpeg",
                                                         ".png", ".tif", ".tiff", ".webp"};
    return std::any_of(queue_paths.begin(), queue_paths.end(), [](const std::string& path) {
        return IMAGE_SUFFIXES.contains(ascii_lower(std::filesystem::path(path).extension().string()));
    });
}

bool TolvaneApp::maybe_download_missing_ocr_models(const BatchSettings& settings) {
    std::vector<file_handlers::OCRModelDownload> missing;
    try {
        missing = file_handlers::ocr_missing_downloads(settings.source_language);
    } catch (const std::exception& error) {
        // Without the list no image can be read; the start ends and the window stays as it was.
        show_message_box(QMessageBox::Critical, localize_runtime_message(error.what()));
        return false;
    }
    if (missing.empty()) return true;

    std::vector<std::string> names;
    for (const auto& item : missing) names.push_back(item.filename);
    const QString question = td(ui_text("ocr.download_missing_1")) + "\n\n" +
                             td(ui_text("ocr.download_missing_2")) + "\n\n" +
                             download_question_details(names);
    if (!ask_yes_no(question)) return false;

    const QString title = td(ui_text("ocr.downloading_title"));
    DownloadBusyDialog dialog({title, title, td(ui_text("ocr.preparing_download")),
                               td(ui_text("ocr.repository_label")), td(ui_text("common.cancel"))},
                              this);

    auto* worker = new OCRDownloadWorker(settings.source_language, missing, this);
    ocr_download_worker = worker;
    return run_download(worker, dialog, ui_text("ocr.repository_progress"), ui_text("ocr.download_complete"));
}

}  // namespace tolvane::app
