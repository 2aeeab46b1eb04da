// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QPointer>
#include <QStringView>
#include <QWidget>

#include "Core/Model/ViewMode.h"

class QPushButton;
class QVariantAnimation;

namespace mopsel {

class ClipboardStore;
class WaveInText;

// What the panel shows in place of its cards when the visible list is empty: an illustration
// of the situation that breathes while motion is on, a message that rises in a wave and, while a
// search is active, Clear Search. Follows the debounced query and the view mode of the store's
// search model; the type filter plays no part. Built by the panel's root view, a child of the
// body it stands in. GUI thread only.
class EmptyStateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmptyStateView)

public:
    enum class Situation { search, category, pinboard, history };

    using MotionGate = std::function<bool()>;

    // Decided in this order: a search is active, the view is a category, the pinboard, else
    // the history.
    static Situation situation(const QString &searchText, const ViewMode &mode);
    static QStringView illustrationName(Situation situation);
    // The symbol shown when the illustration is missing: by view mode only.
    static QStringView symbolName(const ViewMode &mode);
    // The message in the interface language. The query goes in verbatim after the template is
    // translated: only the program's own words are converted to Simplified Chinese.
    // Where the category tabs stand, for the words that point at them.
    enum class TabsPlace { above, beside };
    static QString message(Situation situation, const QString &query,
                           TabsPlace tabs = TabsPlace::above);

    static constexpr int illustrationHeight = 110;
    static constexpr int symbolSize = 34;
    static constexpr qreal breathScale = 1.035;
    static constexpr int breathStepMs = 1800;

    EmptyStateView(ClipboardStore &store, MotionGate motionOn, QWidget *parent = nullptr);
    ~EmptyStateView() override;

    Situation situation() const;
    // The window layout's tabs stand in a rail beside the cards; the others' above them.
    void setTabsPlace(TabsPlace place);
    WaveInText *messageView() const { return m_message; }
    QPushButton *clearButton() const { return m_clear; }
    // The illustration's picture, or the symbol's when the artwork is missing.
    QWidget *illustration() const { return m_picture; }
    bool showsSymbol() const { return m_showsSymbol; }
    bool isBreathing() const;
    // The illustration's scale about its bottom centre now.
    qreal breath() const { return m_breath; }

    // Empties the search at once (query and input, without waiting for the debounce) and
    // collapses the search bar.
    void clearSearch();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void updateBreathing();

    ClipboardStore &m_store;
    MotionGate m_motionOn;
    QWidget *m_picture = nullptr;
    WaveInText *m_message = nullptr;
    QPushButton *m_clear = nullptr;
    QString m_pictureName;
    bool m_showsSymbol = false;
    // Changed while hidden: brought up to date when shown.
    bool m_stale = false;
    TabsPlace m_tabsPlace = TabsPlace::above;
    qreal m_breath = 1;
    QPointer<QVariantAnimation> m_breathing;
};

} // namespace mopsel
