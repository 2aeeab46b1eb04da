// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

namespace mopsel {

// The on/off switch of the settings and onboarding pages: a checkable button drawn as a rounded
// track with a round knob, the track in the brand gold when on and in the palette's mid tone when
// off, greyed when disabled, with a focus ring in the highlight colour. Space and a click toggle
// it (QAbstractButton). GUI thread only.
class SwitchButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SwitchButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace mopsel
