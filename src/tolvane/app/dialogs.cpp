// The Help and About dialogs of the header's tool buttons, and the one place where the window
// shows a modal box or chooser or hands a folder to the desktop.

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "tolvane/app/main_window.h"
#include "tolvane/app/help_text.h"
#include "tolvane/widgets/about_dialog.h"
#include "tolvane/widgets/help_dialog.h"

namespace tolvane::app {

// Both dialogs are built from the catalog current at the press of the button.
void TolvaneApp::show_help_dialog() {
    widgets::HelpDialog dialog(td(ui_text("dialog.help")), help_text(*this), this);
    run_dialog(dialog);
}

void TolvaneApp::show_about_dialog() {
    widgets::AboutDialog dialog(this);
    run_dialog(dialog);
}

int TolvaneApp::run_dialog(QDialog& dialog) {
    if (dialog_hooks.run_dialog) return dialog_hooks.run_dialog(dialog);
    return dialog.exec();
}

QMessageBox::StandardButton TolvaneApp::show_message_box(QMessageBox::Icon icon, const QString& text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton default_button) {
    const MessageBoxRequest request{icon, dialog_title(), text, buttons, default_button};
    if (dialog_hooks.message_box) return dialog_hooks.message_box(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, this);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QStringList TolvaneApp::ask_for_files(const QString& title) {
    if (dialog_hooks.choose_files) return dialog_hooks.choose_files(title);
    return QFileDialog::getOpenFileNames(this, title);
}

QString TolvaneApp::ask_for_folder(const QString& title) {
    if (dialog_hooks.choose_folder) return dialog_hooks.choose_folder(title);
    return QFileDialog::getExistingDirectory(this, title);
}

QString TolvaneApp::ask_for_open_file(const QString& title, const QString& start, const QString& filter) {
    if (dialog_hooks.choose_open_file) return dialog_hooks.choose_open_file(title, start, filter);
    return QFileDialog::getOpenFileName(this, title, start, filter);
}

QString TolvaneApp::ask_for_save_file(const QString& title, const QString& start, const QString& filter) {
    if (dialog_hooks.choose_save_file) return dialog_hooks.choose_save_file(title, start, filter);
    return QFileDialog::getSaveFileName(this, title, start, filter);
}

void TolvaneApp::open_local_folder(const QString& folder) {
    if (dialog_hooks.open_folder) {
        dialog_hooks.open_folder(folder);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace tolvane::app
