// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSizeF>

#include "Core/Model/Category.h"
#include "Core/Model/ClipboardItem.h"
#include "Services/DragExport/DragMimeData.h"

class QDrag;
class QWidget;

namespace mopsel {

class AppIconProvider;
class AttachmentReader;
class ClipboardStore;
class CompositingManager;
class DropGeometry;
class PanelSession;
class ThumbnailService;

// Drags cards out of a card list: the pressed card, or the whole selection when the pressed card
// is selected, to other programs (files, readable image copies, text files and texts, see
// DragMimeData) or to the panel's own drop targets (the dragged ids). It records the drag in the
// panel session for the drop routing, shows one picture of up to six small cards under the pointer,
// and at the end logs the drag, reports dead drags to the panel state and clears the drag state.
//
// Made by a card list on its viewport (the drag's source widget). The panel session, its store
// and the services must outlive it. GUI thread only.
class DragSourceView final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DragSourceView)

public:
    struct Services
    {
        ThumbnailService *thumbnails = nullptr;
        AppIconProvider *icons = nullptr;
        DropGeometry *dropGeometry = nullptr;
        // None: no compositing manager is assumed, and the drag picture is opaque.
        const CompositingManager *compositing = nullptr;
    };

    // The drag picture's constants.
    static constexpr QSizeF defaultImageSize { 140, 110 };
    static constexpr qreal minimumImageSide = 36;
    static constexpr int thumbnailDimension = 640;
    static constexpr int maxDistinctImages = 6;
    static constexpr qreal stackStep = 8;
    static constexpr qreal pointerGap = 14;

    DragSourceView(QWidget &source, PanelSession &session, Services services);
    ~DragSourceView() override;

    // Runs a started drag and answers its final action; by default QDrag::exec. Tests replace it
    // to play the receiver.
    using DragRunner = std::function<Qt::DropAction(QDrag &drag)>;
    void setDragRunner(DragRunner runner);
    // Whether the button that began a drag is still held, asked when its texts come in late; by
    // default the application's button state. Tests replace it to play the hand.
    using ButtonHeld = std::function<bool()>;
    void setButtonHeld(ButtonHeld held) { m_buttonHeld = std::move(held); }

    // Starts (and, since a drag runs its own event loop, finishes) the drag of `pressed`, pressed
    // at `pressPosition` in the source widget's coordinates. The items' whole texts are read
    // first: a long one away from the interface, the drag starting once it is in if the button is
    // still held; a text that cannot be read refuses the drag with a message.
    void beginDrag(const ClipboardItem &pressed, QPointF pressPosition);

    // What one item puts on the drag; never empty.
    static QList<DragWriter> pasteboardWriters(const ClipboardItem &item,
                                               const AttachmentReader &attachments);

    // The size of an item's picture for its thumbnail's size in logical pixels (none: no
    // thumbnail).
    static QSizeF dragImageSize(std::optional<QSizeF> thumbnail);
    // The header band's colour: the item's category's, else its application's, else its type's.
    static QColor headerColor(const ClipboardItem &item, const QList<Category> &categories,
                              AppIconProvider *icons);
    // One item's picture; `opaque` without a compositing manager.
    static QImage dragImage(const ClipboardItem &item, const std::optional<QImage> &thumbnail,
                            const QColor &header, bool opaque, qreal devicePixelRatio);
    // The drag's picture: the first `maxDistinctImages` pictures of the writers, each `stackStep`
    // right of and below the previous one.
    static QImage stackedImage(const QList<QImage> &images);

private:
    // The items a drag of `pressed` carries, as the list holds them, the selection changed as a
    // drag changes it.
    static QList<ClipboardItem> itemsToDrag(ClipboardStore &store, const ClipboardItem &pressed);
    // The drag itself, of the items with their whole texts.
    void startDrag(const ClipboardItem &pressed, const QList<ClipboardItem> &items);
    // The end of a drag: the log line, the dead-drag count, the drag state cleared.
    void draggingEnded(QPoint screenPoint, Qt::DropAction action);

    std::optional<QImage> thumbnailOf(const ClipboardItem &item) const;
    QImage imageOf(const ClipboardItem &item) const;

    QWidget &m_source;
    PanelSession &m_session;
    ClipboardStore &m_store;
    Services m_services;
    DragRunner m_runner;
    ButtonHeld m_buttonHeld;
    // The type of the pressed card, for the log line of a drag whose ids are gone.
    ItemType m_pressedType = ItemType::text;
    // Counts the drags asked for: one whose texts are still being read gives way to a later one.
    quint64 m_dragAsk = 0;
};

} // namespace mopsel
