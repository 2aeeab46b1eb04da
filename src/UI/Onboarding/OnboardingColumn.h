// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace mopsel {

// A column of rows at most `maximumColumnWidth` wide, centred in whatever width it is given;
// each row takes the column's whole width. (A box layout would give a centred widget only its
// size hint's width.)
class OnboardingColumn final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingColumn)

public:
    OnboardingColumn(int maximumColumnWidth, int spacing, QWidget *parent = nullptr);
    ~OnboardingColumn() override;

    void addRow(QWidget *row);
    // The rows' width at the current width.
    int columnWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_maximumColumnWidth;
    QVBoxLayout *m_layout;
};

} // namespace mopsel
