// The window's recognisers of the pipeline's English texts. Until the texts are mapped to the
// interface catalog, each one shows the producer's wording as it is.

#include "tolvane/app/main_window.h"

namespace tolvane::app {

QString TolvaneApp::localize_runtime_message(const std::string& message) const {
    return QString::fromStdString(message);
}

QString TolvaneApp::localize_progress_stage(const std::string& stage) const {
    return QString::fromStdString(stage);
}

QString TolvaneApp::localize_progress_detail(const std::string& detail) const {
    return QString::fromStdString(detail);
}

}  // namespace tolvane::app
