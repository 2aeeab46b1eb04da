// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace mopsel {

// A row of segments that reads as one control with one choice: a recessed rounded track, the
// chosen segment filled in the brand gold with dark, semibold text (as the switches are gold when
// on), so that the choice stands out in the light and the dark appearance alike. The segments are
// checkable buttons of `group` (exclusive), with ids 0, 1, … in the order of `titles`; a click or
// Space chooses one, the arrow keys move the choice, and Tab reaches the chosen one. GUI thread
// only.
class SegmentedControl final : public QWidget
{
    Q_OBJECT

public:
    SegmentedControl(QButtonGroup *group, const QStringList &titles, QWidget *parent = nullptr);

    // The fill of the chosen segment and the track's, in the widget's appearance.
    QColor chosenFill() const;
    QColor trackFill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QButtonGroup *m_group;
};

} // namespace mopsel
