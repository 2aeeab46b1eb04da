// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

#include "Core/Localization/L10n.h"

namespace mopsel {

// One row of the onboarding language list: a check mark or an empty circle, then the language's
// own name, on a rounded ground that is gold and outlined for the language in effect. Reachable
// by Tab and pressed by Space or a click; what a press does is the onboarding view's.
class OnboardingLanguageRow final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingLanguageRow)

public:
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 11;
    static constexpr int symbolSpacing = 10;
    static constexpr int symbolSize = 14;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal outlineWidth = 1.5;

    // The language's name in its own script, the same in every interface language.
    static QString label(L10n::Language language);

    OnboardingLanguageRow(L10n::Language language, bool current, QWidget *parent = nullptr);
    ~OnboardingLanguageRow() override;

    L10n::Language language() const { return m_language; }
    bool isCurrent() const { return m_current; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    L10n::Language m_language;
    bool m_current;
    QColor m_symbolColour;
    QPixmap m_symbol;
};

} // namespace mopsel
