// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/ItemCardDelegate.h"

#include <cmath>
#include <utility>
#include <variant>

#include <QAbstractItemView>
#include <QDateTime>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolTip>
#include <QVariantAnimation>

#include "Core/Model/Category.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/Motion.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"
#include "UI/Panel/CardLoading/CardServices.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Panel/Cards/CardSurface.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/FileCardBody.h"
#include "UI/Panel/Cards/FileIcons.h"
#include "UI/Panel/Cards/InlineRenameField.h"
#include "UI/Panel/Cards/ItemCardContent.h"
#include "UI/Panel/Cards/ItemCardIndex.h"
#include "UI/Panel/Cards/ItemCardView.h"
#include "UI/Panel/Cards/LinkCardBody.h"
#include "UI/Panel/Cards/RelativeTimeText.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/PanelSurface.h"
#include "UI/Shared/SpringEasing.h"

namespace mopsel {

namespace {

// The text a card shows: all of its preview, also of a plain text, whose preview the list does not
// hold.
QString shownText(const ClipboardItem &item, const CardViewState &state)
{
    // An optional is tested here, not emptiness: a text that was read and found empty is shown as
    // empty and does not fall back to the preview.
    return state.shownText.value_or(item.preview);
}

// Faces are remembered by the item's hash; one painted from what the list holds alone (its text not
// read yet) is remembered by that text instead, so that it is never taken for the whole card.
QString faceIdentity(const ClipboardItem &item, const CardViewState &state)
{
    return item.contentIsHead && !state.shownText ? QString() : item.hash.toString();
}

constexpr qreal contentInset = 10;
constexpr qreal contentRadius = 4;
constexpr qreal paperRadius = 8;

// A card not yet seen by its loaders draws from the empty state.
const CardViewState &emptyState()
{
    // One shared instance with static lifetime, so callers may hold the returned reference as long
    // as they like.
    static const CardViewState state;
    return state;
}

QPainterPath cardShape(const QRectF &card, CardStyle style)
{
    // The card's fill and its border both take their outline from here, so they cannot drift
    // apart. The index style differs in one corner, with radius 6 instead of 10.
    return CardBodyPainting::unevenRoundedRect(card, style == CardStyle::index ? 6 : 10, 10, 10,
                                               10);
}

std::optional<Category> categoryOf(const QModelIndex &index)
{
    const QVariant value = index.data(CardListModel::CategoryRole);
    // An invalid value means the row has no category. It is kept apart from a default-built
    // Category, which would otherwise pass for a real one.
    return value.isValid() ? std::optional(value.value<Category>()) : std::nullopt;
}

// The face the item's type and its loaders' findings call for, with what it is drawn from.
decltype(CardPaint::face) faceOf(const ClipboardItem &item, const CardViewState &state,
                                 CardStyle cardStyle, qreal side,
                                 const std::optional<Category> &category)
{
    using namespace ItemCardView;
    // The kind is chosen by faceKind alone; this switch just collects what that face needs. The
    // item, texts and images are handed over by value or as the loaders left them, so a face can
    // be made before its loaders have finished.
    switch (faceKind(item, state, cardStyle)) {
    case CardFaceKind::link:
        return LinkCardFace { item, state.ogImage, state.faviconImage,
                              contentHeight(side, cardStyle) };
    case CardFaceKind::centeredThumbnail:
        return CardFace { CenteredThumbnail { state.thumb, state.thumbLoadFailed } };
    case CardFaceKind::fileBody:
        return FileCardFace { item, state.fileBody };
    case CardFaceKind::fullBleedImage:
        // Only the classic photo prints its footer; the index foot carries it.
        return CardFace { FullBleedImage {
            state.thumb, state.thumbLoadFailed,
            cardStyle == CardStyle::classic ? state.footerText : QString(), cardStyle } };
    case CardFaceKind::swatch:
        // The colour is dereferenced without a check, so faceKind may answer swatch only for a
        // state that holds one.
        return CardFace { ColorSwatchBody { shownText(item, state), *state.swatchColor } };
    case CardFaceKind::music:
        return CardFace { MusicCardBody { state.albumArt } };
    case CardFaceKind::code:
        // While no highlighting has arrived, the code goes in with an empty list of ranges.
        return CardFace { CodeBody {
            shownText(item, state), faceIdentity(item, state),
            state.highlighted.value_or(QList<CodeHighlighter::Range>()) } };
    case CardFaceKind::indexNote:
        return CardFace { IndexNoteBody { shownText(item, state), faceIdentity(item, state) } };
    case CardFaceKind::note:
        break;
    }
    // Plain notes leave the switch and end here, so every path returns a face. A missing category
    // is passed on as a null pointer.
    return CardFace { NoteBody { shownText(item, state), faceIdentity(item, state), side,
                                 noteSurface(item.id.value, category ? &*category : nullptr) } };
}

} // namespace

// The view is the parent and, like the model, is also kept by reference, so both must live as long
// as the delegate is used. The scheduler and the settings may be null: no painted rows are
// reported then, and style, hover and motion fall back to fixed answers.
ItemCardDelegate::ItemCardDelegate(QAbstractItemView &view, CardListModel &model,
                                   CardLoaderScheduler *scheduler, const AppSettings *settings,
                                   qreal side)
    : QStyledItemDelegate(&view)
    , m_view(view)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_settings(settings)
    , m_side(side)
{
    view.installEventFilter(this);
    connect(&model.store().edit(), &EditFlow::renamingItemIDChanged, this,
            &ItemCardDelegate::followRenaming);
    // An item can be marked for renaming before its row is in the model. followRenaming finds no
    // row then, so it has to run again when rows arrive or the model is reset.
    connect(&model, &QAbstractItemModel::rowsInserted, this, &ItemCardDelegate::followRenaming);
    connect(&model, &QAbstractItemModel::modelReset, this, &ItemCardDelegate::followRenaming);
    // Lift, hover and kept layers are stored by item id, not by row, so nothing else would clear
    // them when an item goes. Without this the entries would outlive their items.
    connect(&model, &CardListModel::itemsLeft, this, [this](const QList<ItemId> &ids) {
        for (const ItemId id : ids) {
            if (QVariantAnimation *running = m_liftAnimations.take(id))
                running->deleteLater();
            m_lift.remove(id);
            if (m_hoveredId == id)
                m_hoveredId.reset();
            m_layers.forget(id);
        }
    });
    // The caption shows or hides the category's name by view mode, which is no row data, so the
    // model would not ask for this repaint.
    connect(&model.store().search(), &SearchModel::viewModeChanged, view.viewport(),
            qOverload<>(&QWidget::update));
    if (settings) {
        // Turning the effects on needs no work: the next hover report starts afresh. Turning them
        // off has to clear what is already lifted or marked.
        connect(settings, &AppSettings::hoverEffectsChanged, this, [this] {
            if (!hoverEffects())
                dropHover();
        });
        connect(settings, &AppSettings::cardStyleChanged, view.viewport(),
                qOverload<>(&QWidget::update));
    }
}

ItemCardDelegate::~ItemCardDelegate() = default;

void ItemCardDelegate::setSide(qreal side)
{
    // An unchanged side returns early, which spares the view a new layout of all its cards.
    if (qFuzzyCompare(m_side, side))
        return;
    m_side = side;
    // The index is left empty because the side holds for all rows, not for one.
    Q_EMIT sizeHintChanged({});
}

CardStyle ItemCardDelegate::style() const
{
    return m_settings ? m_settings->cardStyle() : CardStyle::classic;
}

bool ItemCardDelegate::hoverEffects() const
{
    return !m_settings || m_settings->hoverEffects();
}

bool ItemCardDelegate::motionOn() const
{
    // Without settings there is no motion, although hover effects are then on, so cards jump to
    // their lifted place. With settings but no motion source, the interface animation setting
    // decides alone.
    if (!m_settings)
        return false;
    return m_motion ? AnimationGate::isMotionOn(*m_settings, *m_motion)
                    : m_settings->interfaceAnimations();
}

// Collects the caption's values from the row, the item and the loaders' state. Layout, painting
// and the cache key all use this result, so the rectangles reported for a row agree with what is
// drawn.
ItemCardCaption::Content ItemCardDelegate::captionContent(const QModelIndex &index,
                                                          const ClipboardItem &item,
                                                          const CardViewState &state) const
{
    const CardStyle cardStyle = style();
    const std::optional<Category> category = categoryOf(index);
    ItemCardCaption::Content content;
    if (category && cardStyle == CardStyle::classic)
        content.dotColor = ItemCardView::categoryDotColor(*category);
    content.renaming = index.data(CardListModel::RenamingRole).toBool();
    content.title = cardStyle == CardStyle::index ? ItemCardIndex::indexTabTitle(item, state)
                                                  : ItemCardView::headerTitle(item, state);
    if (item.type == ItemType::url)
        content.favicon = state.faviconImage;
    content.pinned = item.pinned;
    // In UTC: the age is a difference, and local time asks the C library for the time zone (a
    // look at its file) at every conversion, several times per card and frame.
    content.age = RelativeTimeText::shortText(
        QDateTime::fromMSecsSinceEpoch(qint64(item.createdAt * 1000), Qt::UTC),
        QDateTime::currentDateTimeUtc());
    const ViewMode::Kind mode = m_model.store().search().viewMode().kind();
    if (category && mode != ViewMode::Kind::category)
        content.categoryLabel = category->name;
    // The photo face of the classic card prints this text itself, so the caption leaves it out
    // there and it does not appear twice.
    if (!ItemCardView::metaPrintedOnPhoto(item, state, cardStyle))
        content.footerText = state.footerText;
    content.footerElidesInTheMiddle = item.type == ItemType::file;
    // Struck through for a single file only. With several paths the missing mark does not say that
    // all of them are gone, so the footer stays plain.
    content.footerStruck = state.fileMissing && item.localFilePaths().size() == 1;
    if (m_services) {
        // An icon that draws nothing takes no room beside the badge.
        content.icon = ItemCardView::headerIcon(item, m_services->icons());
        if (content.icon && FileIcons::drawsNothing(*content.icon))
            content.icon.reset();
    }
    const QVariant number = index.data(CardListModel::QuickPasteIndexRole);
    // An invalid value means no number at all, which is different from the number 0.
    if (number.isValid())
        content.quickPasteIndex = number.toInt();
    content.cmdHeld = index.data(CardListModel::CmdHeldRole).toBool();
    return content;
}

ItemCardCaption::Content ItemCardDelegate::captionContent(const QModelIndex &index) const
{
    const auto item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    // as_const picks the reading overload, so asking for a caption does not move the card's
    // generation and its kept layer stays usable.
    const CardViewState *state = std::as_const(m_model).states().find(item.id);
    return captionContent(index, item, state ? *state : emptyState());
}

// Brings the two styles' own layouts into one structure, so callers need not know which style is
// in force. Rectangles that a style does not have are left as they were default-built: the index
// card sets no dot or favicon, the classic card no tab.
ItemCardDelegate::CardLayout ItemCardDelegate::layoutOf(const QRectF &cell,
                                                        const ItemCardCaption::Content &content,
                                                        CardStyle cardStyle, qreal side)
{
    CardLayout out;
    // The card is a square centred in its cell. In a cell from 0 to 200 with side 180 it starts at
    // 100 - 90 = 10.
    out.card = QRectF(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
    const QRectF &card = out.card;
    if (cardStyle == CardStyle::index) {
        const ItemCardIndex::Layout index = ItemCardIndex::layout(card, content);
        out.content = index.paper;
        out.caption = index.foot;
        out.title = index.tabTitle;
        out.footer = index.footer;
        out.time = index.stamp;
        out.badgeFrame = index.badgeFrame;
        out.pin = index.pin;
        out.category = index.category;
        out.sourceIcon = index.icon;
        out.renameField = index.renameField;
        out.tab = index.tab;
        // While renaming, the title line is the field's rectangle, so that callers asking for the
        // title's place get what is really there.
        out.titleLine = content.renaming ? index.renameField : index.tabTitle;
        return out;
    }
    // The lower bound of 0 keeps the width from going negative on a card narrower than its two
    // insets, 20 in all.
    out.content = QRectF(card.left() + contentInset, card.top() + contentInset,
                         std::max<qreal>(0, card.width() - 2 * contentInset),
                         ItemCardView::contentHeight(side, CardStyle::classic));
    const ItemCardCaption::Layout caption = ItemCardCaption::layout(card, content);
    out.caption = caption.strip;
    out.title = caption.title;
    out.footer = caption.footer;
    out.time = caption.age;
    out.badgeFrame = caption.badgeFrame;
    out.dot = caption.dot;
    out.titleLine = caption.titleLine;
    out.favicon = caption.favicon;
    out.pin = caption.pin;
    out.category = caption.category;
    out.sourceIcon = caption.icon;
    // Left empty unless the row is being renamed. The index layout above copies its field in
    // either case.
    if (content.renaming)
        out.renameField = caption.titleLine;
    return out;
}

// Answers for a card in general, with no row at hand. The filler title and the number 1 stand for
// a card that has both a title and a badge.
ItemCardDelegate::CardLayout ItemCardDelegate::layout(const QRectF &cell) const
{
    ItemCardCaption::Content content;
    content.title = QStringLiteral(" ");
    content.quickPasteIndex = 1;
    CardLayout out = layoutOf(cell, content, style(), m_side);
    // The filler is a single space, so its own rectangle says little; the whole title line is
    // given instead.
    out.title = out.titleLine;
    return out;
}

// Goes through the same caption content as painting, so the rectangles match the card on screen,
// down to its pin, badge and rename field.
ItemCardDelegate::CardLayout ItemCardDelegate::layout(const QRectF &cell,
                                                      const QModelIndex &index) const
{
    const auto item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    const CardViewState *state = std::as_const(m_model).states().find(item.id);
    return layoutOf(cell, captionContent(index, item, state ? *state : emptyState()), style(),
                    m_side);
}

void ItemCardDelegate::paintFace(QPainter &p, const QRectF &area, const CardPaint &card,
                                 const CardFaceCache::Setting &setting) const
{
    // The faces painted in place are set on their ground inside a clip to the rounded area; the
    // face cache sets its faces once, when it paints them, so that drawing them needs no clip.
    const auto setInPlace = [&](const auto &paintBody) {
        // With no ground and no radius there is nothing to fill or round, so the body is painted
        // without the cost of a clip.
        if (!setting.ground && setting.cornerRadius <= 0) {
            paintBody();
            return;
        }
        QPainterPath rounded;
        rounded.addRoundedRect(area, setting.cornerRadius, setting.cornerRadius);
        p.save();
        // Intersected rather than replaced, so a clip the caller has already set still holds.
        p.setClipPath(rounded, Qt::IntersectClip);
        if (setting.ground)
            p.fillRect(area, *setting.ground);
        paintBody();
        p.restore();
    };
    // Faces of the CardFace kind go through the face cache, which takes care of ground and corners
    // itself. Link and file faces are painted directly on each call and need the helper above.
    if (const auto *face = std::get_if<CardFace>(&card.face)) {
        m_faces.draw(p, area, *face, card.appearance, setting);
    } else if (const auto *link = std::get_if<LinkCardFace>(&card.face)) {
        setInPlace([&] {
            LinkCardBody::paint(p, area, link->item, link->preview, link->favicon,
                                link->contentHeight, card.appearance);
        });
    } else if (const auto *file = std::get_if<FileCardFace>(&card.face)) {
        setInPlace([&] { FileCardBody::paint(p, area, file->item, file->body, card.appearance); });
    }
}

// Gathers all that paintCard reads into one value, which is also part of the key for kept layers.
// A new property that changes the picture must be added here or move the card's generation, or an
// outdated layer would be shown. paint() and keptCard() both build their keys with it, so they
// find the same layers.
CardPaint ItemCardDelegate::cardPaint(const QModelIndex &index, const ClipboardItem &item,
                                      const CardViewState &state, const QSize &cell,
                                      qreal devicePixelRatio, Appearance appearance) const
{
    const CardStyle cardStyle = style();
    const std::optional<Category> category = categoryOf(index);
    // The hover mark counts only while the effects are on. The age is part of the caption as
    // finished text, so a kept layer lasts as long as that text stays the same, not just until the
    // clock moves.
    return {
        .id = item.id,
        .style = cardStyle,
        .appearance = appearance,
        .cell = cell,
        .side = m_side,
        .devicePixelRatio = devicePixelRatio,
        .selected = index.data(CardListModel::SelectedRole).toBool(),
        .hovered = hoverEffects() && state.hovered,
        .photo = ItemCardView::photoPaper(item),
        .ground = category ? category->noteSurfaceColor() : ChromeGray::sunken(),
        .tabColor = ItemCardIndex::indexTabColor(item, state, category),
        .caption = captionContent(index, item, state),
        .face = faceOf(item, state, cardStyle, m_side, category),
    };
}

void ItemCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const auto item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    // Told before the cache is looked at, so a row drawn from a kept layer is reported as well.
    if (m_scheduler)
        m_scheduler->rowPainted(index.row());
    // Read without writing, so that painting does not move the card's generation.
    const CardStateCache &states = std::as_const(m_model).states();
    const CardViewState *found = states.find(item.id);
    CardPaint card = cardPaint(index, item, found ? *found : emptyState(), option.rect.size(),
                               painter->device() ? painter->device()->devicePixelRatioF() : 1.0,
                               DynamicColors::appearanceOf(option.palette));
    // The lift is not part of the key. It only shifts where the layer is drawn, so the frames of a
    // hover animation can share one layer.
    const qreal lift = m_lift.value(item.id);
    // Without a state there is no generation to key a layer by, so the card is painted straight
    // onto the view and nothing is kept.
    if (!found) {
        painter->save();
        painter->translate(0, lift);
        paintCard(*painter, option.rect.topLeft(), card);
        painter->restore();
        return;
    }

    // The card is moved into the key, so from here on it must be read as key.paint.
    const CardLayerCache::Key key { .generation = states.generation(item.id),
                                    .paint = std::move(card) };
    // The card with its shadow, which reaches beyond the cell.
    const int margin = int(std::ceil(shadowMargin()));
    // Places the layer so that its point (margin, margin) falls on the cell's corner. With a
    // margin of 20 and a cell at 100, the layer starts at 80 and the card drawn at 20 inside it
    // lands on 100.
    const QPointF origin(option.rect.left() - margin, option.rect.top() - margin + lift);
    if (const QPixmap *kept = m_layers.find(key)) {
        painter->drawPixmap(origin, *kept);
        return;
    }
    const qreal ratio = key.paint.devicePixelRatio;
    const QSize logical = option.rect.size() + QSize(2 * margin, 2 * margin);
    // Rounded up so that a partly covered last pixel has room: 145 at a ratio of 1.5 is 217.5,
    // which takes 218 pixels.
    const QSize pixels(int(std::ceil(logical.width() * ratio)),
                       int(std::ceil(logical.height() * ratio)));
    // An outdated layer of this item and size is taken out of the cache and painted over, which
    // spares an allocation. With none to take, a new one is made.
    QPixmap layer = m_layers.takeOutdated(item.id, key.generation, pixels).value_or(QPixmap());
    if (layer.isNull())
        layer = QPixmap(pixels);
    // Set on reused and new pixmaps alike, and before a painter is opened on it, so that painting
    // works in logical units.
    layer.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined content and a reused one still holds the old card; both
    // would show through around the shadow.
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn and stored. A pixmap must
        // not be drawn while it is still being painted on.
        QPainter p(&layer);
        paintCard(p, QPointF(margin, margin), key.paint, true);
    }
    painter->drawPixmap(origin, layer);
    m_layers.insert(key, layer);
}

// Hands out the finished layer and its place without painting anything. A miss is not filled here:
// the empty answer leaves the card to paint(), which creates the layer.
std::optional<ItemCardDelegate::KeptCard>
ItemCardDelegate::keptCard(const QStyleOptionViewItem &option, const QModelIndex &index,
                           qreal devicePixelRatio) const
{
    if (!index.isValid())
        return std::nullopt;
    const auto item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    const CardViewState *state = std::as_const(m_model).states().find(item.id);
    // A lifted card lies between pixels; paint() draws it afresh.
    if (!state || m_lift.value(item.id) != 0)
        return std::nullopt;
    // The key has to equal the one paint() built, so the ratio passed in must be that of the
    // device the view paints on.
    const QPixmap *kept = m_layers.find(
        { .generation = std::as_const(m_model).states().generation(item.id),
          .paint = cardPaint(index, item, *state, option.rect.size(), devicePixelRatio,
                             DynamicColors::appearanceOf(option.palette)) });
    if (!kept)
        return std::nullopt;
    const int margin = int(std::ceil(shadowMargin()));
    return KeptCard { *kept, option.rect.topLeft() - QPoint(margin, margin) };
}

// Paints from back to front: shadow and ground, then face and caption, then the border. The kept
// chrome is meant for a painter on a card's own layer, because it is sized to the whole device and
// drawn at its origin; on the view itself the flag has to stay off.
void ItemCardDelegate::paintCard(QPainter &p, const QPointF &cellTopLeft, const CardPaint &card,
                                 bool keptChrome) const
{
    const Appearance appearance = card.appearance;
    const ItemCardCaption::Content &content = card.caption;
    // Computed again from the values in the card, not from the row, so what is painted depends on
    // nothing outside the key.
    const CardLayout rects
        = layoutOf(QRectF(cellTopLeft, QSizeF(card.cell)), content, card.style, card.side);
    const CardChrome::Layers *chrome = nullptr;
    if (keptChrome) {
        const QPaintDevice &device = *p.device();
        // Cards of one size sit at the same place in their layers, so those that also agree in
        // style, appearance, hover and selection share one pair of pictures. The pointer is used
        // again for the border below, so the chrome cache must not change in between.
        chrome = &m_chrome.layers(
            { .card = rects.card,
              .pixels = QSize(device.width(), device.height()),
              .devicePixelRatio = device.devicePixelRatioF(),
              .style = int(card.style),
              .appearance = int(appearance),
              .hovered = card.hovered,
              .selected = card.selected,
              .flat = CardShadow::isFlat(card.side) },
            [&](QPainter &under) { paintChromeUnder(under, rects.card, card); },
            [&](QPainter &over) { paintBorder(over, rects.card, card); });
    }

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    if (chrome)
        p.drawPixmap(QPointF(0, 0), chrome->under);
    else
        paintChromeUnder(p, rects.card, card);
    // Nothing of either face reaches the card's rounded corners (the classic content is set in,
    // the index tab and paper have their own corners), so the card needs no clip of its own: a
    // path clip costs more than the rest of a repaint.
    p.save();
    if (card.style == CardStyle::index) {
        // The painting functions of the index style need their own layout; the common one above
        // has merged its parts.
        const ItemCardIndex::Layout index = ItemCardIndex::layout(rects.card, content);
        p.save();
        // The clip follows the paper's outline and is undone right after the face, since the tab
        // and the foot lie outside the paper and would be cut off.
        p.setClipPath(CardBodyPainting::unevenRoundedRect(rects.content, 0, paperRadius, 0, 0),
                      Qt::IntersectClip);
        // Laid in both appearances, unlike the classic card's mat, and before the face so that the
        // photo covers it.
        if (card.photo)
            p.fillRect(rects.content, CardSurface::indexPhotoMat().resolved(appearance));
        paintFace(p, rects.content, card);
        p.restore();
        ItemCardIndex::paintPaperRule(p, index, appearance);
        ItemCardIndex::paintTab(p, index, content, card.tabColor.resolved(appearance), appearance);
        ItemCardIndex::paintFoot(p, index, content, appearance);
    } else {
        // A photo lies on a near-black mat in the dark appearance. In the light one it sits on
        // the card's own ground like any other face: a mat there drew black bands beside every
        // picture not of the card's shape (only a see-through picture gets a black backing,
        // inside its own frame).
        const bool photoMat = card.photo && appearance == Appearance::dark;
        const QColor ground
            = photoMat ? QColor::fromRgbF(0.04f, 0.04f, 0.04f) : card.ground.resolved(appearance);
        // On its ground and rounded to the content's corners: a kept face has both painted in,
        // so that it is one blit, where a clip would run it and the ground through its spans.
        paintFace(p, rects.content, card, { .cornerRadius = contentRadius, .ground = ground });
        ItemCardCaption::paint(p, ItemCardCaption::layout(rects.card, content), content,
                               appearance);
    }
    p.restore();

    // The border comes last so that no face or caption paints over the selection's edge.
    if (chrome)
        p.drawPixmap(QPointF(0, 0), chrome->over);
    else
        paintBorder(p, rects.card, card);
    p.restore();
}

// Runs either straight on the card or to fill the chrome cache. It may therefore depend only on
// what that cache's key holds: rectangle, style, appearance, hover and whether the side counts as
// flat. Anything more would let one card's chrome appear on another.
void ItemCardDelegate::paintChromeUnder(QPainter &p, const QRectF &rect,
                                        const CardPaint &card) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!CardShadow::isFlat(card.side))
        m_shadow.paint(p, rect, cornerRadius, CardShadow::style(card.appearance, card.hovered));
    // Filled after the shadow, which would otherwise darken the card's own surface.
    p.fillPath(
        cardShape(rect, card.style),
        (card.style == CardStyle::index ? CardSurface::indexPaper() : PanelSurface::elevated())
            .resolved(card.appearance));
    p.restore();
}

// Also feeds the chrome cache, so the limits on what it may read are those of paintChromeUnder.
// Selection wins over hover, and hover over the style's own colour, so a selected card looks the
// same whether or not the pointer is on it.
void ItemCardDelegate::paintBorder(QPainter &p, const QRectF &rect, const CardPaint &card) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor border;
    if (card.selected)
        border = DynamicColors::mopselGold().resolved(card.appearance);
    else if (card.hovered)
        border = ChromeGray::emphasis().resolved(card.appearance);
    else if (card.style == CardStyle::index)
        border = CardSurface::indexBorder().resolved(card.appearance);
    else
        border = ChromeGray::border().resolved(card.appearance);
    QPen pen(border, card.selected ? 3 : 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path. Moved in by half of its 3 pixels, the selection's stroke
    // covers 0 to 3 inside the card and does not spill into the neighbouring space.
    const qreal inset = card.selected ? 1.5 : 0;
    p.drawPath(cardShape(rect.adjusted(inset, inset, -inset, -inset), card.style));
    p.restore();
}

QSize ItemCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Rounded up so that the card fits its cell: a side of 150.2 asks for 151, and layoutOf
    // centres the card in the difference.
    const int side = int(std::ceil(m_side));
    return { side, side };
}

void ItemCardDelegate::setHoveredRow(std::optional<int> row)
{
    // The row is turned into an id at once, and ids are compared below. If rows shift under a
    // resting pointer, the same row number can mean another card, which must then take over the
    // hover. A row out of range counts as no card.
    const std::optional<ItemId> id = row && *row >= 0 && *row < m_model.rowCount()
        ? std::optional(m_model.items().at(*row).id)
        : std::nullopt;
    if (id == m_hoveredId)
        return;
    if (m_hoveredId) {
        // The card hovered before may have left the model. There is no row to update then, and
        // forgetting its id is enough.
        if (const std::optional<int> before = m_model.rowOf(*m_hoveredId))
            setHovered(m_model.index(*before), false);
        // Also needed when setHovered returned early and so did not clear the id itself.
        m_hoveredId.reset();
    }
    if (row)
        setHovered(m_model.index(*row), true);
}

void ItemCardDelegate::setHovered(const QModelIndex &index, bool hovered)
{
    // With hover effects off the reports are ignored, so turning them on later shows no stale
    // hover.
    if (!hoverEffects() || !index.isValid())
        return;
    const ItemId id = m_model.items().at(index.row()).id;
    // The mark lives in the card's state, so one is created for a card its loaders have not
    // reached.
    CardViewState &state = m_model.states().ensure(id);
    // Brought up to date before the early return below, so the id is right even when the mark was
    // already set. Leaving clears it only if it still names this card; a late leave must not wipe
    // out the card entered since.
    if (hovered)
        m_hoveredId = id;
    else if (m_hoveredId == id)
        m_hoveredId.reset();
    if (state.hovered == hovered)
        return;
    state.hovered = hovered;
    // Upwards is negative, so the lifted place is -hoverLift and the resting one 0.
    animateLift(id, hovered ? -hoverLift : 0);
    // Needed besides the animation: border and shadow change with hover too, and without motion
    // animateLift asks for no repaint.
    updateCard(id);
}

bool ItemCardDelegate::isHovered(const QModelIndex &index) const
{
    if (!hoverEffects() || !index.isValid())
        return false;
    const CardViewState *state
        = std::as_const(m_model).states().find(m_model.items().at(index.row()).id);
    return state && state->hovered;
}

qreal ItemCardDelegate::liftOffset(const QModelIndex &index) const
{
    return index.isValid() ? m_lift.value(m_model.items().at(index.row()).id) : 0;
}

// Sizes the kept layers as well as the area updateCard repaints. Blur and drop give 7 * 2 + 5 =
// 19, to which the lift is added. If a shadow grows and this does not, its rim is cut off and
// traces stay behind on the view.
qreal ItemCardDelegate::shadowMargin()
{
    // The deepest shadow's blur and drop, and the lift.
    return 7 * 2 + 5 + hoverLift;
}

void ItemCardDelegate::animateLift(ItemId id, qreal target)
{
    // A card has at most one animation. The old one is stopped, but the lift it reached stays in
    // m_lift as the start of the next.
    if (QVariantAnimation *running = m_liftAnimations.take(id)) {
        running->stop();
        running->deleteLater();
    }
    if (!motionOn()) {
        // Rest is stored as no entry, because value() gives 0 for a missing key. The map then
        // holds just the cards that are off their place.
        if (target == 0)
            m_lift.remove(id);
        else
            m_lift.insert(id, target);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    // Starts from the present lift, so a card left halfway at -2 moves from -2 back to 0 without a
    // jump.
    animation->setStartValue(m_lift.value(id));
    animation->setEndValue(target);
    animation->setDuration(int(SpringEasing::duration(liftResponse).count()));
    animation->setEasingCurve(SpringEasing::curve());
    // Captures the id, since the card's row may change while the animation runs.
    connect(animation, &QVariantAnimation::valueChanged, this, [this, id](const QVariant &value) {
        m_lift.insert(id, value.toReal());
        updateCard(id);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, id, animation, target] {
        // Compared by pointer, so an animation that has been replaced does not remove its
        // successor's entry.
        if (m_liftAnimations.value(id) == animation)
            m_liftAnimations.remove(id);
        // The last value may miss 0 by a rounding step, and keptCard() tests for exactly 0.
        // Removing the entry makes the card count as resting again.
        if (target == 0)
            m_lift.remove(id);
        animation->deleteLater();
    });
    // Entered before the start, because an animation can report values and even finish within
    // start(); its entry would then be added after the handler had tried to remove it.
    m_liftAnimations.insert(id, animation);
    animation->start();
}

void ItemCardDelegate::updateCard(ItemId id)
{
    const std::optional<int> row = m_model.rowOf(id);
    // The card may have left the model while its animation was still running.
    if (!row)
        return;
    const int margin = int(std::ceil(shadowMargin()));
    // Widened beyond the cell, since shadow and lift reach outside it; updating the cell alone
    // would leave traces of the former position.
    m_view.viewport()->update(
        m_view.visualRect(m_model.index(*row)).adjusted(-margin, -margin, margin, margin));
}

// Puts all cards to rest at once, without animating them down.
void ItemCardDelegate::dropHover()
{
    for (QVariantAnimation *running : std::as_const(m_liftAnimations)) {
        // Stopped before the maps are cleared. deleteLater() keeps the object alive until the
        // event loop runs, and a running animation would write its lift back.
        running->stop();
        running->deleteLater();
    }
    m_liftAnimations.clear();
    m_lift.clear();
    m_hoveredId.reset();
    for (const ClipboardItem &item : m_model.items()) {
        // find() is used instead of ensure(), so no states are created just to clear a mark they
        // would not have.
        if (CardViewState *state = m_model.states().find(item.id))
            state->hovered = false;
    }
    m_view.viewport()->update();
}

// Names the title in the same way as the caption does for each style, so the tip agrees with the
// card. A card without a state yet is described from the empty one.
std::optional<QString> ItemCardDelegate::cardToolTip(const QModelIndex &index) const
{
    if (!index.isValid())
        return std::nullopt;
    const auto item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    const CardViewState *found = std::as_const(m_model).states().find(item.id);
    const CardViewState &state = found ? *found : emptyState();
    const CardStyle cardStyle = style();
    return ItemCardIndex::cardToolTip({
        .style = cardStyle,
        .side = m_side,
        .renaming = index.data(CardListModel::RenamingRole).toBool(),
        .title = cardStyle == CardStyle::index ? ItemCardIndex::indexTabTitle(item, state)
                                               : ItemCardView::headerTitle(item, state),
        .hasCategory = categoryOf(index).has_value(),
        .isLink = item.type == ItemType::url,
        .pinned = item.pinned,
    });
}

void ItemCardDelegate::setLightPreviewShown(const QModelIndex &index, bool shown)
{
    // Showing needs nothing from here; just the closing is passed on to the store.
    if (shown || !index.isValid())
        return;
    PanelUIState &ui = m_model.store().ui();
    // The preview is cleared only while it belongs to this card. A late close must not shut the
    // preview of another card opened in the meantime.
    if (ui.previewItem() && ui.previewItem()->id == m_model.items().at(index.row()).id)
        ui.setPreviewItem(std::nullopt);
}

bool ItemCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &, const QModelIndex &index)
{
    if (!event || event->type() != QEvent::ToolTip)
        return false;
    if (const std::optional<QString> tip = cardToolTip(index))
        QToolTip::showText(event->globalPos(), OutsideText::toolTip(*tip), view);
    else
        QToolTip::hideText();
    // Reported as handled even when there was no tip, since hiding the old one was the answer.
    return true;
}

QWidget *ItemCardDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &index) const
{
    const auto item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    auto *field = new InlineRenameField(item, m_model.store(), parent);
    const Appearance appearance = DynamicColors::appearanceOf(m_view);
    // Font and ink follow the card style and appearance in force when the field opens. The field
    // gets the store as well, which lets it save without the item model.
    if (style() == CardStyle::index)
        field->setLook(Fonts::system(12.5, QFont::DemiBold),
                       CardSurface::indexTabInk().resolved(appearance));
    else
        field->setLook(ItemCardCaption::titleFont(), DynamicColors::primary(appearance));
    return field;
}

void ItemCardDelegate::setEditorData(QWidget *, const QModelIndex &) const
{
    // The field takes the item's title once, when it opens; later data changes of the row must
    // not overwrite what the user types.
}

void ItemCardDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // Saving goes through the store (Return or focus loss), never through the item model.
}

void ItemCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    // Uses the layout the card is painted with, so the field lies on the title it replaces. In the
    // classic style that rectangle is empty unless the row's RenamingRole is set. toAlignedRect()
    // rounds outwards: 10.4 to 50.2 becomes 10 to 51.
    editor->setGeometry(layout(option.rect, index).renameField.toAlignedRect());
}

bool ItemCardDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The view's own events are only looked at; the base class treats what it filters as an
    // editor.
    if (watched == &m_view) {
        // Kept paintings hold the old colours and fonts.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
            dropPaintings();
            m_view.viewport()->update();
        }
        // Not consumed, so the view still handles the change itself.
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

// All four have to go together. The layers have faces and chrome painted into them, and new layers
// are built from the other three, so a cache left out would bring the old colours back.
void ItemCardDelegate::dropPaintings()
{
    m_shadow.clear();
    m_chrome.clear();
    m_faces.clear();
    m_layers.clear();
}

// Brings the one open editor in line with the item being renamed. It works from the current state,
// not from what changed, so its callers can run it at any time: if the right editor is open
// already, nothing happens. When renaming passes from one item to another, the first editor is
// closed and then the second is opened.
void ItemCardDelegate::followRenaming()
{
    const std::optional<ItemId> id = m_model.store().edit().renamingItemID();
    // No item, or one that has no row now, gives an invalid target, so an open editor is closed
    // and none is opened.
    const std::optional<int> row = id ? m_model.rowOf(*id) : std::nullopt;
    const QModelIndex target = row ? m_model.index(*row) : QModelIndex();
    // The persistent index follows its item when rows move, so a shifted row does not count as a
    // different one. It turns invalid when the row is removed, and then there is nothing left to
    // close here.
    if (m_editing.isValid() && m_editing != target) {
        m_view.closePersistentEditor(m_editing);
        m_editing = QPersistentModelIndex();
    }
    if (target.isValid() && !m_editing.isValid()) {
        // Noted before the editor opens, so a further call made during the opening finds it
        // registered and does not open a second one.
        m_editing = target;
        m_view.openPersistentEditor(target);
    }
}

} // namespace mopsel
