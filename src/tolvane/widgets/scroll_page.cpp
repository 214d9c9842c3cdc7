/*
 * Builds the frame that the Help and About dialogs share and hands back the page for them to fill.
 * Close only rejects the dialog, so closing it through the button ends exec with Rejected.
 */
#include "tolvane/widgets/scroll_page.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tolvane/widgets/parent_text.h"

namespace tolvane::widgets {

QWidget* build_scroll_page(QDialog* dialog) {
    dialog->setModal(true);
    dialog->resize(980, 720);
    dialog->setMinimumSize(760, 480);

    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the scroll area's size, and scroll bars appear only when its content needs
    // more room.
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)
        ->setText(parent_text(dialog->parentWidget(), lang::ui_text("common.close")));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(dialog);
    // Stretch 1 gives the scroll area all the extra height, keeping the buttons at the bottom.
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    return page;
}

}  // namespace tolvane::widgets
