#pragma once
// An item delegate that lays a column's texts out in a direction of their own, whatever the
// direction of the window: paths, codes and patterns read left to right in a right-to-left
// interface, where the view's direction would move a leading slash to the end. With
// Qt::LayoutDirectionAuto each text takes the direction of its first strong character, so that a
// Latin keyword and an Arabic one both read as written. An elide mode may be set as well, for
// example the middle for paths, whose file names are at their ends; its texts are then not wrapped.

#include <QStyledItemDelegate>

#include <optional>

namespace tolvane::widgets {

class TextDirectionDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    TextDirectionDelegate(Qt::LayoutDirection direction, QObject* parent,
                          std::optional<Qt::TextElideMode> elide_mode = std::nullopt);

    // The direction in which the text is laid out and aligned.
    [[nodiscard]] Qt::LayoutDirection direction_for(const QString& text) const;

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

private:
    Qt::LayoutDirection direction_;
    std::optional<Qt::TextElideMode> elide_mode_;
};

}  // namespace tolvane::widgets
