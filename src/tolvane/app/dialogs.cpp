// The Help and About dialogs of the header's tool buttons, and the one place where the window
// shows a modal box or chooser or hands a folder to the desktop.

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>
#include <QUrl>

#include "tolvane/app/help_text.h"
#include "tolvane/app/main_window.h"
#include "tolvane/widgets/about_dialog.h"
#include "tolvane/widgets/help_dialog.h"

namespace tolvane::app {

// Both dialogs are built from the catalog current at the press of the button.
void TolvaneApp::show_help_dialog() {
    // The body is help_text's join of every help section, each passed through td; the dialog lives
    // on the stack and is destroyed as soon as run_dialog returns.
    widgets::HelpDialog dialog(td(ui_text("dialog.help")), help_text(*this), this);
    run_dialog(dialog);
}

void TolvaneApp::show_about_dialog() {
    widgets::AboutDialog dialog(this);
    run_dialog(dialog);
}

// Each modal entry point in this file first checks for its dialog_hooks member; when one is set,
// it alone gives the answer and no Qt dialog is shown, otherwise exec blocks in a local event loop
// and its result code is returned.
int TolvaneApp::run_dialog(QDialog& dialog) {
    if (dialog_hooks.run_dialog) return dialog_hooks.run_dialog(dialog);
    return dialog.exec();
}

// The busy wait of run_download has its own hook, so it can be answered apart from every other
// dialog; without hooks it behaves exactly like run_dialog.
int TolvaneApp::run_busy_dialog(QDialog& dialog) {
    if (dialog_hooks.run_busy_dialog) return dialog_hooks.run_busy_dialog(dialog);
    return dialog.exec();
}

QMessageBox::StandardButton TolvaneApp::show_message_box(QMessageBox::Icon icon, const QString& text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton default_button) {
    // The short form takes the title from dialog_title() and leaves button_texts empty, so the
    // buttons keep Qt's own captions.
    return show_message_box(MessageBoxRequest{icon, dialog_title(), text, buttons, default_button, {}});
}

QMessageBox::StandardButton TolvaneApp::show_message_box(const MessageBoxRequest& request) {
    if (dialog_hooks.message_box) return dialog_hooks.message_box(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, this);
    // NoButton means no default was asked for, so Qt's own choice of default is left in place.
    if (request.default_button != QMessageBox::NoButton) box.setDefaultButton(request.default_button);
    for (const auto& [button, caption] : request.button_texts) {
        // box.button returns null for a button that is not among request.buttons, so a caption for
        // such a button is skipped.
        if (QAbstractButton* shown = box.button(button)) shown->setText(caption);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool TolvaneApp::ask_yes_no(const QString& text) {
    MessageBoxRequest request{QMessageBox::Question,
                              dialog_title(),
                              text,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes,
                              {}};
    // The Yes and No captions come from the window's catalog through td rather than from Qt's
    // built-in texts.
    request.button_texts = {{QMessageBox::Yes, td(ui_text("common.yes"))},
                            {QMessageBox::No, td(ui_text("common.no"))}};
    // No, Escape and the title-bar button all count as not agreeing.
    return show_message_box(request) == QMessageBox::Yes;
}

std::optional<QString> TolvaneApp::ask_for_text(const QString& title, const QString& prompt,
                                                const QString& text) {
    if (dialog_hooks.ask_text) return dialog_hooks.ask_text(title, prompt, text);
    bool accepted = false;
    // accepted is what separates the two outcomes: an accepted empty field returns an empty
    // string, while Cancel returns nullopt.
    const QString entered = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, text, &accepted);
    if (!accepted) return std::nullopt;
    return entered;
}

QStringList TolvaneApp::ask_for_files(const QString& title) {
    if (dialog_hooks.choose_files) return dialog_hooks.choose_files(title);
    // An empty list here, like an empty string from the folder and file choosers below, is what a
    // cancelled chooser returns; callers test for emptiness.
    return QFileDialog::getOpenFileNames(this, title);
}

QString TolvaneApp::ask_for_folder(const QString& title) {
    if (dialog_hooks.choose_folder) return dialog_hooks.choose_folder(title);
    return QFileDialog::getExistingDirectory(this, title);
}

// start is the folder or file the chooser opens at and filter is a Qt name filter; both go to the
// hook unchanged when one is set.
QString TolvaneApp::ask_for_open_file(const QString& title, const QString& start, const QString& filter) {
    if (dialog_hooks.choose_open_file) return dialog_hooks.choose_open_file(title, start, filter);
    return QFileDialog::getOpenFileName(this, title, start, filter);
}

QString TolvaneApp::ask_for_save_file(const QString& title, const QString& start, const QString& filter) {
    if (dialog_hooks.choose_save_file) return dialog_hooks.choose_save_file(title, start, filter);
    return QFileDialog::getSaveFileName(this, title, start, filter);
}

void TolvaneApp::open_local_folder(const QString& folder) {
    // With a hook set, the hook alone receives the folder and the desktop is never asked.
    if (dialog_hooks.open_folder) {
        dialog_hooks.open_folder(folder);
        return;
    }
    // fromLocalFile turns the path into a local file URL, which the desktop opens with its handler
    // for folders.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace tolvane::app
