// Preset export and import from the header's tool buttons.

#include "tolvane/app/main_window.h"

namespace tolvane::app {

// Preset files are written and read here; until then the buttons change nothing.
void TolvaneApp::export_preset() {}
void TolvaneApp::import_preset() {}

}  // namespace tolvane::app
