/*
 * Starts the desktop program. It clears leftover temporary storage, gives the process its shell
 * identity on Windows, then creates and names the Qt application, shows the main window and runs
 * the event loop.
 */
#include "tolvane/app/application.h"

#include <QApplication>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tolvane/app/main_window.h"
#include "tolvane/constants.h"
#include "tolvane/utils.h"

namespace tolvane::app {

void set_windows_app_user_model_id() {
#ifdef _WIN32
    // Looked up at run time: a shell without the function is simply left alone.
    using SetIdFunction = HRESULT(WINAPI*)(PCWSTR);
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr) return;
    // GetProcAddress gives nullptr on a shell without the function, so the call is skipped there.
    auto set_id =
        reinterpret_cast<SetIdFunction>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID"));
    if (set_id != nullptr) set_id(L"tolvane.app");
#endif
}

int main(int& argc, char** argv) {
    cleanup_temp_storage_on_startup();
    set_windows_app_user_model_id();
    // The QApplication must exist before any widget is created, and it keeps a reference to argc.
    QApplication application(argc, argv);
    const QString name =
        QString::fromUtf8(APP_BRAND_NAME.data(), static_cast<qsizetype>(APP_BRAND_NAME.size()));
    QApplication::setApplicationName(name);
    QApplication::setApplicationDisplayName(name);
    // Declared after the application, so the window is destroyed first, while the application
    // still exists.
    TolvaneApp window;
    window.show();
    return application.exec();
}

}  // namespace tolvane::app
