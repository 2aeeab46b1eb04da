// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Bar/UnifiedBar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Bar/BarSearchControl.h"
#include "UI/Panel/Bar/BarSquareButton.h"
#include "UI/Panel/Bar/BarTabGroup.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/AppearancePalette.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Lays out the panel's bar and keeps its controls in step with the state they show. A static
// function turns layout mode, arrange mode, pause and inset into an arrangement, and
// applyArrangement shows or hides the controls to match, then refits the tabs into the room that
// is left. Signals of the store, its models and the settings lead to small update methods that
// read the state afresh. The emoji bounce and the pause pulse start only where motion is allowed
// and the bar is visible. Clicks change the session or the store, and the look follows from the
// signals.
constexpr int centreSpacing = 10;
constexpr int trailingSpacing = 8;
constexpr std::chrono::milliseconds bounceDuration { 320 };
constexpr std::chrono::milliseconds pulseDuration { 1600 };

QColor purple(qreal opacity)
{
    QColor color(0xAF, 0x52, 0xDE);
    color.setAlphaF(float(opacity));
    return color;
}

QColor orange()
{
    return QColor(0xFF, 0x95, 0x00);
}

template<typename Box> Box *tightBarBox(Box *box, int spacing = 0)
{
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

} // namespace

// --- pure parts -----------------------------------------------------------------------------

UnifiedBar::Arrangement UnifiedBar::arrangement(PanelLayoutMode layout, bool arrangeMode,
                                                bool paused, std::optional<qreal> classicInset)
{
    // Depends on its arguments alone. For the classic layout, paused, outside arrange mode and
    // without a given inset it gives the emoji toggle, then search, tabs and menu, then badge,
    // count and arrange toggle, with an inset of 20. Arrange mode takes away the emoji toggle,
    // search, menu and arrange toggle and brings the tabs and the Done button in either layout.
    Arrangement result;
    if (!arrangeMode)
        result.leading = { Control::emojiToggle };
    if (!arrangeMode)
        result.centre.append(Control::searchControl);
    if (layout == PanelLayoutMode::classic || arrangeMode)
        result.centre.append(Control::tabGroup);
    result.centre.append(arrangeMode ? Control::doneButton : Control::moreMenu);
    if (paused)
        result.trailing.append(Control::pausedBadge);
    result.trailing.append(Control::count);
    if (!arrangeMode)
        result.trailing.append(Control::arrangeToggle);
    // classicInset counts only in the classic layout outside arrange mode; the window layout has
    // 12 and arrange mode 20, whatever was given.
    if (!arrangeMode && layout == PanelLayoutMode::mopselWindow)
        result.inset = 12;
    else if (arrangeMode)
        result.inset = 20;
    else
        result.inset = classicInset.value_or(20);
    return result;
}

QString UnifiedBar::countText(qsizetype n)
{
    const QString number = QString::number(n);
    // The cap itself still reads as a plain count; from one more on the text names both numbers.
    if (n <= visibleCap)
        return L10n::text({ .en = u"%1 items", .zh = u"%1 項" }).arg(number);
    return L10n::text({ .en = u"Showing %1 of %2", .zh = u"顯示 %1 / 共 %2 項" })
        .arg(QString::number(visibleCap), number);
}

// --- the widget -----------------------------------------------------------------------------

UnifiedBar::UnifiedBar(PanelSession &session, Services services, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(session.store())
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("unifiedBar"));
    setFixedHeight(barHeight);
    // The bar lies on the panel's heads-up surface, dark in both appearances.
    AppearancePalette::keepDark(*this);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(20, 0, 20, 0);
    m_grid->setSpacing(0);
    m_leadingRow = tightBarBox(new QHBoxLayout);
    m_centreRow = tightBarBox(new QHBoxLayout, centreSpacing);
    m_trailingRow = tightBarBox(new QHBoxLayout, trailingSpacing);
    // The three rows share one cell, so the centre row is centred on the bar's full width and not
    // on what the side rows leave. The stretches do the rest: after the leading control, before
    // the trailing ones and on both sides of the centre.
    for (QHBoxLayout *row : { m_leadingRow, m_centreRow, m_trailingRow })
        m_grid->addLayout(row, 0, 0, Qt::AlignVCenter);

    buildSideControls();
    m_centreRow->addStretch(1);
    m_search = new BarSearchControl(m_store, m_services, this);
    m_centreRow->addWidget(m_search);
    connect(m_search, &BarSearchControl::widthChanged, this, [this] { updateTabsFit(); });
    m_tabGroup = new BarTabGroup(m_session, m_services, this);
    m_centreRow->addWidget(m_tabGroup);
    connect(m_tabGroup, &BarTabGroup::contentChanged, this, [this] { updateTabsFit(); });
    m_more = new BarMoreMenu(m_session, m_services, this);
    m_centreRow->addWidget(m_more);
    connect(m_more, &BarMoreMenu::widthChanged, this, [this] { updateTabsFit(); });
    m_done = new QPushButton(this);
    m_done->setObjectName(QStringLiteral("arrangeDone"));
    m_done->setFocusPolicy(Qt::NoFocus);
    m_done->setFont(Fonts::system(12, QFont::DemiBold));
    m_done->setText(L10n::text({ .en = u"Done", .zh = u"完成" }));
    m_done->setIcon(QIcon(Symbols::pixmap(u"checkmark", 12, Qt::white, devicePixelRatioF())));
    m_done->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"Back to normal (Esc)", .zh = u"收回正常模式（Esc）" })));
    {
        // The prominent look: the accent filled, white text, at the small control size.
        const QColor fill = palette().color(QPalette::Highlight);
        m_done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: "
                                             "none; border-radius: 6px; padding: 3px 10px; }"
                                             "QPushButton:pressed { background: %2; }")
                                  .arg(fill.name(), fill.darker(120).name()));
    }
    connect(m_done, &QPushButton::clicked, this, [this] {
        m_store.ui().setArrangeMode(false);
        m_store.selection().bumpScrollToSelectionTick();
    });
    m_centreRow->addWidget(m_done);
    m_centreRow->addStretch(1);

    PanelUIState &ui = m_store.ui();
    SearchModel &search = m_store.search();
    connect(&ui, &PanelUIState::arrangeModeChanged, this, [this] { applyArrangement(); });
    connect(&ui, &PanelUIState::emojiPopoverShownChanged, this, [this] { updateEmojiToggle(); });
    connect(&search, &SearchModel::filteredInvalidated, this, [this] { updateCount(); });
    connect(&m_store, &ClipboardStore::isPausedChanged, this, [this] { updatePaused(); });
    if (m_services.settings) {
        connect(m_services.settings, &AppSettings::panelLayoutModeChanged, this, [this] {
            applyArrangement();
            updateEmojiToggle();
        });
        connect(m_services.settings, &AppSettings::emojiShownChanged, this,
                [this] { updateEmojiToggle(); });
    }

    updateCount();
    // The tab group emitted its first contentChanged inside its constructor, before the connection
    // above existed, so the fit is asked for here.
    updateTabsFit();
    // Set before the first update, which then sees no change and starts no bounce for a picker
    // that was open already.
    m_emojiOn = m_session.emojiVisible();
    updateEmojiToggle();
    m_search->applyExpanded(false);
    applyArrangement();
    updatePaused();
}

UnifiedBar::~UnifiedBar() = default;

bool UnifiedBar::motionOn() const
{
    return m_services.motionOn();
}

void UnifiedBar::setCommands(Commands commands)
{
    m_more->setCommands(std::move(commands));
}

PanelLayoutMode UnifiedBar::layoutMode() const
{
    return m_services.settings ? m_services.settings->panelLayoutMode()
                               : PanelLayoutMode::mopselWindow;
}

void UnifiedBar::buildSideControls()
{
    auto *emoji = new BarSquareButton(this);
    emoji->setObjectName(QStringLiteral("emojiToggle"));
    emoji->symbolSize = 14;
    // These functions run at each paint and read m_emojiOn, so a change of the state needs no more
    // than update().
    emoji->symbol = [this] {
        return m_emojiOn ? QStringLiteral("face.smiling.inverse") : QStringLiteral("face.smiling");
    };
    emoji->ink = [this, emoji] {
        return DynamicColors::resolved(
            m_emojiOn ? DynamicColors::primary() : DynamicColors::secondaryText(), *emoji);
    };
    emoji->fill = [this, emoji] {
        return m_emojiOn ? DynamicColors::resolved(DynamicColors::mopselGoldFill(), *emoji)
                         : BarSquareButton::thinMaterial(*emoji);
    };
    emoji->outline = [this, emoji] {
        if (!m_emojiOn)
            return QPen(DynamicColors::resolved(ChromeGray::border(), *emoji), 1);
        QColor gold = DynamicColors::resolved(DynamicColors::mopselGold(), *emoji);
        gold.setAlphaF(0.7f);
        return QPen(gold, 1.5);
    };
    emoji->scale = [this] { return m_bounceScale; };
    // The click asks the session only. m_emojiOn follows through updateEmojiToggle, which the
    // signals of the panel state and the settings call.
    emoji->clicked = [this] { m_session.setEmoji(!m_session.emojiVisible()); };
    emoji->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"Emoji picker (click to paste)", .zh = u"Emoji 快選（點一下貼上）" })));
    m_emojiToggle = emoji;
    m_leadingRow->addWidget(emoji);
    m_leadingRow->addStretch(1);
    // A short bounce: up to 1.2 and back.
    m_bounce.setDuration(int(bounceDuration.count()));
    m_bounce.setStartValue(0.0);
    m_bounce.setEndValue(1.0);
    connect(&m_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Half a sine wave: 1 at the start, 1.2 halfway at 160 ms, and 1 again at 320 ms.
        m_bounceScale = 1 + 0.2 * std::sin(value.toReal() * std::numbers::pi);
        m_emojiToggle->update();
    });
    connect(&m_bounce, &QVariantAnimation::finished, this, [this] {
        m_bounceScale = 1;
        m_emojiToggle->update();
    });

    m_trailingRow->addStretch(1);
    m_paused = new QWidget(this);
    m_paused->setObjectName(QStringLiteral("pausedBadge"));
    m_paused->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *badge = tightBarBox(new QHBoxLayout(m_paused), 4);
    m_pausedSymbol = new QLabel(m_paused);
    m_pausedSymbol->setPixmap(
        Symbols::pixmap(u"pause.circle.fill", 11, orange(), devicePixelRatioF()));
    // The effect sits on the symbol alone, so the text beside it does not fade.
    m_pulseEffect = new QGraphicsOpacityEffect(m_pausedSymbol);
    m_pulseEffect->setOpacity(1);
    m_pausedSymbol->setGraphicsEffect(m_pulseEffect);
    auto *pausedText = new QLabel(L10n::text({ .en = u"Paused", .zh = u"已暫停" }), m_paused);
    pausedText->setFont(Fonts::system(11));
    QPalette orangeInk = pausedText->palette();
    orangeInk.setColor(QPalette::WindowText, orange());
    pausedText->setPalette(orangeInk);
    badge->addWidget(m_pausedSymbol);
    badge->addWidget(pausedText);
    m_trailingRow->addWidget(m_paused);
    // The pulse: the symbol fades to 0.35 and back, for as long as the badge shows.
    m_pulse.setDuration(int(pulseDuration.count()));
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    // Runs without end until updatePaused stops it. The half sine is zero at both ends, so one
    // round passes into the next without a jump.
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pulseEffect->setOpacity(1 - 0.65 * std::sin(value.toReal() * std::numbers::pi));
    });

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("itemCount"));
    m_count->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_count->setFont(Fonts::system(12));
    QPalette secondary = m_count->palette();
    // The label's colour is resolved once here, unlike the buttons' colours, which are asked for
    // at each paint.
    secondary.setColor(QPalette::WindowText,
                       DynamicColors::resolved(DynamicColors::secondaryText(), *this));
    m_count->setPalette(secondary);
    m_trailingRow->addWidget(m_count);

    auto *arrange = new BarSquareButton(this);
    arrange->setObjectName(QStringLiteral("arrangeToggle"));
    arrange->symbol = [] { return QStringLiteral("square.grid.3x2"); };
    arrange->ink = [] { return purple(0.9); };
    arrange->fill = [arrange] { return BarSquareButton::thinMaterial(*arrange); };
    arrange->outline = [] { return QPen(purple(0.35), 1); };
    // Only switches the mode on: in arrange mode this button is hidden and Done leads back.
    arrange->clicked = [this] { m_store.ui().setArrangeMode(true); };
    arrange->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"Arrange Mode (full screen)", .zh = u"整理模式（全螢幕排序）" })));
    m_arrangeToggle = arrange;
    m_trailingRow->addWidget(arrange);
}

void UnifiedBar::updateTabsFit()
{
    // The search control can report a new width before the group exists, as its signal is
    // connected first.
    if (!m_tabGroup)
        return;
    // The room the centre row leaves once its other controls have theirs.
    const QMargins margins = m_grid->contentsMargins();
    int room = width() - margins.left() - margins.right();
    for (QWidget *other : { static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_more),
                            static_cast<QWidget *>(m_done) }) {
        // isHidden() and not isVisible(), since a control of a bar not yet shown is not visible
        // but still needs its room. With a bar of 1000, insets of 20 and one other control of 240
        // the tabs get 960 - 240 - 10 = 710.
        if (other && !other->isHidden())
            room -= other->sizeHint().width() + centreSpacing;
    }
    m_tabGroup->fitInto(room);
}

void UnifiedBar::updateCount()
{
    const SearchModel &search = m_store.search();
    qsizetype count = m_store.search().filtered().size();
    // The history items still being read at launch belong to the plain history list.
    if (search.viewMode().kind() == ViewMode::Kind::history && !search.isGlobalSearch()
        && !search.typeFilter())
        count += m_store.history().unloadedCount();
    m_count->setText(countText(count));
}

void UnifiedBar::updatePaused()
{
    const bool paused = m_store.isPaused();
    const bool shown = paused && currentArrangement().trailing.contains(Control::pausedBadge);
    m_paused->setVisible(shown);
    // Starting needs a visible bar, so showEvent calls this again. A pulse already running is not
    // started anew, as applyArrangement also comes here while the badge shows.
    if (shown && motionOn() && isVisible()) {
        if (m_pulse.state() != QAbstractAnimation::Running)
            m_pulse.start();
    } else {
        m_pulse.stop();
        // Stopped in mid-fade the symbol would stay pale, hence the full opacity.
        m_pulseEffect->setOpacity(1);
    }
}

bool UnifiedBar::isPausePulsing() const
{
    return m_pulse.state() == QAbstractAnimation::Running;
}

void UnifiedBar::updateEmojiToggle()
{
    const bool on = m_session.emojiVisible();
    // More than one signal can lead here for one change, and only a call that finds a new value
    // may bounce.
    if (on != m_emojiOn) {
        m_emojiOn = on;
        // The bounce marks each change, only where motion is allowed.
        m_bounce.stop();
        // A bounce stopped halfway does not emit finished, so the scale is reset here; otherwise
        // the symbol could stay enlarged where motion is off.
        m_bounceScale = 1;
        if (motionOn() && isVisible())
            m_bounce.start();
    }
    m_emojiToggle->update();
}

bool UnifiedBar::isEmojiToggleOn() const
{
    return m_emojiOn;
}

bool UnifiedBar::isEmojiBouncing() const
{
    return m_bounce.state() == QAbstractAnimation::Running;
}

void UnifiedBar::setClassicInset(std::optional<qreal> inset)
{
    // An unchanged inset skips a new layout pass. In the classic layout nullopt means the default
    // of 20.
    if (inset == m_classicInset)
        return;
    m_classicInset = inset;
    applyArrangement();
}

UnifiedBar::Arrangement UnifiedBar::currentArrangement() const
{
    // Nothing is cached: each call reads the current state, so a change takes effect only when
    // applyArrangement or updatePaused runs after it.
    return arrangement(layoutMode(), m_store.ui().arrangeMode(), m_store.isPaused(),
                       m_classicInset);
}

// Gives the widget whether it is shown or not. The switch has no default, so a compiler can warn
// when a new Control is left out.
QWidget *UnifiedBar::control(Control which) const
{
    switch (which) {
    case Control::emojiToggle:
        return m_emojiToggle;
    case Control::searchControl:
        return m_search;
    case Control::tabGroup:
        return m_tabGroup;
    case Control::moreMenu:
        return m_more;
    case Control::doneButton:
        return m_done;
    case Control::pausedBadge:
        return m_paused;
    case Control::count:
        return m_count;
    case Control::arrangeToggle:
        return m_arrangeToggle;
    }
    return nullptr;
}

void UnifiedBar::applyArrangement()
{
    const Arrangement now = currentArrangement();
    const auto has = [&](Control which) {
        return now.leading.contains(which) || now.centre.contains(which)
            || now.trailing.contains(which);
    };
    // Margins are whole pixels, so an inset of 12.5 becomes 13 on both sides.
    const int inset = int(std::round(now.inset));
    m_grid->setContentsMargins(inset, 0, inset, 0);
    m_emojiToggle->setVisible(has(Control::emojiToggle));
    m_search->setVisible(has(Control::searchControl));
    m_tabGroup->setVisible(has(Control::tabGroup));
    m_more->setVisible(has(Control::moreMenu));
    m_done->setVisible(has(Control::doneButton));
    m_count->setVisible(has(Control::count));
    m_arrangeToggle->setVisible(has(Control::arrangeToggle));
    m_search->applyExpanded(false);
    // The badge is not set with the others above, because updatePaused also has to start or stop
    // its pulse.
    updatePaused();
    // Last, as it measures the margins and the hidden flags that were set above.
    updateTabsFit();
}

bool UnifiedBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow.data() && event->type() == QEvent::Move && isVisible())
        reportEmojiTogglePosition();
    return QWidget::eventFilter(watched, event);
}

void UnifiedBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTabsFit();
}

void UnifiedBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The bar counts as visible from here on, so a pulse held back while it was hidden can start
    // now.
    updatePaused();
    updateTabsFit();
    // The window can still be placed after it shows, so its moves report the toggle again.
    if (QWidget *top = window(); top != this && m_watchedWindow != top) {
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    reportEmojiTogglePosition();
}

void UnifiedBar::reportEmojiTogglePosition()
{
    // Where the toggle and the "…" button land on the screen, for runs of the built program that
    // click them.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        // Runs from the event loop and not within the show or move event that asked for it, so the
        // positions are read after that event is handled.
        if (!self)
            return;
        if (self->m_more->isVisible()) {
            const QPoint more = self->m_more->mapToGlobal(self->m_more->rect().center());
            qCInfo(lcUi, "bar more button at %d,%d", more.x(), more.y());
        }
        if (!self->m_emojiToggle->isVisible())
            return;
        // The toggle is 30 by 28, and the centre of such a rect is (14, 13) in whole pixels: with
        // its corner at (100, 50) on the screen the line logs 114,63.
        const QPoint centre
            = self->m_emojiToggle->mapToGlobal(self->m_emojiToggle->rect().center());
        qCInfo(lcUi, "bar emoji toggle at %d,%d", centre.x(), centre.y());
    });
}

} // namespace mopsel
