// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QRegion>
#include <QWidget>

namespace mopsel {

// The band above the panel body in the window layout, with the mascot peeking over the panel's
// top edge: the band is 56 high, the picture 68, standing 24 from the leading edge with its top
// on the band's top, so its lower 12 lie over the body. The picture is a sibling of the band,
// raised above the body, since a widget cannot draw outside itself. Neither takes the mouse:
// clicks fall through to what lies below. Without the artwork the band stays, empty. GUI thread
// only.
class MascotPeek final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MascotPeek)

public:
    static constexpr int bandHeight = 56;
    static constexpr int pictureHeight = 68;
    static constexpr int leadingInset = 24;
    static constexpr QStringView artworkName = u"PanelMascot";

    explicit MascotPeek(QWidget *parent);
    ~MascotPeek() override;

    // The picture over the band and the body's top; none without the artwork.
    QWidget *picture() const { return m_picture; }
    // The pixels the picture covers (its outline, not its box), in the coordinates of the band's
    // parent; empty while it is hidden.
    QRegion pictureRegion() const;

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_picture;
};

} // namespace mopsel
