// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Decorations/EmptyStateView.h"

#include <cmath>

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Core/Localization/L10n.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Decorations/BrandImage.h"
#include "UI/Panel/Decorations/WaveInText.h"
#include "UI/Shared/AppearancePalette.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// The illustration, or the symbol standing in for it, scaled about its bottom centre.
class Picture final : public QWidget
{
public:
    using QWidget::QWidget;

    // Borrowed from the BrandImage cache, which owns it; null makes the widget draw the symbol
    // instead.
    const QImage *image = nullptr;
    QPixmap symbol;
    // Driven by the breathing animation. It affects painting alone, so the layout does not move
    // while the picture swells.
    qreal scale = 1;

    // The height is fixed and the width follows the image's proportions, rounded up: an image of
    // 300 by 200 is one and a half times as wide as the illustration height. The null test also
    // keeps the division from meeting a height of zero.
    QSize sizeHint() const override
    {
        if (image && !image->isNull()) {
            const qreal h = EmptyStateView::illustrationHeight;
            return QSize(int(std::ceil(h * image->width() / image->height())), int(h));
        }
        return QSize(EmptyStateView::symbolSize, EmptyStateView::symbolSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(rect());
        // The origin moves to the bottom centre, the scale applies there, and the origin moves
        // back. Without the two shifts the picture would grow from the top left corner instead of
        // standing on its base.
        painter.translate(box.center().x(), box.bottom());
        painter.scale(scale, scale);
        painter.translate(-box.center().x(), -box.bottom());
        if (image && !image->isNull())
            painter.drawImage(box, *image);
        else if (!symbol.isNull())
            painter.drawPixmap(box.topLeft(), symbol);
    }
};

// The colour is resolved for the widget's appearance at the time of the call, so it has to be
// fetched again after a palette change.
QColor secondary(const QWidget &widget)
{
    return DynamicColors::resolved(DynamicColors::secondaryText(), widget);
}

} // namespace

// A search outranks the view mode: a search without results inside an empty category reports the
// search, not the category.
EmptyStateView::Situation EmptyStateView::situation(const QString &searchText, const ViewMode &mode)
{
    if (!searchText.isEmpty())
        return Situation::search;
    switch (mode.kind()) {
    case ViewMode::Kind::category:
        return Situation::category;
    case ViewMode::Kind::pinboard:
        return Situation::pinboard;
    case ViewMode::Kind::history:
        // History leaves the switch and shares the return below, which also covers a value outside
        // the listed kinds.
        break;
    }
    return Situation::history;
}

QStringView EmptyStateView::illustrationName(Situation situation)
{
    switch (situation) {
    case Situation::search:
        return u"Empty-search";
    case Situation::category:
        return u"Empty-organize";
    case Situation::pinboard:
        return u"Empty-pin";
    case Situation::history:
        break;
    }
    return u"Empty-sleep";
}

// Depends on the view mode alone, so a search inside a category without artwork shows the folder
// and not a search symbol.
QStringView EmptyStateView::symbolName(const ViewMode &mode)
{
    switch (mode.kind()) {
    case ViewMode::Kind::category:
        return u"folder";
    case ViewMode::Kind::pinboard:
        return u"pin.fill";
    case ViewMode::Kind::history:
        break;
    }
    return u"doc.on.clipboard.fill";
}

// `query` matters for the search message and `tabs` for the category message; the other situations
// ignore both.
QString EmptyStateView::message(Situation situation, const QString &query, TabsPlace tabs)
{
    switch (situation) {
    case Situation::search: {
        // The template alone is translated; "%1" survives the Simplified conversion unchanged,
        // and arg() inserts the query without reading it.
        const QString pattern
            = L10n::text({ .en = u"No results for \"%1\"", .zh = u"沒有符合「%1」的結果" });
        return pattern.arg(query);
    }
    case Situation::category:
        if (tabs == TabsPlace::beside)
            return L10n::text({ .en = u"This category is empty\nDrag cards onto the tab to file "
                                      u"them",
                                .zh = u"這個分類還是空的\n把卡片拖到分類 tab 收進來" });
        return L10n::text({ .en = u"This category is empty\nDrag cards onto the tab above to "
                                  u"file them",
                            .zh = u"這個分類還是空的\n把卡片拖到上面的分類 tab 收進來" });
    case Situation::pinboard:
        return L10n::text({ .en
                            = u"Nothing pinned yet\nRight-click a card → Pin, or drag it to the "
                              u"Pinboard tab",
                            .zh = u"還沒有釘選項目\n對卡片按右鍵 → 釘選，或拖到 Pinboard tab" });
    case Situation::history:
        break;
    }
    // Written with the product name's one constant; the Simplified form is derived from the
    // composed Traditional text as from any other.
    static const QString zh = QStringLiteral("都收好了，%1狗在等你\n複製點什麼，第一張卡就會出現")
                                  .arg(L10n::chineseProductName);
    return L10n::text({ .en = u"All tidied up. The pup's waiting\nCopy something and the first "
                              u"card shows up",
                        .zh = zh });
}

EmptyStateView::EmptyStateView(ClipboardStore &store, MotionGate motionOn, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_motionOn(std::move(motionOn))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // This stretch and the equal one at the end keep the group centred vertically.
    column->addStretch(1);

    m_picture = new Picture(this);
    // Lets clicks and drags on the picture reach the widget beneath it.
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_picture, 0, Qt::AlignHCenter);

    // Takes the member, because the parameter motionOn has already been moved from.
    m_message = new WaveInText(m_motionOn, this);
    m_message->setFont(Fonts::system(13));
    column->addWidget(m_message, 0, Qt::AlignHCenter);

    m_clear = new QPushButton(L10n::text({ .en = u"Clear Search", .zh = u"清除搜尋" }), this);
    m_clear->setObjectName(QStringLiteral("emptyStateClearSearch"));
    m_clear->setFont(Fonts::system(11));
    // A click clears the search; the keys stay with the panel's map.
    m_clear->setFocusPolicy(Qt::NoFocus);
    connect(m_clear, &QPushButton::clicked, this, [this] { clearSearch(); });
    column->addWidget(m_clear, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The message lies on the panel's heads-up surface, dark in both appearances. Set once the
    // parts exist: the palette change refreshes them.
    AppearancePalette::keepDark(*this);

    SearchModel &search = m_store.search();
    // With `this` as the context object, the connections end when the view is destroyed.
    connect(&search, &SearchModel::searchTextChanged, this, [this] { refresh(); });
    connect(&search, &SearchModel::viewModeChanged, this, [this] { refresh(); });
    // A newly built view is not visible yet, so this call just marks it stale and showEvent() does
    // the real work.
    refresh();
}

EmptyStateView::~EmptyStateView() = default;

EmptyStateView::Situation EmptyStateView::situation() const
{
    return situation(m_store.search().searchText(), m_store.search().viewMode());
}

void EmptyStateView::setTabsPlace(TabsPlace place)
{
    if (m_tabsPlace == place)
        return;
    m_tabsPlace = place;
    refresh();
}

// Brings the picture, message, button and animation in line with the search model, in that order.
// Triggers are a change of search text, view mode, tab place or palette, and the first showing
// after any of them was put off.
void EmptyStateView::refresh()
{
    // Hidden, as behind every list that has cards, it would decode an illustration it does not
    // show: the first search of a launch paid for the no-results picture while finding cards.
    if (!isVisible()) {
        // Remembers the skipped work, so that showEvent() catches up with one refresh however many
        // changes arrived meanwhile.
        m_stale = true;
        return;
    }
    m_stale = false;
    const Situation now = situation();
    const ViewMode &mode = m_store.search().viewMode();
    auto *picture = static_cast<Picture *>(m_picture);
    const QString name = illustrationName(now).toString();
    picture->image = BrandImage::image(name);
    // Set before updateBreathing() runs at the end, which reads it to keep a symbol still.
    m_showsSymbol = picture->image == nullptr;
    m_pictureName = m_showsSymbol ? symbolName(mode).toString() : name;
    if (m_showsSymbol) {
        // The pixmap has its colour and pixel density baked in, so it is made anew on each refresh
        // that shows a symbol.
        picture->symbol
            = Symbols::pixmap(m_pictureName, symbolSize, secondary(*this), devicePixelRatioF());
        // Removing the effect also deletes it. The branch below then finds none and installs a new
        // shadow when an illustration returns; while illustrations follow one another, the
        // existing shadow is kept.
        picture->setGraphicsEffect(nullptr);
    } else if (!picture->graphicsEffect()) {
        auto *shadow = new QGraphicsDropShadowEffect(picture);
        shadow->setColor(QColor(0, 0, 0, 64));
        shadow->setBlurRadius(6);
        shadow->setOffset(0, 3);
        picture->setGraphicsEffect(shadow);
    }
    // sizeHint() reads the image, so the size has to be fixed after the new image is assigned.
    picture->setFixedSize(picture->sizeHint());
    picture->update();

    // A copy with one role changed keeps the message's other colours. It is set on the message and
    // not on this view, whose changeEvent() would otherwise call refresh() again.
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, secondary(*this));
    m_message->setPalette(palette);
    m_message->setText(message(now, m_store.search().searchText(), m_tabsPlace));
    m_clear->setVisible(now == Situation::search);
    updateBreathing();
}

bool EmptyStateView::isBreathing() const
{
    return m_breathing && m_breathing->state() == QAbstractAnimation::Running;
}

void EmptyStateView::updateBreathing()
{
    // All conditions must hold: the view is visible, an illustration and not a symbol is shown,
    // and the motion gate is set and agrees. The gate is tested before it is called.
    const bool breathe = isVisible() && !m_showsSymbol && m_motionOn && m_motionOn();
    if (!breathe) {
        if (m_breathing) {
            // Started with DeleteWhenStopped, the animation would be deleted later by the event
            // loop; deleting it here ends it at once.
            m_breathing->stop();
            delete m_breathing;
        }
        // Back to the resting size, so a picture stopped in the middle of a swell does not stay
        // enlarged.
        m_breath = 1;
        static_cast<Picture *>(m_picture)->scale = 1;
        m_picture->update();
        return;
    }
    // A running animation is left alone, so a refresh while the picture breathes does not throw it
    // back to the start.
    if (isBreathing())
        return;
    // Swells for one step and settles for the next, without end.
    auto *animation = new QVariantAnimation(this);
    // One loop covers both halves: the value runs evenly from 0 to 2, one unit for each step. The
    // swell is 0 at both ends, so the picture does not jump when the loop starts over.
    animation->setDuration(2 * breathStepMs);
    animation->setStartValue(0.0);
    animation->setEndValue(2.0);
    animation->setLoopCount(-1);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Each step eases in and out on its own.
        static const QEasingCurve step = [] {
            QEasingCurve curve(QEasingCurve::BezierSpline);
            // A symmetrical curve from 0 to 1, slow at both ends and fastest in the middle.
            curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
            return curve;
        }();
        const qreal phase = value.toReal();
        // The second half runs the curve backwards: phases 0.5 and 1.5 both look up 0.5, which
        // gives half the swell. Phase 1 gives the full swell, and with it a scale of exactly
        // breathScale.
        const qreal swell = step.valueForProgress(phase <= 1 ? phase : 2 - phase);
        m_breath = 1 + (breathScale - 1) * swell;
        static_cast<Picture *>(m_picture)->scale = m_breath;
        m_picture->update();
    });
    m_breathing = animation;
    // The loop has no end of its own, so the animation runs until updateBreathing() stops it or
    // this view, its parent, is destroyed.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void EmptyStateView::clearSearch()
{
    SearchModel &search = m_store.search();
    // Cancelled before the two texts are emptied, so that a delayed search cannot bring the old
    // text back afterwards.
    search.cancelSearchDebounce();
    search.setSearchInput(QString());
    // Input and search text are separate values in the model and both must be cleared. This view
    // follows through the searchTextChanged signal, so no refresh is called here.
    search.setSearchText(QString());
    PanelUIState &ui = m_store.ui();
    if (ui.searchBarExpanded())
        ui.setSearchBarExpanded(false);
}

void EmptyStateView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // refresh() ends in updateBreathing() itself. When nothing changed while the view was hidden,
    // restarting the animation that hideEvent() stopped is enough.
    if (m_stale)
        refresh();
    else
        updateBreathing();
}

void EmptyStateView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // After hide() the view already counts as invisible here, so this call stops the animation and
    // it does not tick behind a list of cards.
    updateBreathing();
}

void EmptyStateView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbol and the message take the secondary colour of the new appearance.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace mopsel
