// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Bar/BarSearchControl.h"

#include <cmath>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Bar/BarSquareButton.h"
#include "UI/Shared/CachedDropShadow.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/SpringEasing.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

QColor accent(const QWidget &widget)
{
    return widget.palette().color(QPalette::Highlight);
}

// A small painted symbol that acts on a click and never takes the focus.
class SymbolButton final : public QWidget
{
public:
    SymbolButton(QString name, int size, QWidget *parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_size(size)
    {
        setFixedSize(size + 6, size + 6);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor ink = DynamicColors::resolved(DynamicColors::secondaryText(), *this);
        p.drawPixmap(QPoint(3, 3), Symbols::pixmap(m_name, m_size, ink, devicePixelRatioF()));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && clicked)
            clicked();
    }

private:
    QString m_name;
    int m_size;
};

// The search field's frame: the thin material, outlined in the accent while the field has the
// focus.
class SearchFrame final : public QWidget
{
public:
    using QWidget::QWidget;
    bool focused = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor stroke = accent(*this);
        stroke.setAlphaF(0.7f);
        const QPen pen = focused ? QPen(stroke, 1.5)
                                 : QPen(DynamicColors::resolved(ChromeGray::border(), *this), 1);
        const qreal half = pen.widthF() / 2;
        const QPainterPath box = BarSquareButton::roundedBox(
            QRectF(rect()).adjusted(half, half, -half, -half), BarSquareButton::squareRadius);
        p.fillPath(box, BarSquareButton::thinMaterial(*this));
        p.strokePath(box, pen);
    }
};

} // namespace

BarSearchControl::BarSearchControl(ClipboardStore &store, const BarServices &services,
                                   QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_services(services)
{
    setObjectName(QStringLiteral("searchControl"));
    // The button and the field take turns in the one place of the bar's centre row.
    auto *place = new QHBoxLayout(this);
    place->setContentsMargins(0, 0, 0, 0);
    place->setSpacing(0);

    auto *button = new BarSquareButton(this);
    button->setObjectName(QStringLiteral("searchButton"));
    button->symbol = [] { return QStringLiteral("magnifyingglass"); };
    button->ink
        = [button] { return DynamicColors::resolved(DynamicColors::secondaryText(), *button); };
    button->fill = [button] { return BarSquareButton::thinMaterial(*button); };
    button->outline
        = [button] { return QPen(DynamicColors::resolved(ChromeGray::border(), *button), 1); };
    button->clicked = [this] { m_store.ui().requestFocus(); };
    button->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"Search (Ctrl+F or just type)", .zh = u"搜尋（Ctrl+F 或直接打字）" })));
    m_searchButton = button;
    place->addWidget(button);

    // The slot keeps the field's width in the row and clips the frame while it slides.
    m_searchSlot = new QWidget(this);
    m_searchSlot->setObjectName(QStringLiteral("searchSlot"));
    m_searchFade = new QGraphicsOpacityEffect(m_searchSlot);
    m_searchFade->setEnabled(false);
    m_searchSlot->setGraphicsEffect(m_searchFade);
    auto *frame = new SearchFrame(m_searchSlot);
    frame->setObjectName(QStringLiteral("searchFrame"));
    m_searchFrame = frame;
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    m_searchGlass = new QLabel(frame);
    row->addWidget(m_searchGlass, 0, Qt::AlignVCenter);
    m_field = new QLineEdit(frame);
    m_field->setObjectName(QStringLiteral("panelSearchField"));
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setFont(Fonts::system(13));
    // The field lies on the frame's material. Only its ground is its own: a style sheet would
    // fix its text colour to the palette it had when first polished, which at start-up may come
    // before the bar's dark palette reaches it (dark typing on the dark field).
    QPalette clearGround;
    clearGround.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(clearGround);
    // Only asked for (the button, Ctrl+F, a typed letter, a click): given the keys on the panel's
    // activation, it would keep the card list's keys from the map.
    m_field->setFocusPolicy(Qt::ClickFocus);
    m_field->setPlaceholderText(L10n::text({ .en = u"Search everything…", .zh = u"搜尋全部…" }));
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_store.search().setSearchInput(text); });
    row->addWidget(m_field, 1);
    auto *clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 11, frame);
    clear->setObjectName(QStringLiteral("searchClear"));
    clear->clicked = [this] { clearSearch(); };
    m_clearButton = clear;
    row->addWidget(clear, 0, Qt::AlignVCenter);
    const int height = frame->sizeHint().height();
    frame->setFixedSize(searchFieldWidth, height);
    m_searchSlot->setFixedSize(searchFieldWidth, height);
    place->addWidget(m_searchSlot);

    m_searchAnimation.setStartValue(0.0);
    m_searchAnimation.setEndValue(1.0);
    m_searchAnimation.setEasingCurve(SpringEasing::curve());
    connect(&m_searchAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                const qreal shown = value.toReal();
                m_searchFrame->move(int(std::round((shown - 1) * searchFieldWidth)), 0);
                m_searchFade->setOpacity(shown);
            });
    connect(&m_searchAnimation, &QVariantAnimation::finished, this, [this] {
        m_searchFade->setEnabled(false);
        if (!m_searchShown) {
            m_searchSlot->hide();
            m_searchButton->show();
            Q_EMIT widthChanged();
        }
    });

    connect(&m_store.ui(), &PanelUIState::searchBarExpandedChanged, this,
            [this] { applyExpanded(true); });
    connect(&m_store.search(), &SearchModel::searchInputChanged, this, [this] {
        if (m_field->text() != m_store.search().searchInput())
            m_field->setText(m_store.search().searchInput());
    });
    m_field->setText(m_store.search().searchInput());
}

BarSearchControl::~BarSearchControl() = default;

void BarSearchControl::clearSearch()
{
    // The debounce goes first: a late one would write the old query back.
    SearchModel &search = m_store.search();
    search.cancelSearchDebounce();
    search.setSearchInput(QString());
    search.setSearchText(QString());
    m_store.ui().setSearchBarExpanded(false);
    if (m_field->hasFocus())
        m_field->clearFocus();
}

bool BarSearchControl::isExpanded() const
{
    return m_searchShown && m_searchSlot->isVisible();
}

bool BarSearchControl::isAnimating() const
{
    return m_searchAnimation.state() == QAbstractAnimation::Running;
}

void BarSearchControl::applyExpanded(bool animate)
{
    const bool expanded = m_store.ui().searchBarExpanded() && !m_store.ui().arrangeMode();
    if (expanded == m_searchShown && !isAnimating()) {
        m_searchButton->setVisible(!expanded && !m_store.ui().arrangeMode());
        m_searchSlot->setVisible(expanded);
        return;
    }
    m_searchShown = expanded;
    m_searchAnimation.stop();
    const bool slide
        = animate && m_services.motionOn() && isVisible() && !m_store.ui().arrangeMode();
    if (expanded) {
        m_searchButton->hide();
        m_searchSlot->show();
    }
    if (!slide) {
        m_searchFade->setEnabled(false);
        m_searchFrame->move(0, 0);
        m_searchSlot->setVisible(expanded);
        m_searchButton->setVisible(!expanded && !m_store.ui().arrangeMode());
    } else {
        const qreal from = expanded ? 0.0 : 1.0;
        m_searchFade->setOpacity(from);
        m_searchFade->setEnabled(true);
        m_searchAnimation.setStartValue(from);
        m_searchAnimation.setEndValue(expanded ? 1.0 : 0.0);
        m_searchAnimation.setDuration(int(SpringEasing::duration(searchResponse).count()));
        m_searchFrame->move(int(std::round((from - 1) * searchFieldWidth)), 0);
        m_searchAnimation.start();
    }
    Q_EMIT widthChanged();
}

bool BarSearchControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // A field with the keys is an expanded field: the key map reads the bar's state,
            // and a collapsed bar would let Backspace delete cards while the caret blinks here.
            m_store.ui().setSearchBarExpanded(true);
            static_cast<SearchFrame *>(m_searchFrame)->focused = true;
            m_searchGlass->setPixmap(
                Symbols::pixmap(u"magnifyingglass", 12, accent(*this), devicePixelRatioF()));
            if (!m_searchFrame->graphicsEffect()) {
                // Kept, not blurred again at each letter typed and each blink of the caret.
                auto *glow = new CachedDropShadow(m_searchFrame);
                QColor color = accent(*this);
                color.setAlphaF(0.25f);
                glow->setColor(color);
                glow->setBlurRadius(10);
                glow->setOffset(0, 0);
                m_searchFrame->setGraphicsEffect(glow);
            }
            m_searchFrame->update();
            // Where the typed text lies, for a session's log and for the program-run tests,
            // which measure its contrast there.
            QTimer::singleShot(0, this, [field = QPointer<QLineEdit>(m_field)] {
                if (!field || !field->isVisible())
                    return;
                const QRect area
                    = field->rect().translated(field->mapTo(field->window(), QPoint()));
                qCDebug(lcUi, "search field at %d,%d size %dx%d in its window", area.x(), area.y(),
                        area.width(), area.height());
            });
            break;
        case QEvent::FocusOut:
            static_cast<SearchFrame *>(m_searchFrame)->focused = false;
            m_searchGlass->setPixmap(
                Symbols::pixmap(u"magnifyingglass", 12,
                                DynamicColors::resolved(DynamicColors::secondaryText(), *this),
                                devicePixelRatioF()));
            m_searchFrame->setGraphicsEffect(nullptr);
            m_searchFrame->update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BarSearchControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_field->hasFocus())
        m_searchGlass->setPixmap(Symbols::pixmap(
            u"magnifyingglass", 12, DynamicColors::resolved(DynamicColors::secondaryText(), *this),
            devicePixelRatioF()));
}

} // namespace mopsel
