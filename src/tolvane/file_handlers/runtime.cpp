/*
 * Implements the cancel check and the two progress reports that every handler calls.
 * report_unit_progress builds on report_progress, which does nothing when no callback is attached.
 */
#include "tolvane/file_handlers/runtime.h"

#include <algorithm>

namespace tolvane::file_handlers {

void ensure_not_cancelled(const BatchSettings& settings) {
    if (settings.cancel_event && settings.cancel_event->is_set()) throw BatchCancelledError();
}

void report_progress(const BatchSettings& settings, const std::string& stage, double progress,
                     std::optional<int> current, std::optional<int> total, const std::string& detail) {
    if (!settings.progress_callback) return;
    // The clamp keeps any fraction in range, so 1.2 is reported as 1.0 and -0.1 as 0.0.
    settings.progress_callback(stage, std::max(0.0, std::min(progress, 1.0)), current, total, detail);
}

void report_unit_progress(const BatchSettings& settings, const std::string& stage, const std::string& unit_word,
                          int index, int total) {
    report_progress(settings, stage, static_cast<double>(index) / total, index, total,
                    unit_word + " " + std::to_string(index) + "/" + std::to_string(total));
}

}  // namespace tolvane::file_handlers
