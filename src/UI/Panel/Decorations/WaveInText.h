// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <QGlyphRun>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace mopsel {

// A text whose glyphs fade in and rise into place one after another, line by line in the order
// of the laid-out text. One number, the progress from 0 to 1, drives every glyph; it runs in an
// ease-out of 0.9 s each time the text comes on screen or changes, and jumps to 1 when motion is
// off. The text is plain (never rich text), its lines split at "\n" and centred; font and colour
// are the widget's (the colour is the palette's WindowText). GUI thread only.
class WaveInText final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WaveInText)

public:
    // Asked at the start of each wave: whether it animates.
    using MotionGate = std::function<bool()>;

    static constexpr std::chrono::milliseconds duration { 900 };
    // How far below its place a glyph starts.
    static constexpr qreal rise = 6;

    explicit WaveInText(MotionGate motionOn, QWidget *parent = nullptr);
    ~WaveInText() override;

    QString text() const { return m_text; }
    // A new text restarts the wave from nothing; the same text changes nothing.
    void setText(const QString &text);
    qreal progress() const { return m_progress; }
    // Stops a running wave and shows that moment of it.
    void setProgress(qreal progress);
    bool isPlaying() const;
    // The glyphs the wave moves one by one.
    int glyphCount() const { return int(m_glyphs.size()); }

    // How far glyph `index` of `count` has arrived at `progress`: 0 is invisible and `rise`
    // low, 1 in place. Glyph i starts at 0.6 i / n and arrives 0.4 later.
    static qreal arrival(qreal progress, int index, int count);

    // Draws the text at the current progress with its top left at the origin.
    void paintText(QPainter &painter) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Glyph
    {
        QGlyphRun run;
    };

    void play();
    void relayout();

    MotionGate m_motionOn;
    QString m_text;
    qreal m_progress = 0;
    QSizeF m_textSize;
    std::vector<Glyph> m_glyphs;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace mopsel
