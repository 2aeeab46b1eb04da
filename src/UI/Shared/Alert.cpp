// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/Alert.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "Core/Localization/L10n.h"
#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/Symbols.h"
#include "UI/Shared/WindowLevels.h"
#include "UI/Shared/WindowPlacement.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// As wide as the settings window, the program's usual window: a sentence or a path reads on
// few lines instead of a narrow column.
constexpr int alertWidth = 500;
// The program's icon, as the program's other windows show it.
constexpr int iconSize = 64;
constexpr int badgeSize = 26;

// Invisible marks that steer where a path breaks: a word joiner keeps a hyphenated name whole,
// a zero-width space lets the path break after a slash.
constexpr QChar wordJoiner(0x2060);
constexpr QChar zeroWidthSpace(0x200B);

// QMessageBox gives Escape to a lone button, or to a lone reject or no button, by itself; our
// alerts give it only to the button that asks for it, and have no close box to end them.
class AlertBox final : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    bool hasEscapeButton = false;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!hasEscapeButton && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
        // What is copied is the text as written, without the marks that steer its breaks.
        if (event->matches(QKeySequence::Copy)) {
            if (QClipboard *clipboard = QGuiApplication::clipboard()) {
                QString text = clipboard->text();
                if (text.contains(wordJoiner) || text.contains(zeroWidthSpace))
                    clipboard->setText(text.remove(wordJoiner).remove(zeroWidthSpace));
            }
        }
    }

    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        fixWidth();
    }

    bool event(QEvent *event) override
    {
        const bool handled = QMessageBox::event(event);
        // Qt sizes the box anew whenever its layout asks.
        if (event->type() == QEvent::LayoutRequest && isVisible())
            fixWidth();
        return handled;
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (!hasEscapeButton) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    // Qt makes the box as narrow as its texts allow; it takes the program's width instead, its
    // texts wrapped to it.
    void fixWidth()
    {
        for (const char *name : { "qt_msgbox_label", "qt_msgbox_informativelabel" }) {
            if (auto *label = findChild<QLabel *>(QLatin1String(name)))
                label->setWordWrap(true);
        }
        QLayout *box = layout();
        if (!box)
            return;
        box->activate();
        const int width = std::max(alertWidth, box->totalMinimumSize().width());
        const int height = box->hasHeightForWidth() ? box->totalHeightForWidth(width)
                                                    : box->totalSizeHint().height();
        if (size() != QSize(width, height))
            setFixedSize(width, height);
    }
};

// The program's icon, with a warning's triangle at its corner for warnings and critical alerts;
// nothing when the program has no icon.
QPixmap alertIcon(AlertStyle style, qreal devicePixelRatio)
{
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        return {};
    QPixmap pixmap = icon.pixmap(QSize(iconSize, iconSize), devicePixelRatio);
    if (style != AlertStyle::warning && style != AlertStyle::critical)
        return pixmap;
    const QColor colour
        = style == AlertStyle::critical ? QColor(0xE0, 0x3C, 0x31) : QColor(0xF0, 0x9A, 0x1A);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(iconSize - badgeSize, iconSize - badgeSize, badgeSize, badgeSize);
    // A white ground keeps the triangle clear of the picture under it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(badge.adjusted(-2, -2, 2, 2));
    painter.drawPixmap(
        badge.adjusted(3, 3, -3, -2).toRect(),
        Symbols::pixmap(u"exclamationmark.triangle.fill", badgeSize - 6, colour, devicePixelRatio));
    return pixmap;
}

QMessageBox::Icon iconFor(AlertStyle style)
{
    switch (style) {
    case AlertStyle::informational:
        return QMessageBox::Information;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    case AlertStyle::application:
        return QMessageBox::NoIcon;
    case AlertStyle::warning:
        break;
    }
    return QMessageBox::Warning;
}

} // namespace

Alert::Alert(AlertStyle style, QWidget *parent)
    : m_box(std::make_unique<AlertBox>(parent))
    , m_alive(m_box.get())
{
    m_box->setIcon(iconFor(style));
    // The program's own icon in place of the style's old bitmaps.
    if (const QPixmap icon = alertIcon(style, m_box->devicePixelRatioF()); !icon.isNull())
        m_box->setIconPixmap(icon);
    m_box->setTextFormat(Qt::PlainText);
    m_box->setWindowTitle(QStringLiteral("Mopsel"));
}

Alert::~Alert()
{
    if (!m_alive)
        (void)m_box.release();
}

void Alert::setMessageText(const QString &text)
{
    m_box->setText(text);
}

void Alert::setInformativeText(const QString &text)
{
    m_box->setInformativeText(breakingPathsAtSlashes(text));
}

QString Alert::breakingPathsAtSlashes(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 4);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QStringView word = QStringView(text).mid(start, end - start);
        if (word.startsWith(u'/') || word.startsWith(u"~/")) {
            for (qsizetype i = 0; i < word.size(); ++i) {
                out += word.at(i);
                const bool last = i + 1 == word.size();
                if (last)
                    break;
                if (word.at(i) == u'/')
                    out += zeroWidthSpace;
                else if (word.at(i) == u'-' || word.at(i) == u'.' || word.at(i) == u'_')
                    out += wordJoiner;
            }
        } else {
            out += word;
        }
        while (end < text.size() && text.at(end).isSpace())
            out += text.at(end++);
        start = end;
    }
    return out;
}

void Alert::addButton(const QString &title, AlertButtonOptions options)
{
    // Roles matter only for the order Qt lays the buttons out in: the default button accepts,
    // and the others take the action role, which Qt never picks for Escape on its own.
    QMessageBox::ButtonRole role = QMessageBox::ActionRole;
    if (m_buttons.isEmpty())
        role = QMessageBox::AcceptRole;
    else if (options.answersEscape)
        role = QMessageBox::RejectRole;
    // Titles are shown as written: an ampersand ("Save & Close") is no mnemonic marker.
    QPushButton *button = m_box->addButton(QString(title).replace(u'&', u"&&"_s), role);
    m_buttons.append(button);
    if (m_buttons.size() == 1)
        m_box->setDefaultButton(button);
    if (options.answersEscape && !m_hasEscapeButton) {
        m_hasEscapeButton = true;
        m_box->setEscapeButton(button);
        static_cast<AlertBox *>(m_box.get())->hasEscapeButton = true;
    }
}

AlertResponse Alert::runModalCentered(bool raisedAbovePanels)
{
    if (raisedAbovePanels)
        WindowLevels::setLevel(*m_box, WindowLevels::modalDialog);
    return run([raisedAbovePanels](QMessageBox &box) {
        centreOnMouseScreen(box);
        if (raisedAbovePanels)
            WindowLevels::restack();
    });
}

AlertResponse Alert::runModalOnWindow(QWidget &window)
{
    // A child window of `window`: Qt makes it transient for it.
    m_box->setParent(&window, m_box->windowFlags() | Qt::Dialog);
    QPointer<QWidget> owner(&window);
    const AlertResponse response = run([owner](QMessageBox &box) {
        if (!owner)
            return;
        const QRect frame = owner->frameGeometry();
        box.move(centredOrigin(frame, box.frameGeometry().size()));
    });
    if (m_alive)
        m_box->setParent(nullptr);
    return response;
}

AlertResponse Alert::run(const std::function<void(QMessageBox &box)> &place)
{
    if (m_buttons.isEmpty())
        addButton(L10n::text({ .en = u"OK", .zh = u"好" }));

    QMessageBox &box = *m_box;
    // The alert is of the program's size, so a change of it while the alert is up (its texts,
    // a late frame) places it again; an ended alert is not moved again.
    WindowPlacement::placeWhenShown(
        box, [&box, &place] { place(box); }, WindowPlacement::Following::whileShown);
    box.exec();
    if (!m_alive)
        return AlertResponse::none;
    WindowPlacement::endPlacement(box);

    const qsizetype index = m_buttons.indexOf(box.clickedButton());
    switch (index) {
    case 0:
        return AlertResponse::firstButton;
    case 1:
        return AlertResponse::secondButton;
    case 2:
        return AlertResponse::thirdButton;
    case 3:
        return AlertResponse::fourthButton;
    default:
        return AlertResponse::none;
    }
}

QMessageBox &Alert::messageBox()
{
    return *m_box;
}

} // namespace mopsel
