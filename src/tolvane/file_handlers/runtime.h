#pragma once
// The helpers every handler calls during a job: the cancel check, the progress report and the
// cancellation error. They run on the batch worker thread; the cancel flag is the window's
// thread-safe event, so no lock is taken here.

#include <optional>
#include <stdexcept>
#include <string>

#include "tolvane/cancel_event.h"
#include "tolvane/models.h"

namespace tolvane::file_handlers {

using tolvane::CancelEvent;
using tolvane::ProgressCallback;

inline constexpr const char* BATCH_CANCELLED_MESSAGE = "Batch cancelled by user";

// Raised when the user stops the batch; the runner ends the batch on it.
class BatchCancelledError : public std::runtime_error {
public:
    BatchCancelledError() : std::runtime_error(BATCH_CANCELLED_MESSAGE) {}
};

// Throws BatchCancelledError when the settings carry a cancel flag that is set.
void ensure_not_cancelled(const BatchSettings& settings);

// Calls the attached progress callback, if any, with the fraction clamped to 0..1.
void report_progress(const BatchSettings& settings, const std::string& stage, double progress,
                     std::optional<int> current = std::nullopt, std::optional<int> total = std::nullopt,
                     const std::string& detail = std::string());

// The usual report after unit `index` (from 1) of `total`: the fraction index/total and the
// detail "<unit_word> <index>/<total>", such as "Line 3/40".
void report_unit_progress(const BatchSettings& settings, const std::string& stage, const std::string& unit_word,
                          int index, int total);

}  // namespace tolvane::file_handlers
