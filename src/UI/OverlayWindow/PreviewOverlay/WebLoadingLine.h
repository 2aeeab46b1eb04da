// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace mopsel {

// The thin loading line under a web page's header: 2 pixels high while the page loads and gone
// otherwise, with a bar in the accent colour as wide as the progress. The bar's width eases out
// over 0.2 s and its fading over 0.4 s when the change is animated; otherwise both jump. GUI
// thread only.
class WebLoadingLine final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebLoadingLine)

public:
    static constexpr int kHeight = 2;

    explicit WebLoadingLine(QWidget *parent = nullptr);

    void setProgress(double progress, bool animated);
    void setLoading(bool loading, bool animated);

    bool isLoading() const { return m_loading; }
    double progress() const { return m_progress; }
    // What is drawn now, part of the way through an animation.
    double shownProgress() const { return m_shownProgress; }
    double barOpacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_loading = true;
    double m_progress = 0;
    double m_shownProgress = 0;
    double m_opacity = 1;
    QVariantAnimation m_progressAnimation;
    QVariantAnimation m_opacityAnimation;
};

} // namespace mopsel
