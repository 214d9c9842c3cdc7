#pragma once
// The frame that the Help and About dialogs share: a frameless scroll area over the dialog's page
// with one Close button under it.

class QDialog;
class QWidget;

namespace tolvane::widgets {

// Sizes the dialog (980 x 720, not smaller than 760 x 480), fills it with a scroll area over a new
// page widget and a Close button box, and returns the page for the caller to lay out.
QWidget* build_scroll_page(QDialog* dialog);

}  // namespace tolvane::widgets
