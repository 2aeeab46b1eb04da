// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemType.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace mopsel {

class PasteStackController;

// The content of the paste-stack window: a header with the title, the number of collected
// items, the order switch and the close button; under a divider the empty hint or the collected
// items, numbered in the order they will be pasted, each with a remove button. While the stack
// cannot see the user's Ctrl+V, a notice under the header says so. It redraws whenever the
// controller's items, order or key watch change, and writes nothing but through the controller.
//
// The window is a heads-up surface: dark and translucent in both appearances. Created by the
// paste-stack window; GUI thread only.
class StackView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StackView)

public:
    static constexpr L10n::Literal orderOldestFirstTip {
        .en = u"First copied pastes first (click to reverse)", .zh = u"先複製的先貼（點擊反轉）"
    };
    static constexpr L10n::Literal orderNewestFirstTip {
        .en = u"Last copied pastes first (click to reverse)", .zh = u"後複製的先貼（點擊反轉）"
    };
    static constexpr L10n::Literal closeTip { .en = u"Close Paste Stack",
                                              .zh = u"關閉 Paste Stack" };
    static constexpr L10n::Literal hintFirstLine { .en = u"Copy items into the Stack",
                                                   .zh = u"複製東西進 Stack" };
    static constexpr L10n::Literal hintSecondLine {
        .en = u"Press Ctrl+V in the target app to paste in order",
        .zh = u"到目標 app 按 Ctrl+V 依序貼出"
    };
    // The optional picture of the empty stack, from the program's resources.
    static inline const QString peekImageResource = QStringLiteral(":/images/Stack-peek.png");

    explicit StackView(PasteStackController &controller, QWidget *parent = nullptr);
    ~StackView() override;

    // The symbol and the badge colour (the category palette entry) of an item type.
    static QStringView typeSymbol(ItemType type);
    static QColor badgeColor(ItemType type);
    // The preview on one line: every newline becomes a space.
    static QString oneLinePreview(const QString &preview);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The items as listed: paste order (capture order when oldest first, reversed otherwise).
    static QList<ClipboardItem> rowsInPasteOrder(const QList<ClipboardItem> &items, bool fifo);

    void buildHeader(QVBoxLayout &layout);
    void buildEmptyHint();
    void refresh();
    void rebuildRows();

    PasteStackController &m_controller;
    QLabel *m_headerSymbol = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_orderButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QLabel *m_notice = nullptr;
    QWidget *m_emptyHint = nullptr;
    QLabel *m_hintPicture = nullptr;
    QLabel *m_hintText = nullptr;
    QScrollArea *m_list = nullptr;
    QPointer<QWidget> m_rows;
};

} // namespace mopsel
