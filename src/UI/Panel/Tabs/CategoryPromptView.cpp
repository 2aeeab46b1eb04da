// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Tabs/CategoryPromptView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/PanelSurface.h"
#include "UI/Shared/WindowShapeMask.h"

namespace mopsel {

namespace {

// Builds and runs the prompt card for creating, renaming or deleting a category. The constructor
// picks the labels, the field and the connections once from the prompt's kind, and a click or
// Return then leads to create(), rename() or remove(). Each of these goes through the store and
// finishes with close(), which only clears the prompt held in the panel UI state. create() and
// rename() return before that when the name is blank or is not stored, so the card stays up with
// its text.
constexpr int cardMargin = 20;
constexpr int cardSpacing = 14;
constexpr qreal cardRadius = 14;

// The rounded card on the raised surface with its faint light border.
class PromptCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so the 1-wide border is drawn wholly inside the widget
        // instead of being cut at its edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, cardRadius, cardRadius);
        painter.fillPath(path, DynamicColors::resolved(PanelSurface::elevated(), *this));
        painter.setPen(QPen(QColor(255, 255, 255, 38), 1));
        painter.drawPath(path);
    }
};

QLabel *makeLabel(const QString &text, qreal size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::system(size, weight));
    // The delete message contains the category's name. Left to detect the format itself, QLabel
    // would render a name holding markup as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The kind decides which widgets exist: create has a message and a field, rename only a field,
// delete only a message. The pointers of the others stay null, so code outside the constructor has
// to check m_field or be reachable only from a kind that makes it.
CategoryPromptView::CategoryPromptView(CategoryPrompt prompt, ClipboardStore &store,
                                       QWidget *parent)
    : QWidget(parent)
    , m_prompt(std::move(prompt))
    , m_store(store)
{
    setObjectName(QStringLiteral("categoryPrompt"));
    // The window around the card is transparent; the card sits in its middle.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new PromptCard(this);
    m_card->setFixedWidth(cardWidth);
    outer->addWidget(m_card, 0, Qt::AlignCenter);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(cardMargin, cardMargin, cardMargin, cardMargin);
    column->setSpacing(cardSpacing);

    const CategoryPrompt::Kind kind = m_prompt.kind();
    QString title;
    switch (kind) {
    case CategoryPrompt::Kind::create:
        title = L10n::text({ .en = u"New Category", .zh = u"新增分類" });
        break;
    case CategoryPrompt::Kind::rename:
        title = L10n::text({ .en = u"Rename Category", .zh = u"重新命名分類" });
        break;
    case CategoryPrompt::Kind::remove:
        title = L10n::text({ .en = u"Delete Category?", .zh = u"刪除分類？" });
        break;
    }
    m_title = makeLabel(title, 16, QFont::DemiBold, m_card);
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);

    if (kind == CategoryPrompt::Kind::create) {
        m_message = makeLabel(
            L10n::text({ .en = u"Drag cards onto a category tab to file them. Items deleted from "
                               u"history stay in their category.",
                         .zh = u"把卡片拖到分類 tab 歸檔。從歷史刪除的項目仍會保留在分類中。" }),
            13, QFont::Normal, m_card);
        m_message->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    } else if (kind == CategoryPrompt::Kind::remove && m_prompt.category()) {
        // The items are counted once, here; the text does not follow later changes to the history.
        m_message = makeLabel(deleteMessage(*m_prompt.category(), m_store.history().items()), 13,
                              QFont::Normal, m_card);
        m_message->setAlignment(Qt::AlignCenter);
    }
    if (m_message) {
        // The card's width is fixed, so a long message has to wrap and make the card taller.
        m_message->setWordWrap(true);
        m_message->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(m_message);
    }

    if (kind != CategoryPrompt::Kind::remove) {
        m_field = new QLineEdit(m_card);
        m_field->setFont(Fonts::system(14));
        m_field->setPlaceholderText(L10n::text({ .en = u"Name", .zh = u"名稱" }));
        m_field->setClearButtonEnabled(false);
        column->addWidget(m_field);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(L10n::text({ .en = u"Cancel", .zh = u"取消" }), m_card);
    buttons->addWidget(m_cancel);
    switch (kind) {
    case CategoryPrompt::Kind::create:
        m_action = new QPushButton(L10n::text({ .en = u"Create", .zh = u"建立" }), m_card);
        break;
    case CategoryPrompt::Kind::rename:
        m_action = new QPushButton(L10n::text({ .en = u"Save", .zh = u"儲存" }), m_card);
        break;
    case CategoryPrompt::Kind::remove:
        m_action = new QPushButton(L10n::text({ .en = u"Delete", .zh = u"刪除" }), m_card);
        break;
    }
    buttons->addWidget(m_action);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // No button answers Return: the field does, and the delete prompt has none.
    for (QPushButton *button : { m_cancel, m_action }) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    if (kind == CategoryPrompt::Kind::remove) {
        m_action->setObjectName(QStringLiteral("destructive"));
        m_action->setStyleSheet(QStringLiteral("QPushButton { color: #e0443e; }"));
    } else {
        m_action->setObjectName(QStringLiteral("prominent"));
        // The palette is read at this point and written into the style sheet as fixed colours.
        const QColor accent = palette().color(QPalette::Highlight);
        m_action->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px;"
                           " padding: 4px 14px; }")
                .arg(accent.name(), palette().color(QPalette::HighlightedText).name()));
    }

    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    switch (kind) {
    case CategoryPrompt::Kind::create:
        connect(m_action, &QPushButton::clicked, this, [this] { create(); });
        connect(m_field, &QLineEdit::returnPressed, this, [this] { create(); });
        break;
    case CategoryPrompt::Kind::rename:
        if (m_prompt.category()) {
            // The handlers keep their own copy of the category as it was when the prompt was made.
            // The button and Return share one path, so both check the name in the same way.
            // Without a category neither is connected, and only Cancel and Esc act.
            const Category category = *m_prompt.category();
            m_field->setText(category.name);
            connect(m_action, &QPushButton::clicked, this, [this, category] { rename(category); });
            connect(m_field, &QLineEdit::returnPressed, this,
                    [this, category] { rename(category); });
        }
        break;
    case CategoryPrompt::Kind::remove:
        if (m_prompt.category()) {
            const Category category = *m_prompt.category();
            connect(m_action, &QPushButton::clicked, this, [this, category] { remove(category); });
        }
        break;
    }
}

// Gives the card's outline in this view's coordinates, with the same radius that PromptCard
// paints, so the region and the picture agree. isHidden() looks at the card's own state; a card
// whose window is merely not shown yet still reports its shape.
QRegion CategoryPromptView::paintedRegion() const
{
    if (m_card->isHidden())
        return {};
    QPainterPath surface;
    surface.addRoundedRect(QRectF(m_card->geometry()), cardRadius, cardRadius);
    return WindowShapeMask::region(surface);
}

// The gate before any write: "  Work " gives "Work", while three spaces give none and make
// create() and rename() return without touching the store.
std::optional<QString> CategoryPromptView::acceptedName(QStringView typed)
{
    QString name = TextUtils::trimmed(typed);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString CategoryPromptView::deleteMessage(const Category &category,
                                          const QList<ClipboardItem> &items)
{
    const auto count = std::count_if(items.cbegin(), items.cend(), [&](const ClipboardItem &item) {
        return item.categoryID == category.id;
    });
    // Only a count of exactly 1 takes the singular; an empty category reads "has 0 items".
    const QString text = count == 1
        ? L10n::text({ .en = u"\"%1\" has %2 item. No items are deleted; they all return to "
                             u"History.",
                       .zh = u"「%1」有 %2 個項目：項目不會被刪除，全部回到剪貼簿歷史。" })
        : L10n::text({ .en = u"\"%1\" has %2 items. No items are deleted; they all return to "
                             u"History.",
                       .zh = u"「%1」有 %2 個項目：項目不會被刪除，全部回到剪貼簿歷史。" });
    // Both values go in with one arg() call, which replaces the markers in a single pass. With two
    // chained calls, a category named "50%2" would have part of its name replaced by the count.
    return text.arg(category.name, QString::number(count));
}

// Puts the keyboard in the name field the first time the prompt is shown. Later shows leave the
// focus where the user had it, and the delete prompt has no field to focus.
void CategoryPromptView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_focusedOnce || !m_field)
        return;
    m_focusedOnce = true;
    // After the window has the keyboard.
    QTimer::singleShot(0, m_field, [field = m_field] {
        // The field is the timer's context object, so this call is dropped if the field is
        // destroyed first. end(false) puts the cursor after the text without selecting it, so
        // typing adds to the old name in a rename.
        field->setFocus(Qt::OtherFocusReason);
        field->end(false);
    });
    m_field->setFocus(Qt::OtherFocusReason);
}

// Receives the keys that the focused child did not take for itself, as well as those sent to the
// view directly.
void CategoryPromptView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    // Return outside the field (on a button) confirms nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted so that the key does not travel on to the parent widget. Key_Enter is the one
        // on the keypad.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Hides QWidget::close() inside this class: it clears the shared prompt state and does not itself
// close or delete the widget. Callers make it their last step on the view and touch no member
// after it.
void CategoryPromptView::close()
{
    m_store.ui().setCategoryPrompt(std::nullopt);
}

// Writes first and changes the panel afterwards, so a blank name or a failed write leaves the view
// mode, the selection and the prompt as they were. On success the panel switches to the new
// category before the first card is selected.
void CategoryPromptView::create()
{
    const std::optional<QString> name = acceptedName(m_field->text());
    if (!name)
        return;
    const std::optional<Category> created = m_store.boards().createCategory(*name);
    // Not stored: the prompt stays with the name as typed, rather than closing as if it had
    // worked (the boards model has logged why).
    if (!created)
        return;
    m_store.search().setViewMode(ViewMode::category(created->id));
    m_store.selection().selectFirst();
    close();
}

// `category` refers to the copy held by the connected handler, not to m_prompt. A false result
// from the boards model keeps the prompt open with the typed name.
void CategoryPromptView::rename(const Category &category)
{
    const std::optional<QString> name = acceptedName(m_field->text());
    if (!name)
        return;
    // An unchanged name is written again.
    if (!m_store.boards().renameCategory(category, *name))
        return;
    close();
}

// Unlike the other two actions, this one has no result to check: the prompt ends as soon as the
// deletion call returns.
void CategoryPromptView::remove(const Category &category)
{
    m_store.deletion().deleteCategory(category);
    close();
}

} // namespace mopsel
