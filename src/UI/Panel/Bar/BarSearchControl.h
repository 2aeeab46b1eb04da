// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include "UI/Panel/Bar/BarServices.h"

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;

namespace mopsel {

class ClipboardStore;

// The unified bar's search control: the magnifier button while the search is collapsed, the
// field in its frame (with the clear button) while it is expanded, sliding in from the leading
// edge where motion is allowed. It reads and writes the store's search and panel state and keeps
// only which of the two shows.
//
// Made by the bar; the store and the services must outlive it. GUI thread only.
class BarSearchControl final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BarSearchControl)

public:
    static constexpr int searchFieldWidth = 240;
    static constexpr qreal searchResponse = 0.22;

    BarSearchControl(ClipboardStore &store, const BarServices &services, QWidget *parent = nullptr);
    ~BarSearchControl() override;

    QLineEdit *field() const { return m_field; }
    QWidget *button() const { return m_searchButton; }
    QWidget *frame() const { return m_searchFrame; }
    QWidget *clearButton() const { return m_clearButton; }
    // The field's frame is on screen and not on its way out.
    bool isExpanded() const;
    // The running slide of the field, if any.
    bool isAnimating() const;

    // Shows the button or the field as the panel's state asks, sliding when `animate` and motion
    // is allowed.
    void applyExpanded(bool animate);

Q_SIGNALS:
    // The control's width may have changed (the button and the field swapped).
    void widthChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void clearSearch();

    ClipboardStore &m_store;
    BarServices m_services;

    QWidget *m_searchButton = nullptr;
    // Clips the field's frame while it slides in from the leading edge.
    QWidget *m_searchSlot = nullptr;
    QGraphicsOpacityEffect *m_searchFade = nullptr;
    QWidget *m_searchFrame = nullptr;
    QLabel *m_searchGlass = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_clearButton = nullptr;
    QVariantAnimation m_searchAnimation;
    bool m_searchShown = false;
};

} // namespace mopsel
