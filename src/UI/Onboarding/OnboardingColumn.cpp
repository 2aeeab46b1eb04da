// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingColumn.h"

#include <algorithm>

#include <QVBoxLayout>

namespace mopsel {

// Centres a stack of rows by turning surplus width into side margins on the layout. Rows go in
// above a trailing stretch, and each resize works the margins out again.
OnboardingColumn::OnboardingColumn(int maximumColumnWidth, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_maximumColumnWidth(maximumColumnWidth)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    // Height beyond what the rows need stays below them.
    m_layout->addStretch(1);
}

OnboardingColumn::~OnboardingColumn() = default;

void OnboardingColumn::addRow(QWidget *row)
{
    row->setParent(this);
    // The stretch stays the last item, so index count() - 1 puts the row below the earlier ones.
    m_layout->insertWidget(m_layout->count() - 1, row);
}

int OnboardingColumn::columnWidth() const
{
    return std::min(width(), m_maximumColumnWidth);
}

void OnboardingColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int surplus = std::max(0, width() - m_maximumColumnWidth);
    // At width 401 with a maximum of 360, the surplus of 41 gives 20 left and 21 right.
    const int left = surplus / 2;
    const QMargins margins(left, 0, surplus - left, 0);
    if (m_layout->contentsMargins() != margins)
        m_layout->setContentsMargins(margins);
}

} // namespace mopsel
