// Prepares the process and starts the desktop application.

#include <QApplication>
#include <QMainWindow>

#include <string>

#include "tolvane/constants.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString name = QString::fromUtf8(std::string(tolvane::APP_BRAND_NAME).c_str());
    QApplication::setApplicationName(name);
    QApplication::setApplicationDisplayName(name);
    QMainWindow window;
    window.setWindowTitle(name);
    window.resize(1100, 760);
    window.show();
    return app.exec();
}
