// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;

namespace mopsel {

class SwitchButton;

// One on/off row of the onboarding preferences page: a title over a smaller secondary subtitle
// in a label exactly 242 wide, then the switch on the same line, so that the switches of all
// rows stand in one column. The subtitle wraps to as many lines as it needs and pushes the rows
// below it down. What the switch is bound to is the page's business. GUI thread only.
class OnboardingSwitchRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingSwitchRow)

public:
    static constexpr int labelWidth = 242;
    static constexpr int textSpacing = 2;
    static constexpr int switchSpacing = 8;

    OnboardingSwitchRow(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    ~OnboardingSwitchRow() override;

    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    SwitchButton *switchButton() const { return m_switch; }

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    SwitchButton *m_switch;
};

} // namespace mopsel
