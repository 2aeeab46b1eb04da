// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;

namespace mopsel {

class AppSettings;
class OnboardingCardStyleTile;

// The card-style block of the onboarding preferences page: a title, the two style tiles side by
// side (classic, then index) and a hint that the choice can be changed later. A tile's press
// sets the card style at once; the setting is the picker's only state, so the mark follows it
// wherever it is changed. At most 340 wide, at the leading edge of the width it is given. GUI
// thread only; the settings must outlive the picker.
class OnboardingCardStylePicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingCardStylePicker)

public:
    static constexpr int maximumBlockWidth = 340;
    static constexpr int spacing = 7;
    static constexpr int tileSpacing = 10;

    explicit OnboardingCardStylePicker(AppSettings &settings, QWidget *parent = nullptr);
    ~OnboardingCardStylePicker() override;

    OnboardingCardStyleTile *classicTile() const { return m_classic; }
    OnboardingCardStyleTile *indexTile() const { return m_index; }
    QLabel *title() const { return m_title; }
    QLabel *hint() const { return m_hint; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void markCurrentStyle();

    AppSettings &m_settings;
    QLabel *m_title;
    OnboardingCardStyleTile *m_classic;
    OnboardingCardStyleTile *m_index;
    QLabel *m_hint;
};

} // namespace mopsel
