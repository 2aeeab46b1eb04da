// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPointF>
#include <QSize>

namespace mopsel {

// A drop shadow that is blurred once and kept. Qt's own renders the widget into a pixmap and
// blurs it at every paint of the widget or of anything over it: behind the panel's cards that was
// more than half of each frame of a search or of the panel's slide. A surface's outline follows
// its size, so the shadow is made again when the size or the shadow's colour, radius or offset
// changes, and when the widget says its outline changed at the same size (outlineChanged()); the
// widget itself is drawn at every paint, as Qt draws it.
class CachedDropShadow : public QGraphicsDropShadowEffect
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CachedDropShadow)

public:
    explicit CachedDropShadow(QObject *parent = nullptr);

    // The widget's outline changed while its size stayed the same (a popover's arrow moved).
    void outlineChanged();
    // How many times the shadow was made.
    int shadowsMade() const { return m_shadowsMade; }

protected:
    void draw(QPainter *painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    struct Shadow
    {
        QSize size;
        QColor color;
        qreal radius = 0;
        QPointF offset;
        QImage image;
    };

    std::optional<Shadow> m_shadow;
    int m_shadowsMade = 0;
};

} // namespace mopsel
