// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Decorations/WaveInText.h"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

namespace mopsel {

namespace {

// The ease-out timing curve of the platform the panel was first drawn on.
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

WaveInText::WaveInText(MotionGate motionOn, QWidget *parent)
    : QWidget(parent)
    , m_motionOn(std::move(motionOn))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

WaveInText::~WaveInText() = default;

// The subtraction delays each glyph by its share of the first 0.6, the division stretches the
// remaining 0.4 to a full run. With 10 glyphs at progress 0.5, glyph 5 gives (0.5 - 0.3) / 0.4 =
// 0.5, half arrived. At progress 1 even the last one is past 1 and clamped, so the text always
// ends complete. A count of 0 is answered before it could divide.
qreal WaveInText::arrival(qreal progress, int index, int count)
{
    if (count <= 0)
        return 1;
    const qreal t = (progress - 0.6 * qreal(index) / qreal(count)) / 0.4;
    return std::clamp(t, qreal(0), qreal(1));
}

void WaveInText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    relayout();
    if (isVisible())
        play();
    else
        setProgress(0);
}

bool WaveInText::isPlaying() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void WaveInText::setProgress(qreal progress)
{
    // The animation goes first, so that no later tick can overwrite the progress set here.
    // Deleting it also clears the QPointer.
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
    }
    m_progress = std::clamp(progress, qreal(0), qreal(1));
    update();
}

void WaveInText::play()
{
    // An empty gate counts as motion off.
    if (!m_motionOn || !m_motionOn()) {
        setProgress(1);
        return;
    }
    // Also discards a wave still running, so two never drive the progress at once.
    setProgress(0);
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(easeOut());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    m_animation = animation;
    // The animation deletes itself at its end, which leaves m_animation null and isPlaying()
    // false.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Turns the text into glyphs with fixed positions, which painting then only shifts and fades. Has
// to run again whenever the text or the font changes.
void WaveInText::relayout()
{
    m_glyphs.clear();
    QString text = m_text;
    // QTextLayout breaks lines at the line separator, not at "\n". Only the local copy is changed,
    // so text() still returns what was set.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font());
    // Laid out unbounded and left-aligned; the lines are centred on the widest below.
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal width = 0;
    std::vector<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        // Wide enough that only a separator ends a line.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        width = std::max(width, line.naturalTextWidth());
        lines.push_back(line);
    }
    layout.endLayout();
    // Centred lines: each one moved by half of what it lacks of the widest.
    for (QTextLine &line : lines)
        line.setPosition(QPointF((width - line.naturalTextWidth()) / 2, line.position().y()));
    m_textSize = QSizeF(std::ceil(width), std::ceil(y));

    // Taken only after the lines are centred, because the glyph positions include the position of
    // their line.
    for (const QTextLine &line : lines) {
        const QList<QGlyphRun> runs = line.glyphRuns();
        for (const QGlyphRun &run : runs) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size(); ++i) {
                // A copy keeps the run's font and flags; only its glyph and position are narrowed
                // to one. A ligature is one glyph and moves as a whole.
                QGlyphRun one = run;
                one.setGlyphIndexes({ indexes.at(i) });
                one.setPositions({ positions.at(i) });
                m_glyphs.push_back({ one });
            }
        }
    }
    updateGeometry();
    update();
}

// A glyph at t = 0.5 is drawn 3 below its place at half opacity. The fade multiplies the opacity
// the painter came with, which is put back at the end; pen and origin are the caller's.
void WaveInText::paintText(QPainter &painter) const
{
    const int count = glyphCount();
    const qreal opacity = painter.opacity();
    for (int i = 0; i < count; ++i) {
        const qreal t = arrival(m_progress, i, count);
        if (t <= 0)
            continue;
        painter.setOpacity(opacity * t);
        painter.drawGlyphRun(QPointF(0, (1 - t) * rise), m_glyphs[size_t(i)].run);
    }
    painter.setOpacity(opacity);
}

QSize WaveInText::sizeHint() const
{
    // Room below for the glyphs still rising.
    return m_textSize.toSize() + QSize(0, int(rise));
}

void WaveInText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.translate((width() - m_textSize.width()) / 2, 0);
    paintText(painter);
}

void WaveInText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    play();
}

void WaveInText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The new glyphs take up the wave at the current progress; it does not start over.
    if (event->type() == QEvent::FontChange)
        relayout();
}

} // namespace mopsel
