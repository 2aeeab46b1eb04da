// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;

namespace mopsel {

// One line of the welcome page: a symbol in the accent colour in a 22-wide column, then a text
// that wraps when the row is too narrow for it. The rows stand in a column at most 360 wide.
class OnboardingFeatureRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingFeatureRow)

public:
    static constexpr int symbolColumnWidth = 22;
    static constexpr int symbolSize = 15;
    static constexpr int spacing = 10;
    static constexpr int maximumWidth = 360;

    OnboardingFeatureRow(const QString &symbol, const QString &text, QWidget *parent = nullptr);
    ~OnboardingFeatureRow() override;

    QLabel *symbolLabel() const { return m_symbol; }
    QLabel *textLabel() const { return m_text; }

    // One line: a wrapping label would otherwise ask for the height of its narrowest layout,
    // and the row would stand taller than its text at the width it gets.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSymbol();

    QString m_symbolName;
    QLabel *m_symbol;
    QLabel *m_text;
};

} // namespace mopsel
