// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Window/PanelRootView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Localization/LanguageGeneration.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Bar/BarSearchControl.h"
#include "UI/Panel/Decorations/EmptyStateView.h"
#include "UI/Panel/Decorations/MascotPeek.h"
#include "UI/Panel/Decorations/PanelBackground.h"
#include "UI/Panel/Emoji/EmojiPane.h"
#include "UI/Panel/Emoji/EmojiPopover.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/ElevatedSurfaceShadow.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/PanelSurface.h"
#include "UI/Shared/SpringEasing.h"
#include "UI/Shared/Symbols.h"
#include "UI/Shared/WindowShapeMask.h"

namespace mopsel {

namespace {

// A filled, colour-keyed band (the banner).
class FilledBand final : public QWidget
{
public:
    using QWidget::QWidget;
    // Asked at each paint instead of being stored as a colour, so the band follows a light or dark
    // switch on its next repaint. While it is unset the band paints nothing.
    std::function<QColor()> fill;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (fill)
            QPainter(this).fillRect(rect(), fill());
    }
};

// The toast's capsule.
class ToastCapsule final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The one-pixel pen is centred on the path, so the box is drawn in by half a pixel to keep
        // the whole stroke inside the widget. For a width of 100 the path runs from 0.5 to 99.5
        // and the stroke from 0 to 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = box.height() / 2;
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        QColor fill = DynamicColors::resolved(PanelSurface::elevated(), *this);
        fill.setAlphaF(0.92f);
        painter.fillPath(path, fill);
        painter.setPen(QPen(QColor(255, 255, 255, 38), 1));
        painter.drawPath(path);
    }
};

// A box without margins or spacing.
template<typename Box> Box *tightRootBox(Box *box)
{
    // Returns the box it was given, so a layout can be made, tightened and assigned in one
    // expression.
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

bool isDark(const QWidget &widget)
{
    return DynamicColors::appearanceOf(widget) == Appearance::dark;
}

} // namespace

// The toast and both animations are set up before build(), because build() ends in applyState()
// and raises the toast layer, which need them in place. The toast belongs to the view itself and
// not to the content, so build() never has to make it again. The model and settings signals are
// connected after the first build, when the widgets their handlers touch exist.
PanelRootView::PanelRootView(PanelSession &session, const AppSettings &settings,
                             const Motion *motion, Parts parts, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(session.store())
    , m_settings(settings)
    , m_motion(motion)
    , m_parts(std::move(parts))
{
    m_language = new LanguageGeneration(this);
    tightRootBox(new QVBoxLayout(this));

    // The toast lies over the content and outlives its rebuilds. It sits on a layer as large as
    // the view, which fades it: the capsule's own shadow is a graphics effect already, and the
    // layer leaves room around the capsule for that shadow.
    m_toastLayer = new QWidget(this);
    // The layer covers the whole view while a toast shows; without this it would take the clicks
    // meant for the cards below it.
    m_toastLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toastFade = new QGraphicsOpacityEffect(m_toastLayer);
    // The effect is on only while the toast moves. At rest the layer is painted directly, without
    // the detour through an offscreen picture that an enabled effect costs.
    m_toastFade->setEnabled(false);
    m_toastLayer->setGraphicsEffect(m_toastFade);
    m_toastLayer->hide();
    m_toast = new ToastCapsule(m_toastLayer);
    m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *toastRow = new QHBoxLayout(m_toast);
    toastRow->setContentsMargins(14, 8, 14, 8);
    toastRow->setSpacing(6);
    auto *paw = new QLabel(m_toast);
    paw->setPixmap(Symbols::pixmap(u"pawprint.fill", 10,
                                   DynamicColors::resolvedColor(DynamicColors::mopselGold(), false),
                                   devicePixelRatioF()));
    m_toastText = new QLabel(m_toast);
    m_toastText->setFont(Fonts::system(12.5, QFont::Medium));
    toastRow->addWidget(paw);
    toastRow->addWidget(m_toastText);
    new ElevatedSurfaceShadow(m_toast);
    m_toast->hide();
    // The toast spring: in from the bottom edge with a fade, and out the same way.
    m_toastMotion.setEasingCurve(SpringEasing::curve());
    m_toastMotion.setDuration(int(SpringEasing::duration(toastResponse).count()));
    connect(&m_toastMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_toastProgress = value.toReal();
        placeToast();
    });
    m_emojiMotion.setEasingCurve(SpringEasing::curve());
    m_emojiMotion.setDuration(int(SpringEasing::duration(emojiPaneResponse).count()));
    connect(&m_emojiMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_emojiProgress = value.toReal();
        placeEmojiSlot();
    });
    // Reached when the motion runs to its end, not when stop() cuts it short. The animation
    // already counts as stopped here, so applyEmojiState() no longer sees a pane that is leaving
    // and can drop it.
    connect(&m_emojiMotion, &QAbstractAnimation::finished, this, [this] {
        m_emojiFade->setEnabled(false);
        placeEmojiSlot();
        applyEmojiState(); // a pane that moved out goes now
    });
    connect(&m_toastMotion, &QAbstractAnimation::finished, this, [this] {
        // The same handler ends both directions: after a move in, the progress is above 0 and the
        // layer stays; after a move out, it is hidden so that updateToast() takes the next message
        // as a new one.
        if (m_toastProgress <= 0)
            m_toastLayer->hide();
        m_toastFade->setEnabled(false);
    });

    build();

    PanelUIState &ui = m_store.ui();
    connect(&ui, &PanelUIState::arrangeModeChanged, this, [this] { applyState(); });
    connect(&ui, &PanelUIState::dropRebuildTickChanged, this, [this] { build(); });
    connect(&ui, &PanelUIState::toastMessageChanged, this, [this] { updateToast(); });
    connect(&ui, &PanelUIState::focusRequestIDChanged, this, [this] { onFocusRequested(); });
    connect(&ui, &PanelUIState::emojiPopoverShownChanged, this, [this] { applyEmojiState(); });
    connect(&m_store.history(), &HistoryModel::databaseUnavailableChanged, this,
            [this] { applyState(); });
    connect(&m_store.history(), &HistoryModel::captureWaitChanged, this, [this] { applyState(); });
    connect(&m_store.history(), &HistoryModel::bulkWorkChanged, this, [this] { updateToast(); });
    SearchModel &search = m_store.search();
    connect(&search, &SearchModel::searchTextChanged, this, [this] { onQueryChanged(); });
    // A query made while the search texts were being built gets its cards a moment later.
    connect(&search, &SearchModel::pendingSearchAnswered, this, [this] { onQueryChanged(); });
    connect(&search, &SearchModel::filteredInvalidated, this, [this] { applyState(); });
    // One list can hold these signals because they share a signature. None of them needs a
    // rebuild: applyState() reads the settings again and adjusts the widgets that are there.
    for (const auto signal :
         { &AppSettings::panelLayoutModeChanged, &AppSettings::showPanelMascotChanged,
           &AppSettings::compactCardsChanged, &AppSettings::emojiShownChanged })
        connect(&m_settings, signal, this, [this] { applyState(); });
    connect(m_language, &LanguageGeneration::valueChanged, this, [this] { build(); });
}

PanelRootView::~PanelRootView() = default;

// Arranging wins over the layout setting: with arrangeMode on, classicLayout makes no difference.
// The result doubles as the page index in m_bodies, so its numeric value matters.
PanelRootView::Body PanelRootView::bodyFor(bool arrangeMode, bool classicLayout)
{
    if (arrangeMode)
        return Body::arrange;
    return classicLayout ? Body::classic : Body::window;
}

bool PanelRootView::showsMascot(bool arrangeMode, bool classicLayout, bool mascotOn)
{
    return !arrangeMode && !classicLayout && mascotOn;
}

PanelRootView::Body PanelRootView::body() const
{
    return bodyFor(m_store.ui().arrangeMode(),
                   m_settings.panelLayoutMode() == PanelLayoutMode::classic);
}

// The bar is checked because build() asks this before the first bar exists.
bool PanelRootView::isSearchFocused() const
{
    return m_bar && m_bar->searchControl().field()->hasFocus();
}

QLineEdit *PanelRootView::searchField() const
{
    return m_bar ? m_bar->searchControl().field() : nullptr;
}

// The commands are kept as well as passed on, since each rebuild makes a new bar and buildBody()
// hands them over again. Calling this before or after a build therefore has the same effect.
void PanelRootView::setBarCommands(UnifiedBar::Commands commands)
{
    m_barCommands = std::move(commands);
    if (m_bar)
        m_bar->setCommands(m_barCommands);
}

QColor PanelRootView::bannerFill(bool dark)
{
    return dark ? QColor::fromRgbF(0.239f, 0.122f, 0.114f)
                : QColor::fromRgbF(0.992f, 0.891f, 0.882f);
}

QColor PanelRootView::bannerInk(bool dark)
{
    return dark ? QColor::fromRgbF(1.0f, 0.604f, 0.565f) : QColor::fromRgbF(0.545f, 0.102f, 0.063f);
}

QString PanelRootView::bannerText()
{
    const QString zh = QStringLiteral("資料庫寫不進去 —— 現在複製的東西不會留下來。請重新啟動%1。")
                           .arg(L10n::chineseProductName);
    return L10n::text({ .en = u"Can't write to the database — nothing you copy is being saved. "
                              u"Please restart Mopsel.",
                        .zh = zh });
}

// The reason for the wait comes first, then the number of lost copies if there are any. With
// diskFull and 3 dropped, the English text is the disk sentence followed by "3 copies could not be
// kept: too much was waiting."; with 0 dropped it is the disk sentence alone. For none, the
// general restart message is returned and the count is not mentioned.
QString PanelRootView::bannerText(CaptureWait cause, qsizetype dropped)
{
    QString text;
    switch (cause) {
    case CaptureWait::locked:
        text = L10n::text(
            { .en = u"Another program has locked the database — what you copy "
                    u"waits and is saved once it lets go.",
              .zh = u"另一個程式鎖住了資料庫 —— 你複製的東西會先等著，等它放開後就存進來。" });
        break;
    case CaptureWait::diskFull:
        text = L10n::text({ .en = u"The disk is full — what you copy waits and is saved once "
                                  u"there is room again.",
                            .zh = u"磁碟已滿 —— 你複製的東西會先等著，等有空間後就存進來。" });
        break;
    case CaptureWait::none:
        return bannerText();
    }
    if (dropped <= 0)
        return text;
    // What waits is bounded: past it the oldest copies went, and the user must know they did.
    const QString count = QString::number(dropped);
    const QString english = dropped == 1
        ? QStringLiteral("1 copy could not be kept: too much was waiting.")
        : QString(count + u" copies could not be kept: too much was waiting.");
    const QString chinese = QString(u"等著的東西太多，有 " + count + u" 筆複製的內容沒能留下。");
    return text + u' ' + L10n::text({ .en = english, .zh = chinese });
}

QWidget *PanelRootView::slot(const PartMaker &make, QWidget *parent, QSize size)
{
    if (make) {
        if (QWidget *made = make(parent, m_session))
            return made;
    }
    auto *empty = new QWidget(parent);
    if (size.width() > 0)
        empty->setFixedWidth(size.width());
    if (size.height() > 0)
        empty->setFixedHeight(size.height());
    return empty;
}

// Replaces the whole content and points the members at the new widgets. The old content lives on,
// hidden, until control returns to the event loop, so for that time old and new widgets exist side
// by side and only the members tell which are current.
void PanelRootView::build()
{
    // Read before the old content is hidden, since hiding a focused field takes its focus away and
    // the answer would then be no.
    const bool hadFocus = isSearchFocused();
    if (m_content) {
        layout()->removeWidget(m_content);
        // Children may be in the middle of handling an event: they go once it returns.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *column = tightRootBox(new QVBoxLayout(m_content));

    m_mascot = new MascotPeek(m_content);
    column->addWidget(m_mascot);
    m_banner = buildBanner(m_content);
    column->addWidget(m_banner);
    column->addWidget(buildBody(m_content), 1);

    static_cast<QVBoxLayout *>(layout())->addWidget(m_content);
    ++m_buildCount;
    // The new widgets start without any state; this picks the page, shows or hides the parts and
    // makes the emoji pane for the new slot. It has to come after the widgets are assigned and
    // before the focus goes back to the field.
    applyState();
    // A newly made child lies above its older siblings, so the new content would cover a toast
    // that is showing.
    m_toastLayer->raise();
    if (hadFocus)
        m_bar->searchControl().field()->setFocus(Qt::OtherFocusReason);
    // Sent last, so that a receiver asking for the search field, the shape parts or the painted
    // region gets those of the new content.
    Q_EMIT contentRebuilt();
}

// The area of the view that has something painted in it: the rounded frame, the banner and the
// mascot's picture. The parts are placed relative to m_content, hence the shift by its position at
// the end. isHidden() is asked instead of isVisible(), so a part counts even while the panel
// itself is not yet on screen.
QRegion PanelRootView::paintedRegion() const
{
    if (!m_content)
        return {};
    QRegion painted;
    if (m_frame && !m_frame->isHidden()) {
        QPainterPath surface;
        surface.addRoundedRect(QRectF(m_frame->geometry()), PanelBackground::cornerRadius,
                               PanelBackground::cornerRadius);
        painted += WindowShapeMask::region(surface);
    }
    if (m_banner && !m_banner->isHidden())
        painted += m_banner->geometry();
    if (m_mascot && !m_mascot->isHidden())
        painted += static_cast<const MascotPeek *>(m_mascot)->pictureRegion();
    return painted.translated(m_content->pos());
}

// The widgets whose place, size or visibility paintedRegion() depends on. They belong to the
// current build: after contentRebuilt the earlier pointers lead to widgets about to be deleted, so
// the list has to be fetched again.
QList<QWidget *> PanelRootView::shapeParts() const
{
    QList<QWidget *> parts { m_content, m_mascot, m_banner, m_frame };
    if (m_mascot)
        parts.append(static_cast<const MascotPeek *>(m_mascot)->picture());
    parts.removeAll(nullptr);
    return parts;
}

QWidget *PanelRootView::buildBanner(QWidget *parent)
{
    auto *band = new FilledBand(parent);
    band->fill = [band] { return bannerFill(isDark(*band)); };
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(6);
    auto *icon = new QLabel(band);
    auto *text = new QLabel(
        bannerText(m_store.history().captureWait(), m_store.history().droppedCaptureCount()), band);
    // Kept so that applyState() can change the message in place when the cause of the wait or the
    // number of dropped copies changes.
    m_bannerText = text;
    text->setFont(Fonts::system(12, QFont::Medium));
    text->setWordWrap(true);
    // The ink is baked into the icon's pixmap, so a new palette alone would not recolour it; it is
    // drawn again, along with setting the label's text colour.
    DynamicColors::whenPaletteChanges(*band, [band, icon, text] {
        const QColor ink = bannerInk(isDark(*band));
        icon->setPixmap(
            Symbols::pixmap(u"exclamationmark.triangle.fill", 11, ink, band->devicePixelRatioF()));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, ink);
        text->setPalette(palette);
    });
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 1);
    return band;
}

QWidget *PanelRootView::buildBody(QWidget *parent)
{
    auto *frame = new PanelBackground(parent);
    m_frame = frame;
    auto *stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 12, 0, 4);
    stack->setSpacing(10);

    m_bar = new UnifiedBar(m_session,
                           { .settings = &m_settings,
                             .motion = m_motion,
                             .dropGeometry = m_parts.bar.dropGeometry,
                             .menuClosed = m_parts.bar.menuClosed },
                           frame);
    m_bar->setCommands(m_barCommands);
    // Lets eventFilter() see the field lose its focus. The filter goes with the field, so each new
    // bar needs it installed again.
    m_bar->searchControl().field()->installEventFilter(this);
    // Every drag over the panel belongs to the panel's drop host.
    m_bar->searchControl().field()->setAcceptDrops(false);
    stack->addWidget(m_bar);

    m_bodies = new QStackedWidget(frame);
    // The pages must be added in the numeric order of Body, because applyState() turns the value
    // of bodyFor() straight into the page index. A page added between them would show the wrong
    // body.
    m_bodies->addWidget(buildArrangeBody(m_bodies));
    m_bodies->addWidget(buildClassicBody(m_bodies));
    m_bodies->addWidget(buildWindowBody(m_bodies));
    stack->addWidget(m_bodies, 1);
    return frame;
}

// The strip and the empty state share the rest of the row with equal stretch; applyState() shows
// one and hides the other, so whichever is visible gets the full width beside the emoji slot.
QWidget *PanelRootView::buildClassicBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    auto *row = tightRootBox(new QHBoxLayout(body));
    // The pane's slot: it widens and narrows as the pane moves in from the leading edge and back
    // out, and fades it on the way; the pane inside is placed by placeEmojiSlot().
    m_emoji = new QWidget(body);
    m_emojiFade = new QGraphicsOpacityEffect(m_emoji);
    m_emojiFade->setEnabled(false);
    m_emoji->setGraphicsEffect(m_emojiFade);
    row->addWidget(m_emoji, 0, Qt::AlignVCenter);
    m_strip = slot(m_parts.cardStrip, body);
    row->addWidget(m_strip, 1);
    m_classicEmpty = new EmptyStateView(
        m_store, [this] { return motionOn(); }, body);
    row->addWidget(m_classicEmpty, 1, Qt::AlignVCenter);
    return body;
}

QWidget *PanelRootView::buildWindowBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    auto *row = tightRootBox(new QHBoxLayout(body));
    QWidget *rail = slot(m_parts.tabRail, body);
    rail->setFixedSize(tabRailWidth, tabRailHeight);
    m_rail = rail;
    auto *railBox = new QVBoxLayout;
    railBox->setContentsMargins(12, 8, 0, 8);
    railBox->addWidget(rail);
    row->addLayout(railBox);
    row->setAlignment(railBox, Qt::AlignTop);
    m_grid = slot(m_parts.cardGrid, body);
    row->addWidget(m_grid, 1);
    m_windowEmpty = new EmptyStateView(
        m_store, [this] { return motionOn(); }, body);
    m_windowEmpty->setTabsPlace(EmptyStateView::TabsPlace::beside);
    m_windowEmpty->setFixedHeight(windowBodyEmptyHeight);
    row->addWidget(m_windowEmpty, 1, Qt::AlignTop);
    return body;
}

QWidget *PanelRootView::buildArrangeBody(QWidget *parent)
{
    // A grid from an earlier build is a child of the old content and goes with it. Clearing the
    // pointer makes applyArrangeState() create a new one in this body if the mode is on.
    m_arrange = nullptr;
    m_arrangeBody = new QWidget(parent);
    auto *cell = tightRootBox(new QGridLayout(m_arrangeBody));
    // The grid takes the whole area; the empty state stands centred over it.
    m_arrangeEmpty = new EmptyStateView(
        m_store, [this] { return motionOn(); }, m_arrangeBody);
    cell->addWidget(m_arrangeEmpty, 0, 0, Qt::AlignCenter);
    return m_arrangeBody;
}

// The grid exists only while arranging: it is made when the mode is first seen on and dropped when
// it is seen off. Further calls with the same mode just update the empty state, so this can run on
// each applyState().
void PanelRootView::applyArrangeState(bool arrange, bool empty)
{
    if (arrange && !m_arrange && m_parts.arrangeGrid) {
        m_arrange = m_parts.arrangeGrid(m_arrangeBody, m_session);
        if (m_arrange) {
            static_cast<QGridLayout *>(m_arrangeBody->layout())->addWidget(m_arrange, 0, 0);
            m_arrange->show();
        }
    } else if (!arrange && m_arrange) {
        // The mode may end inside an event the grid handles: it goes once that returns.
        m_arrange->hide();
        m_arrange->deleteLater();
        m_arrange = nullptr;
    }
    m_arrangeEmpty->setVisible(arrange && empty);
    // Grid and empty state share one cell, and a grid made just now would lie on top.
    m_arrangeEmpty->raise();
}

// Brings the widgets in line with the models and settings, whatever changed. It reads everything
// afresh and may be called repeatedly, as it is from signals, resizes and rebuilds; the one thing
// that depends on the previous call is the emoji motion, which starts when the setting differs
// from m_emojiTarget.
void PanelRootView::applyState()
{
    if (!m_content)
        return;
    const bool arrange = m_store.ui().arrangeMode();
    const bool classic = m_settings.panelLayoutMode() == PanelLayoutMode::classic;
    const bool compact = m_settings.compactCards();
    m_mascot->setVisible(showsMascot(arrange, classic, m_settings.showPanelMascot()));
    m_banner->setVisible(m_store.history().databaseUnavailable());
    const QString bannerNow
        = bannerText(m_store.history().captureWait(), m_store.history().droppedCaptureCount());
    if (m_bannerText->text() != bannerNow)
        m_bannerText->setText(bannerNow);
    m_bodies->setCurrentIndex(int(bodyFor(arrange, classic)));

    const bool empty = m_store.search().filtered().isEmpty();
    m_strip->setVisible(!empty);
    m_classicEmpty->setVisible(empty);
    m_classicEmpty->setFixedHeight(compact ? 266 : 296);
    m_grid->setVisible(!empty);
    m_windowEmpty->setVisible(empty);
    applyArrangeState(arrange, empty);

    // applyEmojiState() uses the same two sizes for the pane itself. They have to change together,
    // or the pane no longer fits its slot.
    const int pane = compact ? 250 : 280;
    const qreal gap = CardMetrics::layout(width(), compact).gap;
    const bool emoji = m_settings.emojiShown();
    // The pane's slot keeps the gap on both sides.
    m_emojiSide = pane;
    m_emojiGap = int(gap);
    // Compared with the target and not with the progress, so a resize or a search during the
    // motion does not start it again. A switch back halfway starts from the current progress and
    // turns round. Where the slot cannot be seen moving, or motion is off, the end state is set at
    // once.
    if (emoji != m_emojiTarget) {
        m_emojiTarget = emoji;
        m_emojiMotion.stop();
        if (motionOn() && isVisible() && body() == Body::classic) {
            m_emojiFade->setEnabled(true);
            m_emojiMotion.setStartValue(m_emojiProgress);
            m_emojiMotion.setEndValue(emoji ? 1.0 : 0.0);
            m_emojiMotion.start();
        } else {
            m_emojiProgress = emoji ? 1 : 0;
            m_emojiFade->setEnabled(false);
        }
    }
    placeEmojiSlot();
    // With the emoji pane on, the last value is 0, since the slot already holds the gap between
    // pane and strip; passing the gap again would double it.
    if (m_parts.stripGaps)
        m_parts.stripGaps(m_strip, gap, emoji ? 0 : gap);
    m_bar->setClassicInset(gap);
    // Comes after the target and the motion are settled, because it decides from them whether a
    // pane that was switched off may stay until it has moved out.
    applyEmojiState();
}

// Sets the slot's width and the pane's offset from one progress value, so the strip is pushed
// aside exactly as the pane comes in. With a side of 250 and a gap of 12 the full width is 274; at
// 0.5 the slot is 137 wide and the pane stands at 12 - 137 = -125, its right edge at 125, still 12
// short of the slot's end.
void PanelRootView::placeEmojiSlot()
{
    if (!m_emoji)
        return;
    const int full = m_emojiSide + 2 * m_emojiGap;
    // Width and opacity need a value from 0 to 1, even if the easing curve passes either end.
    const qreal progress = std::clamp(m_emojiProgress, 0.0, 1.0);
    m_emoji->setVisible(m_emojiTarget || progress > 0);
    m_emoji->setFixedSize(int(std::lround(progress * full)), m_emojiSide);
    // At 0 the pane lies wholly beyond the leading edge, at 1 in its place after the gap.
    if (m_emojiPane && m_emojiPane->parentWidget() == m_emoji)
        m_emojiPane->move(m_emojiGap - int(std::lround((1 - progress) * full)), 0);
    m_emojiFade->setOpacity(progress);
}

bool PanelRootView::motionOn() const
{
    return m_motion ? AnimationGate::isMotionOn(m_settings, *m_motion)
                    : m_settings.interfaceAnimations();
}

// The picker of the current layout, or null when that layout has none open. In the classic layout
// this includes a pane that is still moving out.
EmojiPane *PanelRootView::emojiPane() const
{
    if (m_settings.panelLayoutMode() == PanelLayoutMode::classic)
        return m_emojiPane;
    return m_emojiPopover ? m_emojiPopover->pane() : nullptr;
}

// The recents store is kept as a bare pointer and handed to each picker made later, so it must
// outlive them. If the popover was open, the closing applyEmojiState() finds it closed with its
// flag still set and opens it again with a new pane.
void PanelRootView::setEmojiHost(std::function<void(const QString &)> paste, QSettings *recents)
{
    m_pasteEmoji = std::move(paste);
    m_emojiRecents = recents;
    // A picker made before knows neither: it is made again.
    if (m_emojiPane) {
        m_emojiPane->deleteLater();
        m_emojiPane = nullptr;
    }
    if (m_emojiPopover)
        m_emojiPopover->close();
    applyEmojiState();
}

void PanelRootView::setCompositing(std::function<bool()> isCompositing)
{
    m_compositing = std::move(isCompositing);
    update();
}

// The callbacks hold a guarded pointer, since a pane waiting for its deletion may still call them.
// The paste goes through m_pasteEmoji at the time of the click, and does nothing while no host is
// set.
EmojiPane *PanelRootView::makeEmojiPane(QSize size, QWidget *parent)
{
    const QStringList recents
        = m_emojiRecents ? EmojiPane::readRecents(*m_emojiRecents) : QStringList();
    return new EmojiPane(
        m_session,
        { .onPasteEmoji =
              [self = QPointer(this)](const QString &emoji) {
                  if (self && self->m_pasteEmoji)
                      self->m_pasteEmoji(emoji);
              },
          .recentsStore = m_emojiRecents,
          .motionOn = [self = QPointer(this)] { return self && self->motionOn(); } },
        size, recents, parent);
}

// Makes, keeps or drops the two pickers according to layout, settings and visibility. Nothing is
// done when they already match, so it can be called after any change that might concern them.
void PanelRootView::applyEmojiState()
{
    if (!m_content)
        return;
    const bool arrange = m_store.ui().arrangeMode();
    const bool classic = m_settings.panelLayoutMode() == PanelLayoutMode::classic;
    // Beside the classic strip: made when switched on (reading the recents then), dropped when
    // switched off. The close button may be what switches it off, so it goes later.
    const bool paneShown = classic && m_settings.emojiShown();
    // A pane that is moving out stays until it is gone.
    const bool leaving = classic && !m_emojiTarget
        && m_emojiMotion.state() == QAbstractAnimation::Running;
    if (paneShown && !m_emojiPane) {
        const int side = m_settings.compactCards() ? 250 : 280;
        // The slot has no layout, so the pane has to be shown and placed by hand.
        m_emojiPane = makeEmojiPane(QSize(side, side), m_emoji);
        m_emojiPane->show();
        placeEmojiSlot();
    } else if (m_emojiPane
               && ((!paneShown && !leaving) || m_emojiPane->parentWidget() != m_emoji
                   || m_emojiPane->width() != (m_settings.compactCards() ? 250 : 280))) {
        // Besides a pane switched off, this takes one of the wrong size after the compact setting
        // changed, and one left in the slot of an earlier build. The pointer is cleared first, so
        // the repeated call goes into the branch that makes a pane and ends there.
        m_emojiPane->hide();
        m_emojiPane->deleteLater();
        m_emojiPane = nullptr;
        if (paneShown)
            applyEmojiState();
    }

    // The window layout's popover, open while the panel shows and the flag is on.
    const bool popover = !classic && !arrange && isVisible() && m_store.ui().emojiPopoverShown();
    if (popover && !(m_emojiPopover && m_emojiPopover->isVisible())) {
        if (!m_emojiPopover)
            m_emojiPopover = new EmojiPopover(this);
        // Below the toggle, centred on it.
        const QWidget *toggle = m_bar->emojiToggle();
        // The x is the toggle's centre plus half the pane's width, which is the right end of a
        // pane centred on the toggle. For a toggle 30 wide and a pane 300 wide that is 165 from
        // the toggle's left edge.
        const QPoint anchor = toggle->mapToGlobal(
            QPoint(toggle->width() / 2 + EmojiPopover::paneSize.width() / 2, toggle->height() + 6));
        m_emojiPopover->open(makeEmojiPane(EmojiPopover::paneSize, m_emojiPopover), anchor,
                             m_compositing && m_compositing());
    } else if (!popover && m_emojiPopover && m_emojiPopover->isVisible()) {
        m_emojiPopover->close();
    }
    watchPressesOutsidePopover(m_emojiPopover && m_emojiPopover->isVisible());
}

void PanelRootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyEmojiState();
}

void PanelRootView::hideEvent(QHideEvent *event)
{
    // The popover is a window of its own and would stay on screen without this. Its flag is not
    // touched here, so if it is still set at the next show, the popover opens again.
    QWidget::hideEvent(event);
    applyEmojiState();
}

// Deleting goes before restoring when both are under way: 3 deleting and 5 restoring gives
// "Deleting 3 items…", and the restoring shows once no deletion is left. No value means there is
// nothing to note.
std::optional<QString> PanelRootView::bulkWorkNote(const HistoryModel::BulkWork &work)
{
    if (work.isIdle())
        return std::nullopt;
    const bool deleting = work.deleting > 0;
    const qsizetype count = deleting ? work.deleting : work.restoring;
    const QString n = QString::number(count);
    const QString items = count == 1 ? QStringLiteral(" item…") : QStringLiteral(" items…");
    const QString english = (deleting ? u"Deleting " : u"Restoring ") + n + items;
    const QString chinese = (deleting ? u"正在刪除 " : u"正在還原 ") + n + u" 個項目…";
    return L10n::text({ .en = english, .zh = chinese });
}

// Decides between four cases: nothing to show, a new text in a toast already there, a toast set in
// place without motion, and one that moves in. A toast on its way out has a target of 0 and does
// not count as shown, so a message arriving then makes it turn round through moveToast(1).
void PanelRootView::updateToast()
{
    const HistoryModel::BulkWork work = m_store.history().bulkWork();
    if (work != m_noted) {
        m_noted = work;
        qCInfo(lcUi, "panel notes bulk work: deleting %lld, restoring %lld",
               qlonglong(work.deleting), qlonglong(work.restoring));
    }
    // A toast shows over the note, which comes back once the toast has gone.
    const std::optional<QString> message
        = m_store.ui().toastMessage() ? m_store.ui().toastMessage() : bulkWorkNote(work);
    // Shown while the panel is hidden too: a note that changes then (the bulk writer's count)
    // changes in place rather than coming in again at every change.
    const bool shown = m_toastLayer->isVisibleTo(this) && m_toastTarget > 0;
    if (!message) {
        if (shown && motionOn()) {
            moveToast(0);
        } else {
            // The progress, target and fade are reset along with hiding the layer; a progress left
            // at 1 would make the next toast start in its final place instead of coming in.
            m_toastMotion.stop();
            m_toastProgress = 0;
            m_toastTarget = 0;
            m_toastFade->setEnabled(false);
            m_toastLayer->hide();
        }
        return;
    }
    // A new message while one is shown replaces the text in place.
    m_toastText->setText(*message);
    m_toast->adjustSize();
    m_toast->show();
    m_toastLayer->show();
    m_toastLayer->raise();
    // The text may have another width now, so the toast is centred again, while a motion still
    // bringing it in goes on undisturbed.
    if (shown) {
        placeToast();
        return;
    }
    if (!motionOn()) {
        m_toastMotion.stop();
        m_toastProgress = 1;
        m_toastTarget = 1;
        m_toastFade->setEnabled(false);
        placeToast();
        return;
    }
    moveToast(1);
}

void PanelRootView::moveToast(qreal target)
{
    // From wherever it is now: a toast that comes back while it leaves turns round.
    m_toastMotion.stop();
    m_toastTarget = target;
    m_toastFade->setEnabled(true);
    m_toastMotion.setStartValue(m_toastProgress);
    m_toastMotion.setEndValue(target);
    placeToast();
    m_toastMotion.start();
}

// Works out the toast's place from the view's size, its own size and the progress. In a view 400
// high, with a margin of 20 and a toast 30 high, it rests at 350; at 0.5 it stands at 375 and at 0
// at 400, just past the edge. The position uses the raw progress, while the opacity is held
// between 0 and 1.
void PanelRootView::placeToast()
{
    m_toastLayer->setGeometry(rect());
    const QSize size = m_toast->sizeHint();
    m_toast->resize(size);
    const int rest = height() - toastBottomMargin - size.height();
    // Off screen below the bottom edge at 0, in its place at 1.
    const qreal below = (1 - m_toastProgress) * (toastBottomMargin + size.height());
    m_toast->move((width() - size.width()) / 2, rest + int(std::lround(below)));
    m_toastFade->setOpacity(std::clamp(m_toastProgress, 0.0, 1.0));
}

void PanelRootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeToast();
    // The gap between cards is worked out from the view's width, so a resize changes the slot, the
    // strip's gaps and the bar's inset.
    applyState();
}

// Serves two installations: on the search field for as long as that lives, and on the whole
// application while the popover is open. It passes on the base class's answer, so a press that
// closes the popover still reaches the widget under it.
bool PanelRootView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_bar && watched == m_bar->searchControl().field() && event->type() == QEvent::FocusOut)
        onSearchFocusLost();
    // An application filter also sees the press on its way to the native window object; the widget
    // test skips that one and makes the cast below valid.
    if (m_watchingPresses && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // A press anywhere outside the popover closes it, as a popover closes; the toggle's own
        // press is left to its click, which switches the popover off by itself.
        auto *widget = static_cast<QWidget *>(watched);
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const bool inPopover = widget->window() == m_emojiPopover;
        const QWidget *toggle = m_bar ? m_bar->emojiToggle() : nullptr;
        const bool onToggle = toggle && toggle->isVisible()
            && QRect(toggle->mapToGlobal(QPoint(0, 0)), toggle->size()).contains(at);
        // If a press on the toggle cleared the flag too, the click that follows would find it off
        // and open the popover again.
        if (!inPopover && !onToggle)
            m_store.ui().setEmojiPopoverShown(false);
    }
    return QWidget::eventFilter(watched, event);
}

// An application filter is called for each event in the program's main thread, so it is in place
// only while there is a popover to close.
void PanelRootView::watchPressesOutsidePopover(bool watch)
{
    if (watch == m_watchingPresses)
        return;
    m_watchingPresses = watch;
    if (watch)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void PanelRootView::onFocusRequested()
{
    // One turn later, so that a request made while the panel is being shown finds the field
    // laid out and visible.
    QTimer::singleShot(0, this, [this] {
        // The bar is looked up when the timer fires, not when the request is made, because a
        // rebuild in between puts another field in its place.
        if (m_bar)
            m_bar->searchControl().field()->setFocus(Qt::OtherFocusReason);
    });
}

// The bar folds up only when nothing has been typed, so a query in use stays readable while the
// focus is on the cards.
void PanelRootView::onSearchFocusLost()
{
    PanelUIState &ui = m_store.ui();
    if (m_store.search().searchInput().isEmpty() && ui.searchBarExpanded())
        ui.setSearchBarExpanded(false);
}

void PanelRootView::onQueryChanged()
{
    // The count, never the words searched for, lets the log follow a search.
    // A pending list shows the cards shown before; its answer comes with pendingSearchAnswered.
    if (SearchModel &search = m_store.search(); !search.searchText().isEmpty()) {
        const qsizetype shown = search.filtered().size();
        if (!search.isSearchPending())
            qCInfo(lcUi, "search shows %d card(s)", int(shown));
    }
    // The card selected before may not be among the new results, so the selection starts over at
    // the first one.
    m_store.selection().selectFirst();
    m_session.preheatVisuals();
}

} // namespace mopsel
