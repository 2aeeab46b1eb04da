// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;

namespace mopsel {

// The key cap of a quick-start row: the key's text on a rounded grey ground, centred in a slot
// that every row of the page shares, so the descriptions start at one position.
class OnboardingKeyCap final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingKeyCap)

public:
    static constexpr int horizontalInset = 10;
    static constexpr int verticalInset = 5;
    static constexpr qreal cornerRadius = 6;

    explicit OnboardingKeyCap(QString key, QWidget *parent = nullptr);
    ~OnboardingKeyCap() override;

    QString key() const { return m_key; }
    // The cap itself: its text and insets.
    QSize capSize() const;
    // Where the cap is drawn, centred in the slot.
    QRect capRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_key;
};

// One row of the quick-start page: a key cap in its slot, then what the key does, wrapping when
// it is too long for the row.
class OnboardingShortcutRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingShortcutRow)

public:
    static constexpr int minimumSlotWidth = 84;
    static constexpr int spacing = 12;
    static constexpr int maximumWidth = 380;

    OnboardingShortcutRow(const QString &key, const QString &description,
                          QWidget *parent = nullptr);
    ~OnboardingShortcutRow() override;

    // The description as shown: its last two words kept on one line (a text of three words or
    // more).
    static QString withoutWidow(const QString &text);

    OnboardingKeyCap *cap() const { return m_cap; }
    QLabel *description() const { return m_description; }
    // The width of the cap's slot, the same in every row of the page.
    void setSlotWidth(int width);

    QSize minimumSizeHint() const override;

private:
    OnboardingKeyCap *m_cap;
    QLabel *m_description;
};

} // namespace mopsel
