// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace mopsel {

// The window of the light preview beside its card: frameless, override-redirect like a tooltip,
// never activated and never given the keyboard, so the panel keeps its grab and the application
// the user came from stays the paste target; stacked above the panel. Not a Qt popup, which
// would grab the pointer and the keyboard. Its surface is the raised surface with rounded
// corners, the raised shadow where a compositing manager can show one, and an arrow pointing at
// the card. It lies above the card, or below it when the screen has no room above, centred on
// the card and kept inside the screen's available area with the arrow staying at the card.
//
// A press outside it (anywhere on the desktop, as the panel's press watch reports it) asks its
// owner to close it; a menu of its content that closes asks the owner to give the keyboard back
// to the panel. Made by a card list; GUI thread only.
class LightPreviewWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LightPreviewWindow)

public:
    static constexpr int kArrowLength = 10;
    static constexpr int kArrowHalfWidth = 10;
    static constexpr qreal kCornerRadius = 10;
    // Room around the surface for its shadow, only while a compositing manager runs.
    static constexpr int kShadowMargin = 8;

    // Where the surface (content plus arrow, no shadow room) goes for a card, in global
    // coordinates.
    struct Placement
    {
        QRect surface;
        // The surface lies under the card, its arrow on its top edge pointing up; else it lies
        // above the card, its arrow on its bottom edge pointing down.
        bool below = false;
        // The arrow's tip, from the surface's left edge.
        int arrowX = 0;
        bool operator==(const Placement &) const = default;
    };
    // The surface of `surfaceSize` for `card` inside the work area less the popovers' margin
    // (WindowPlacement::popoverArea): above the card when it fits there, else below; centred on
    // the card and kept inside, the arrow at the card's centre as far as the rounded corners let
    // it. A surface too tall for either side goes to the side with more room and stays inside.
    static Placement place(const QRect &card, QSize surfaceSize, const QRect &workArea);

    explicit LightPreviewWindow(QWidget *parent = nullptr);
    ~LightPreviewWindow() override;

    // Takes `content` (made for this opening) and shows it beside `card` inside `available`.
    // Without a compositing manager the window is cut to the surface's shape.
    void open(QWidget *content, const QRect &card, const QRect &available, bool compositing);
    // Follows the card.
    void moveTo(const QRect &card, const QRect &available);
    // Hides and lets go of the content.
    void close();

    QWidget *content() const { return m_content; }
    const Placement &placement() const { return m_placement; }
    // The surface in global coordinates.
    QRect surfaceGeometry() const { return m_placement.surface; }

    // A press at `globalPos` anywhere on the desktop while the panel is shown: every open light
    // preview that it misses reports pressedOutside().
    static void notifyPress(const QPoint &globalPos);

Q_SIGNALS:
    void pressedOutside();
    // A menu opened inside the content closed (it had taken the keyboard for itself).
    void menuClosed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Surface;

    void apply();
    QSize surfaceSize() const;

    Surface *m_surface = nullptr;
    QPointer<QWidget> m_content;
    Placement m_placement;
    bool m_compositing = false;
    bool m_filtering = false;
};

} // namespace mopsel
