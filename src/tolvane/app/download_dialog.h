#pragma once
// The modal busy dialog that waits for a model or OCR-model download, and the list of items that a
// download question shows.
//
// A download cannot be stopped, so the dialog's Cancel button stays disabled; Escape and the
// title-bar button still close the dialog as rejected, which only ends the wait.

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tolvane::app {

struct BusyDialogTexts {
    QString title;
    QString heading;     // the first line; the OCR dialog repeats its title here
    QString preparing;   // the progress line until the first item starts
    QString repository;  // the line naming where the files come from
    QString cancel;      // the caption of the disabled Cancel button
};

class DownloadBusyDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int MINIMUM_WIDTH = 520;

    explicit DownloadBusyDialog(const BusyDialogTexts& texts, QWidget* parent = nullptr);

    void set_progress_text(const QString& text);

    QLabel* heading_label = nullptr;
    QLabel* progress_label = nullptr;
    QLabel* repository_label = nullptr;
    QProgressBar* busy_bar = nullptr;
    QPushButton* cancel_button = nullptr;
};

// The items of a download question: the first six lines, then "... and {n} more" for the rest.
// The closing line is fixed English; the catalogs have no text for it.
QString download_question_details(const std::vector<std::string>& lines);

}  // namespace tolvane::app
