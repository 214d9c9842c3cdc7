// The Help and About dialogs of the header's tool buttons.

#include "tolvane/app/main_window.h"

namespace tolvane::app {

// The dialogs open from here; until they exist the buttons show nothing.
void TolvaneApp::show_help_dialog() {}
void TolvaneApp::show_about_dialog() {}

}  // namespace tolvane::app
