// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/DragSourceView.h"

#include <algorithm>
#include <memory>

#include <QAbstractItemView>
#include <QCursor>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTextOption>
#include <QWidget>

#include "Core/Model/Color.h"
#include "Core/Model/FilePaths.h"
#include "Core/Model/URLCleaner.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/AttachmentReader.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "Platform/CompositingManager.h"
#include "Services/Icons/AppIconProvider.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {
namespace {

// No path is longer than this: a longer text is no path, and is not converted to be looked at.
constexpr qsizetype longestPathBytes = 64 * 1024;

DragWriter fileURL(const QString &path, const ItemText &text = {})
{
    return DragWriter { DragWriter::Kind::fileURL, path, text, std::nullopt };
}

DragWriter plainString(const ItemText &text)
{
    return DragWriter { DragWriter::Kind::plainString, {}, text, std::nullopt };
}

// A file planned from the item on the file-promise threads, offered beside `text`; with
// `textFromPlan`, the plan's text is offered and `text` only stands in when there is no plan.
DragWriter promise(const ItemText &text, bool textFromPlan = false)
{
    return DragWriter { DragWriter::Kind::promise, {}, text, std::nullopt, textFromPlan };
}

DragWriter readableImage()
{
    return DragWriter { DragWriter::Kind::readableImage, {}, {}, std::nullopt };
}

QStringView verdictName(URLCleaner::BarePathVerdict::Kind kind)
{
    switch (kind) {
    case URLCleaner::BarePathVerdict::Kind::file:
        return u"file";
    case URLCleaner::BarePathVerdict::Kind::needsPermission:
        return u"needsPermission";
    case URLCleaner::BarePathVerdict::Kind::notAFile:
        break;
    }
    return u"notAFile";
}

} // namespace

DragSourceView::DragSourceView(QWidget &source, PanelSession &session, Services services)
    : QObject(&source)
    , m_source(source)
    , m_session(session)
    , m_store(session.store())
    , m_services(services)
{
}

DragSourceView::~DragSourceView() = default;

void DragSourceView::setDragRunner(DragRunner runner)
{
    m_runner = std::move(runner);
}

QList<ClipboardItem> DragSourceView::itemsToDrag(ClipboardStore &store,
                                                 const ClipboardItem &pressed)
{
    SelectionModel &selection = store.selection();
    if (!selection.selectedIDSet().contains(pressed.id)) {
        selection.setSelectedIDs({ pressed.id });
        return { pressed };
    }
    return selection.selectedItems();
}

QList<DragWriter> DragSourceView::pasteboardWriters(const ClipboardItem &item,
                                                    const AttachmentReader &attachments)
{
    switch (item.type) {
    case ItemType::text: {
        const URLCleaner::BarePathVerdict verdict
            = item.content.utf8Bytes().size() > longestPathBytes
            ? URLCleaner::BarePathVerdict { URLCleaner::BarePathVerdict::Kind::notAFile, {} }
            : URLCleaner::barePathVerdict(item.content.toString());
        qCInfo(lcUi).nospace().noquote() << "drag: bare-path verdict=" << verdictName(verdict.kind);
        if (verdict.kind != URLCleaner::BarePathVerdict::Kind::notAFile)
            return { fileURL(verdict.path, item.content) };
        // The file's name and kind read the whole text: they are settled off the GUI thread.
        if (TextDragExport::hasVisibleText(item.content))
            return { promise(item.content) };
        return { plainString(item.content) };
    }
    case ItemType::rtf:
        // The attachment is read and its text parsed off the GUI thread; an attachment that
        // turns out to be no RTF leaves the preview's text and no file.
        if (attachments.check(item))
            return { promise(item.preview, true) };
        return { plainString(item.preview) };
    case ItemType::image:
        // A row naming a file outside the attachment folder hands on nothing of that file.
        if (attachments.check(item))
            return { readableImage() };
        return { plainString(item.preview) };
    case ItemType::url: {
        const std::optional<QString> path = URLCleaner::localFilePath(item.content.toString());
        const QString link = item.content.toString().trimmed();
        if (path && QFileInfo::exists(*path))
            return { fileURL(*path, link) };
        return { promise(link) };
    }
    case ItemType::file: {
        if (item.imagePath() && QFileInfo::exists(item.content))
            return { readableImage() };
        QList<DragWriter> writers;
        for (const QString &path : FilePaths::split(item.content)) {
            if (QFileInfo::exists(path))
                writers.append(fileURL(path));
        }
        if (writers.isEmpty())
            writers.append(plainString(item.content));
        return writers;
    }
    }
    return { plainString(item.content) };
}

void DragSourceView::beginDrag(const ClipboardItem &pressed, QPointF pressPosition)
{
    Q_UNUSED(pressPosition)
    // A drop acts on the list (a search's list takes no new order, a selection dragged is the
    // list's): a query typed and still waiting for its debounce is applied first. The card
    // pressed is the one dragged, whatever the query finds.
    m_store.search().applyPendingQuery();
    const QList<ClipboardItem> held = itemsToDrag(m_store, pressed);
    if (held.isEmpty())
        return;
    // What is dragged out is the whole text, also of an item that holds none of it.
    const quint64 ask = ++m_dragAsk;
    const auto inCall = std::make_shared<bool>(true);
    m_store.readWhole(held, this,
                      [this, ask, inCall, pressed](std::optional<QList<ClipboardItem>> whole) {
                          if (!whole) {
                              m_store.tellUnreadable(ClipboardStore::TextUse::drag);
                              return;
                          }
                          // A long text came in after the button was let go, or after another
                          // drag began: the drag it was read for is over.
                          const bool buttonHeld = m_buttonHeld
                              ? m_buttonHeld()
                              : bool(QGuiApplication::mouseButtons() & Qt::LeftButton);
                          if (!*inCall && (ask != m_dragAsk || !buttonHeld)) {
                              qCInfo(lcUi,
                                     "drag given up: the button was let go while its text "
                                     "was read");
                              return;
                          }
                          startDrag(pressed, *whole);
                      });
    *inCall = false;
}

void DragSourceView::startDrag(const ClipboardItem &pressed, const QList<ClipboardItem> &items)
{
    QList<ItemId> ids;
    for (const ClipboardItem &item : items)
        ids.append(item.id);
    m_pressedType = pressed.type;
    m_session.setDraggingItemID(pressed.id);
    m_session.setDraggingItemIDs(ids);
    m_session.setDraggingCategoryID(std::nullopt);
    m_store.ui().setDropTargetingSeen(false);

    // Arrange mode reorders inside the panel; Qt cannot refuse only outside targets, so such a
    // drag offers nothing another program could take.
    const bool panelOnly = m_store.ui().arrangeMode();
    const AttachmentReader attachments = m_store.attachments();
    QList<DragEntry> entries;
    entries.reserve(items.size());
    QList<QImage> pictures;
    std::optional<QImage> shared;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipboardItem &item = items.at(i);
        DragEntry entry { item,
                          panelOnly ? QList<DragWriter> {} : pasteboardWriters(item, attachments) };
        // One picture per writer, drawn only for the pictures shown: the first five items' own,
        // and one shared by every later item.
        const qsizetype slots = std::max<qsizetype>(1, entry.writers.size());
        if (pictures.size() < maxDistinctImages) {
            QImage picture;
            if (i < maxDistinctImages - 1) {
                picture = imageOf(item);
            } else {
                if (!shared)
                    shared = imageOf(item);
                picture = *shared;
            }
            for (qsizetype k = 0; k < slots && pictures.size() < maxDistinctImages; ++k)
                pictures.append(picture);
        }
        entries.append(std::move(entry));
    }

    const QImage picture = stackedImage(pictures);
    const qreal first = pictures.isEmpty() ? 0 : pictures.front().deviceIndependentSize().width();
    auto *drag = new QDrag(&m_source);
    drag->setMimeData(new DragMimeData(std::move(entries), attachments, panelOnly));
    drag->setPixmap(QPixmap::fromImage(picture));
    // The first picture hangs centred under the pointer, its top edge 14 below it.
    // Placed by the pointer when the drag starts, a few pixels past the press.
    drag->setHotSpot(QPoint(qRound(first / 2), -qRound(pointerGap)));

    QPointer<DragSourceView> alive(this);
    Qt::DropAction action = Qt::IgnoreAction;
    if (m_runner) {
        action = m_runner(*drag);
        drag->deleteLater();
    } else {
        // Qt cannot offer other programs less than the panel, so outside arrange mode the drag
        // offers a copy only: a file manager must not move a file card's files (or the readable
        // copies) away. Qt deletes the drag object once the receivers are done with it.
        const Qt::DropActions actions
            = panelOnly ? Qt::CopyAction | Qt::MoveAction : Qt::DropActions(Qt::CopyAction);
        action = drag->exec(actions, Qt::CopyAction);
    }
    if (alive)
        draggingEnded(QCursor::pos(), action);
}

void DragSourceView::draggingEnded(QPoint screenPoint, Qt::DropAction action)
{
    const QWidget *window = m_source.window();
    const bool inPanel = window && window->frameGeometry().contains(screenPoint);
    const QList<ItemId> &ids = m_session.draggingItemIDs();
    const QString items = ids.isEmpty() ? toStorageString(m_pressedType).toString()
                                        : QStringLiteral("group×") + QString::number(ids.size());
    PanelUIState &ui = m_store.ui();
    const bool targeting = ui.dropTargetingSeen();
    const bool rebuilt
        = ui.reportDragEnded({ .dropped = action != Qt::IgnoreAction, .inPanel = inPanel });
    const auto flag
        = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    qCInfo(lcUi).noquote() << QStringLiteral("drag ended: op=%1 inPanel=%2 targeting=%3 "
                                             "screen=(%4,%5) items=%6")
                                  .arg(QString::number(uint(action)), flag(inPanel),
                                       flag(targeting), QString::number(screenPoint.x()),
                                       QString::number(screenPoint.y()), items);
    if (rebuilt)
        qCWarning(lcUi) << "drop targeting dead x2 - rebuilding panel view tree (self-heal)";
    m_session.setDraggingItemID(std::nullopt);
    m_session.setDraggingItemIDs({});
    ui.setDropIndicatorIndex(std::nullopt);
    ui.setTargetedTabKey(std::nullopt);
    if (m_services.dropGeometry)
        m_services.dropGeometry->compactCardAnchors();
}

std::optional<QImage> DragSourceView::thumbnailOf(const ClipboardItem &item) const
{
    const std::optional<QString> path = item.imagePath();
    if (!path || !m_services.thumbnails)
        return std::nullopt;
    if (std::optional<QImage> cached = m_services.thumbnails->cached(*path, thumbnailDimension))
        return cached;
    // A card off screen whose picture was never decoded: decoding a large image here would hold
    // the drag's start for as long as the decode takes. It is drawn as a card this time, and its
    // picture is ready for the next drag.
    m_services.thumbnails->decodeTask(*path, thumbnailDimension,
                                      ThumbnailService::Priority::userInitiated);
    return std::nullopt;
}

QImage DragSourceView::imageOf(const ClipboardItem &item) const
{
    const bool opaque = !m_services.compositing || !m_services.compositing->isRunning();
    return dragImage(item, thumbnailOf(item),
                     headerColor(item, m_store.boards().categories(), m_services.icons), opaque,
                     m_source.devicePixelRatioF());
}

// --- The pictures of dragged cards.

namespace {

constexpr qreal cornerRadius = 10;
constexpr qreal headerHeight = 26;
constexpr int previewCharacters = 80;
constexpr int badgeSize = 13;
constexpr qreal badgeInset = 7;

QColor standardBlue()
{
    return QColor(0, 122, 255);
}

QColor gold()
{
    return QColor::fromRgbF(0.85f, 0.66f, 0.32f);
}

} // namespace

QSizeF DragSourceView::dragImageSize(std::optional<QSizeF> thumbnail)
{
    if (!thumbnail || thumbnail->width() <= 0 || thumbnail->height() <= 0)
        return defaultImageSize;
    const qreal scale = std::min(defaultImageSize.width() / thumbnail->width(),
                                 defaultImageSize.height() / thumbnail->height());
    return { std::max(minimumImageSide, thumbnail->width() * scale),
             std::max(minimumImageSide, thumbnail->height() * scale) };
}

QColor DragSourceView::headerColor(const ClipboardItem &item, const QList<Category> &categories,
                                   AppIconProvider *icons)
{
    if (item.categoryID) {
        const auto category
            = std::find_if(categories.cbegin(), categories.cend(),
                           [&](const Category &c) { return c.id == *item.categoryID; });
        if (category != categories.cend()) {
            const std::optional<int> index = Category::paletteIndex(category->colorHex);
            const QStringView hex
                = index ? Category::palette().at(size_t(*index)) : QStringView(category->colorHex);
            return Color::fromHex(hex).value_or(standardBlue());
        }
    }
    if (icons) {
        if (const std::optional<QColor> theme = icons->themeColor(item.appBundleID()))
            return *theme;
    }
    return Color::fromHex(Category::palette().at(size_t(typePaletteIndex(item.type))))
        .value_or(standardBlue());
}

QImage DragSourceView::dragImage(const ClipboardItem &item, const std::optional<QImage> &thumbnail,
                                 const QColor &header, bool opaque, qreal devicePixelRatio)
{
    const std::optional<QSizeF> thumbnailSize = thumbnail && !thumbnail->isNull()
        ? std::optional<QSizeF>(thumbnail->deviceIndependentSize())
        : std::nullopt;
    const QSizeF size = dragImageSize(thumbnailSize);
    const qreal w = size.width();
    const qreal h = size.height();
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, h), cornerRadius, cornerRadius);
    painter.setClipPath(outline);
    // Without a compositing manager the drag window cannot show what lies behind it: the card
    // is drawn whole instead of see-through.
    QColor fill = QColor::fromRgbF(0.13f, 0.13f, 0.13f, opaque ? 1.0f : 0.92f);
    painter.fillRect(QRectF(0, 0, w, h), fill);

    if (thumbnailSize) {
        painter.setOpacity(0.95);
        painter.drawImage(QRectF(0, 0, w, h), *thumbnail);
        painter.setOpacity(1);
    } else {
        QColor band = header;
        band.setAlphaF(0.95f);
        painter.fillRect(QRectF(0, 0, w, headerHeight), band);

        const QString label
            = item.title && !item.title->isEmpty() ? *item.title : mopsel::label(item.type);
        painter.setPen(Qt::white);
        painter.setFont(Fonts::system(11, QFont::Bold));
        QTextOption oneLine(Qt::AlignLeft | Qt::AlignVCenter);
        oneLine.setWrapMode(QTextOption::NoWrap);
        painter.drawText(QRectF(8, 5, w - 16, 18),
                         painter.fontMetrics().elidedText(label, Qt::ElideRight, int(w - 16)),
                         oneLine);

        QString body = item.preview;
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
        body = body.left(previewCharacters);
        painter.setPen(QColor::fromRgbF(0.85f, 0.85f, 0.85f));
        painter.setFont(Fonts::system(10));
        QTextOption wrapped(Qt::AlignLeft | Qt::AlignTop);
        wrapped.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.drawText(QRectF(8, 32, w - 16, h - 38), body, wrapped);
    }

    painter.setClipping(false);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    if (Symbols::has(u"pawprint.fill")) {
        const QPixmap paw = Symbols::pixmap(u"pawprint.fill", badgeSize, gold(), devicePixelRatio);
        const QSizeF pawSize = paw.deviceIndependentSize();
        painter.setOpacity(0.8);
        painter.drawPixmap(
            QPointF(w - pawSize.width() - badgeInset, h - pawSize.height() - badgeInset), paw);
    }
    return image;
}

QImage DragSourceView::stackedImage(const QList<QImage> &images)
{
    if (images.isEmpty())
        return {};
    const qreal ratio = images.front().devicePixelRatio();
    QSizeF size;
    const qsizetype count = std::min<qsizetype>(images.size(), maxDistinctImages);
    for (qsizetype k = 0; k < count; ++k) {
        const QSizeF own = images.at(k).deviceIndependentSize();
        size = size.expandedTo(
            QSizeF(stackStep * qreal(k) + own.width(), stackStep * qreal(k) + own.height()));
    }
    QImage stacked((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    stacked.setDevicePixelRatio(ratio);
    stacked.fill(Qt::transparent);
    QPainter painter(&stacked);
    // The first lies on top, as the first of the dragged cards.
    for (qsizetype k = count - 1; k >= 0; --k)
        painter.drawImage(QPointF(stackStep * qreal(k), stackStep * qreal(k)), images.at(k));
    return stacked;
}

} // namespace mopsel
