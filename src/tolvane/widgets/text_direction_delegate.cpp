#include "tolvane/widgets/text_direction_delegate.h"

namespace tolvane::widgets {

TextDirectionDelegate::TextDirectionDelegate(Qt::LayoutDirection direction, QObject* parent,
                                             std::optional<Qt::TextElideMode> elide_mode)
    : QStyledItemDelegate(parent), direction_(direction), elide_mode_(elide_mode) {}

Qt::LayoutDirection TextDirectionDelegate::direction_for(const QString& text) const {
    if (direction_ != Qt::LayoutDirectionAuto) return direction_;
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

void TextDirectionDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The style aligns and lays out the text by the option's direction.
    option->direction = direction_for(option->text);
    if (elide_mode_) {
        option->textElideMode = *elide_mode_;
        // A wrapped text would be cut at the end of its first line whatever the mode.
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
}

QWidget* TextDirectionDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // A text typed into a fixed-direction column is edited in that direction too.
    if (editor != nullptr && direction_ != Qt::LayoutDirectionAuto) editor->setLayoutDirection(direction_);
    return editor;
}

}  // namespace tolvane::widgets
