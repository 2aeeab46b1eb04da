// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingBackground.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QEvent>
#include <QPainter>
#include <QTimeZone>

#include "Core/Settings/Motion.h"

namespace mopsel {

namespace {

using Premultiplied = OnboardingBackground::Premultiplied;

// Multiplying by alpha first lets the transparent corners mix without darkening. Gold at opacity
// 0.3 becomes (0.255, 0.198, 0.096, 0.3); halfway to a clear corner, which is zero in all four
// parts, it is (0.1275, 0.099, 0.048, 0.15), and dividing by 0.15 gives the same gold back, only
// thinner.
Premultiplied premultiplied(const QColor &colour)
{
    const double a = colour.alphaF();
    return { colour.redF() * a, colour.greenF() * a, colour.blueF() * a, a };
}

Premultiplied mix(const Premultiplied &from, const Premultiplied &to, double weight)
{
    return { from.r + (to.r - from.r) * weight, from.g + (to.g - from.g) * weight,
             from.b + (to.b - from.b) * weight, from.a + (to.a - from.a) * weight };
}

// The clamp comes first because the cubic leaves 0 to 1 outside that range. The slope is zero at
// both ends, which flattens the blend at the patch edges so that neighbouring patches meet without
// a crease. For x = 0.25 the result is 0.0625 × 2.5 = 0.15625.
double smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Zero when the two vectors are parallel; inverseBilinear uses that to remove one of its two
// unknowns.
double cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

// The patch coordinates (s along the top edge, t down the left edge) of `p` in the quadrilateral
// a (top left), b (top right), c (bottom right), d (bottom left), clamped to the patch.
QPointF inverseBilinear(QPointF p, QPointF a, QPointF b, QPointF c, QPointF d)
{
    // A point of the patch is p = a + s·e + t·f + s·t·g, so h − t·f must be parallel to e + t·g.
    // Setting their cross product to zero removes s and leaves k2·t² + k1·t + k0 = 0.
    const QPointF e = b - a;
    const QPointF f = d - a;
    const QPointF g = a - b + c - d;
    const QPointF h = p - a;
    const double k2 = cross(g, f);
    const double k1 = cross(e, f) + cross(h, g);
    const double k0 = cross(h, e);
    // With t known, either coordinate gives s. Dividing by the larger part of the denominator
    // avoids a division by nearly zero when that edge runs upright or level.
    const auto sFor = [&](double t) {
        const QPointF denominator = e + g * t;
        const QPointF numerator = h - f * t;
        return std::abs(denominator.x()) >= std::abs(denominator.y())
            ? numerator.x() / denominator.x()
            : numerator.y() / denominator.y();
    };
    // The small tolerance accepts a root that rounding has pushed just past the patch's edge.
    const auto inside = [](double v) { return v >= -1e-9 && v <= 1 + 1e-9; };
    double t = 0;
    double s = 0;
    // Without a squared term, as in a parallelogram where g is zero, the equation is linear. For
    // the square from (0, 0) to (0.5, 0.5) and p = (0.25, 0.125), k1 is 0.25 and k0 is -0.0625, so
    // t = 0.25 and s = 0.5.
    if (std::abs(k2) < 1e-12) {
        t = std::abs(k1) < 1e-12 ? 0 : -k0 / k1;
        s = sFor(t);
    } else {
        // Rounding can take the discriminant slightly below zero, where the square root would give
        // NaN; it counts as zero then.
        const double root = std::sqrt(std::max(0.0, k1 * k1 - 4 * k0 * k2));
        t = (-k1 - root) / (2 * k2);
        s = sFor(t);
        // Both roots solve the equation, but the wanted one has s and t within the patch. If the
        // first does not, the second is taken, and the clamp below handles whatever still lies
        // outside.
        if (!inside(t) || !inside(s)) {
            t = (-k1 + root) / (2 * k2);
            s = sFor(t);
        }
    }
    return { std::clamp(s, 0.0, 1.0), std::clamp(t, 0.0, 1.0) };
}

// Where the polyline from `start` through `middle` to `end` crosses the line at `along` (the
// coordinate that runs from start to end); the answer is the other coordinate.
double polylineAt(double along, double startAlong, double startAcross, double middleAlong,
                  double middleAcross, double endAlong, double endAcross)
{
    // The line bends at the middle point, so its halves are interpolated separately. From (0, 0.5)
    // to a middle of (0.5, 0.6), written as along and across, a point at 0.25 gives 0.5 + 0.1 ×
    // 0.25 / 0.5 = 0.55. A half without length answers with the middle's own coordinate instead of
    // dividing by zero.
    if (along <= middleAlong) {
        const double span = middleAlong - startAlong;
        return span <= 0 ? middleAcross
                         : startAcross + (middleAcross - startAcross) * (along - startAlong) / span;
    }
    const double span = endAlong - middleAlong;
    return span <= 0 ? middleAcross
                     : middleAcross + (endAcross - middleAcross) * (along - middleAlong) / span;
}

// The colours come in already premultiplied, in the mesh's own order, so that a loop over pixels
// converts the nine of them once and not for each pixel.
Premultiplied colourIn(const OnboardingBackground::Mesh &mesh,
                       const std::array<Premultiplied, 9> &colours, QPointF p)
{
    const QPointF middle = mesh[4].position;
    // The patch: left or right of the middle column's polyline, above or below the middle row's.
    const double columnX = polylineAt(p.y(), mesh[1].position.y(), mesh[1].position.x(),
                                      middle.y(), middle.x(), mesh[7].position.y(),
                                      mesh[7].position.x());
    const double rowY = polylineAt(p.x(), mesh[3].position.x(), mesh[3].position.y(), middle.x(),
                                   middle.y(), mesh[5].position.x(), mesh[5].position.y());
    // A point exactly on a dividing line goes to the right or lower patch. Either choice gives the
    // same colour there, since both patches blend the same two corners along their shared edge.
    const int column = p.x() < columnX ? 0 : 1;
    const int row = p.y() < rowY ? 0 : 1;
    // Index of the patch's top-left corner in the row-by-row mesh: for the lower right patch it is
    // 1 × 3 + 1 = 4, with 5 to its right and 7 and 8 below.
    const int topLeft = row * OnboardingBackground::columns + column;
    const int topRight = topLeft + 1;
    const int bottomLeft = topLeft + OnboardingBackground::columns;
    const int bottomRight = bottomLeft + 1;
    // The corners go round the patch, so the bottom right one comes before the bottom left one.
    // Swapping them would cross the quadrilateral over itself.
    const QPointF st = inverseBilinear(p, mesh[topLeft].position, mesh[topRight].position,
                                       mesh[bottomRight].position, mesh[bottomLeft].position);
    const double ws = smoothstep(st.x());
    const double wt = smoothstep(st.y());
    return mix(mix(colours[topLeft], colours[topRight], ws),
               mix(colours[bottomLeft], colours[bottomRight], ws), wt);
}

std::array<Premultiplied, 9> premultipliedColours(const OnboardingBackground::Mesh &mesh)
{
    std::array<Premultiplied, 9> colours;
    for (std::size_t i = 0; i < mesh.size(); ++i)
        colours[i] = premultiplied(mesh[i].colour);
    return colours;
}

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

namespace {

// Where each destination pixel of a line of `to` pixels samples a line of `from` pixels: the two
// neighbours and the second one's weight out of 256, pixel centres aligned.
struct Tap
{
    int first;
    int second;
    quint32 weight;
};

// `from` must be at least 1, or the clamp's upper bound falls below its lower one; upscaled()
// turns empty sizes away before it calls this.
std::vector<Tap> taps(int from, int to)
{
    std::vector<Tap> result(std::size_t(std::max(0, to)));
    for (int i = 0; i < to; ++i) {
        // Stretching 2 pixels to 4 gives the sources -0.25, 0.25, 0.75 and 1.25, clamped to 0 and
        // 1 at the ends. The weights are then 0, 64, 192 and 0, and the last tap uses pixel 1 for
        // both neighbours.
        const double source = std::clamp((i + 0.5) * from / to - 0.5, 0.0, double(from - 1));
        const int first = int(source);
        // The weight can round up to 256, which lerp() takes as the second pixel alone.
        result[std::size_t(i)] = { first, std::min(first + 1, from - 1),
                                   quint32(std::lround((source - first) * 256)) };
    }
    return result;
}

// Blends two pixels of 0x00RRGGBB channel by channel, `weight` of 256 towards `b`. Red and blue
// travel together in one word, green alone, so each pixel costs three multiplications.
inline quint32 lerp(quint32 a, quint32 b, quint32 weight)
{
    // `weight` must be 0 to 256, or this subtraction wraps round.
    const quint32 rest = 256 - weight;
    // The two products add up to at most 255 × 256 per channel, so blue stays below bit 16, where
    // red begins, and red still fits in 32 bits. Blue 100 and 200 at weight 64 give (19200 +
    // 12800) >> 8 = 125; the mask drops the fraction that red leaves behind.
    const quint32 redBlue = (((a & 0xff00ffu) * rest + (b & 0xff00ffu) * weight) >> 8) & 0xff00ffu;
    const quint32 green = (((a & 0xff00u) * rest + (b & 0xff00u) * weight) >> 8) & 0xff00u;
    return redBlue | green;
}

// Rounds to the nearest level. Clamping before adding the half keeps the result at 255 or less, so
// it cannot spill into the next channel when packed.
inline quint32 level(float v)
{
    return quint32(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

} // namespace

std::vector<OnboardingBackground::Premultiplied> OnboardingBackground::meshValues(double t,
                                                                                   QSize size)
{
    std::vector<Premultiplied> values;
    if (size.isEmpty())
        return values;
    values.reserve(std::size_t(size.width()) * std::size_t(size.height()));
    // The mesh and its colours depend on the time alone, so they are made once for the whole
    // image.
    const Mesh points = mesh(t);
    const std::array<Premultiplied, 9> colours = premultipliedColours(points);
    for (int y = 0; y < size.height(); ++y) {
        const double v = (y + 0.5) / size.height();
        for (int x = 0; x < size.width(); ++x)
            values.push_back(colourIn(points, colours, { (x + 0.5) / size.width(), v }));
    }
    return values;
}

QImage OnboardingBackground::imageOf(const std::vector<Premultiplied> &values, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // An empty size or a failed allocation gives a null image, and so does a list that does not
    // match the size, which the loop below would otherwise read past.
    if (image.isNull() || values.size() != std::size_t(size.width()) * std::size_t(size.height()))
        return {};
    // One rounding for the four channels keeps red, green and blue no larger than alpha, as the
    // premultiplied format requires.
    const auto channel = [](double v) { return int(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    const Premultiplied *c = values.data();
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x, ++c)
            line[x] = qRgba(channel(c->r), channel(c->g), channel(c->b), channel(c->a));
    }
    return image;
}

// The colours carry their alpha already, so they are scaled by `opacity` alone, while the window
// keeps what the combined alpha leaves. Gold at 0.3 and half opacity over white keeps 0.85 of the
// window: its red is 216.75 + 32.51 = 249.26. The levels stay unrounded so that present() can
// measure changes smaller than one level.
std::vector<float> OnboardingBackground::laidOver(const std::vector<Premultiplied> &values,
                                                  const QColor &window, double opacity)
{
    // Laying over the window colour is affine in the premultiplied channels, so it is done on
    // the small image, before scaling, without changing the result.
    std::vector<float> levels;
    levels.reserve(values.size() * 3);
    const double wr = window.redF() * 255;
    const double wg = window.greenF() * 255;
    const double wb = window.blueF() * 255;
    for (const Premultiplied &c : values) {
        const double keep = 1 - opacity * c.a;
        levels.push_back(float(wr * keep + c.r * opacity * 255));
        levels.push_back(float(wg * keep + c.g * opacity * 255));
        levels.push_back(float(wb * keep + c.b * opacity * 255));
    }
    return levels;
}

QImage OnboardingBackground::upscaled(const std::vector<float> &levels, QSize from, QSize to)
{
    const int sw = from.width();
    const int sh = from.height();
    // Three levels are expected for each source pixel; any mismatch gives a null image before an
    // index can go out of range.
    if (to.isEmpty() || from.isEmpty() || levels.size() != std::size_t(sw) * std::size_t(sh) * 3)
        return {};
    QImage result(to, QImage::Format_RGB32);
    if (result.isNull())
        return result;
    // Packs the levels into the 0x00RRGGBB words that lerp() expects, rounding them once here.
    std::vector<quint32> opaque(std::size_t(sw) * std::size_t(sh));
    for (std::size_t i = 0; i < opaque.size(); ++i)
        opaque[i] = level(levels[3 * i]) << 16 | level(levels[3 * i + 1]) << 8 | level(levels[3 * i + 2]);
    const std::vector<Tap> across = taps(sw, to.width());
    const std::vector<Tap> down = taps(sh, to.height());
    // Holds one source-wide line blended vertically, which the output pixels then blend
    // horizontally. For 100 pixels stretched to 800, a line takes 100 + 800 blends instead of
    // three for each of the 800 pixels.
    std::vector<quint32> row(static_cast<std::size_t>(sw));
    for (int y = 0; y < to.height(); ++y) {
        const Tap &v = down[std::size_t(y)];
        const quint32 *top = opaque.data() + std::size_t(v.first) * std::size_t(sw);
        const quint32 *bottom = opaque.data() + std::size_t(v.second) * std::size_t(sw);
        for (int x = 0; x < sw; ++x)
            row[std::size_t(x)] = lerp(top[x], bottom[x], v.weight);
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < to.width(); ++x) {
            const Tap &h = across[std::size_t(x)];
            // lerp() leaves the top byte zero, and Format_RGB32 expects 0xff there.
            out[x] = 0xff000000u | lerp(row[std::size_t(h.first)], row[std::size_t(h.second)], h.weight);
        }
    }
    return result;
}

// The middle point stays within 0.32 to 0.68 across and 0.35 to 0.65 down, which keeps the four
// patches convex, so inverseBilinear finds each point once. Larger swings need that checked again.
// Its two movements take about 15.7 and 20.9 seconds, and the pair repeats after about 63. At t =
// 0, the still picture of reduced motion, it is at (0.5, 0.65).
OnboardingBackground::Mesh OnboardingBackground::mesh(double t)
{
    const QColor gold = QColor::fromRgbF(0.85f, 0.66f, 0.32f);
    const QColor orange(0xFF, 0x95, 0x00);
    const QColor pink(0xFF, 0x2D, 0x55);
    const QColor clear = withOpacity(QColor(Qt::black), 0);
    // Single precision, as the points are pairs of floats.
    const float middleX = 0.5f + float(0.18 * std::sin(0.4 * t));
    const float middleY = 0.5f + float(0.15 * std::cos(0.3 * t));
    return { {
        { { 0, 0 }, clear },
        { { 0.5, 0 }, withOpacity(gold, 0.3) },
        { { 1, 0 }, clear },
        { { 0, 0.5 }, withOpacity(orange, 0.16) },
        { { middleX, middleY }, withOpacity(gold, 0.22) },
        { { 1, 0.5 }, withOpacity(pink, 0.14) },
        { { 0, 1 }, clear },
        { { 0.5, 1 }, withOpacity(orange, 0.18) },
        { { 1, 1 }, clear },
    } };
}

// Converts the nine colours on each call, so it suits single points; the image path calls colourIn
// with colours it has prepared.
QColor OnboardingBackground::colourAt(const Mesh &mesh, QPointF unit)
{
    const Premultiplied c = colourIn(mesh, premultipliedColours(mesh), unit);
    // Without alpha there is no colour to recover, and the division below would be by zero.
    if (c.a <= 0)
        return withOpacity(QColor(Qt::black), 0);
    return QColor::fromRgbF(float(std::clamp(c.r / c.a, 0.0, 1.0)),
                            float(std::clamp(c.g / c.a, 0.0, 1.0)),
                            float(std::clamp(c.b / c.a, 0.0, 1.0)), float(std::clamp(c.a, 0.0, 1.0)));
}

QImage OnboardingBackground::meshImage(double t, QSize size)
{
    return imageOf(meshValues(t, size), size);
}

QSize OnboardingBackground::imageSize(QSize widgetSize)
{
    // Rounds up, so a part-filled block still gets a pixel: 800 gives 100 and 801 gives 101. A
    // length of 0 gives 1, so the small image is not empty even for a widget without size.
    const auto part = [](int length) { return std::max(1, (length + imageDivisor - 1) / imageDivisor); };
    return { part(widgetSize.width()), part(widgetSize.height()) };
}

QImage OnboardingBackground::composed(const QImage &small, QSize size, const QColor &window,
                                      double opacity)
{
    if (small.isNull() || size.isEmpty())
        return {};
    // Ensures 32-bit premultiplied pixels, which the loop reads as QRgb and uses without
    // multiplying by alpha again.
    const QImage source = small.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<Premultiplied> values;
    values.reserve(std::size_t(source.width()) * std::size_t(source.height()));
    for (int y = 0; y < source.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x)
            values.push_back({ qRed(line[x]) / 255.0, qGreen(line[x]) / 255.0,
                               qBlue(line[x]) / 255.0, qAlpha(line[x]) / 255.0 });
    }
    return upscaled(laidOver(values, window, opacity), source.size(), size);
}

double OnboardingBackground::referenceSeconds(const QDateTime &when)
{
    // Built on the first call and kept. A moment before the reference gives a negative number of
    // seconds, which mesh() accepts like any other.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return double(reference.msecsTo(when)) / 1000.0;
}

OnboardingBackground::OnboardingBackground(const Motion *motion,
                                           std::chrono::milliseconds interval, QWidget *parent)
    : QWidget(parent)
    , m_motion(motion)
{
    // Mouse presses go through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &OnboardingBackground::advance);
    // Without a Motion object the animation counts as allowed. The pointer is only borrowed and
    // read again at each tick, so the object must outlive this widget.
    if (m_motion)
        connect(m_motion, &Motion::reduceMotionChanged, this, [this] {
            // A hidden widget need not react, since showEvent reads the setting afresh. The timer
            // is not started while hidden.
            if (isVisible())
                updateAnimation();
        });
}

OnboardingBackground::~OnboardingBackground() = default;

bool OnboardingBackground::isMotionReduced() const
{
    return m_motion && m_motion->reduceMotion();
}

void OnboardingBackground::advance()
{
    // The time comes from the clock and not from counting ticks, so late ticks make the drift skip
    // ahead instead of slowing it down.
    present(isMotionReduced() ? 0 : referenceSeconds(QDateTime::currentDateTimeUtc()), false);
}

void OnboardingBackground::present(double t, bool force)
{
    const QSize small = imageSize(size());
    const std::vector<Premultiplied> values = meshValues(t, small);
    std::vector<float> levels = laidOver(values, palette().color(QPalette::Window), opacity);
    // The middle point drifts by a fraction of a colour level per tick: a tick that would change
    // no level by half a step or more would draw the same picture, so it is left out.
    if (!force && m_frame.size() == small && levels.size() == m_shownLevels.size()) {
        // The comparison is with the levels last shown, not last computed, so small steps add up.
        // At 0.2 of a level per tick, two ticks are left out and the third, at 0.6, is drawn.
        float change = 0;
        for (std::size_t i = 0; i < levels.size(); ++i)
            change = std::max(change, std::abs(levels[i] - m_shownLevels[i]));
        if (change < 0.5f)
            return;
    }
    // Changes only with the picture, so a tick left out keeps the old time, which resizes and
    // palette changes then draw again.
    m_frameTime = t;
    m_frame = imageOf(values, small);
    m_shownLevels = std::move(levels);
    // compose() reads m_frame's size and m_shownLevels, so both must be set before it.
    compose();
    update();
}

void OnboardingBackground::compose()
{
    // The picture is made in device pixels: a widget of 400 by 300 at ratio 2 gets 800 by 600,
    // scaled up from 50 by 38. Storing the ratio on the image makes it draw at the widget's own
    // size.
    const qreal ratio = devicePixelRatioF();
    m_composed = upscaled(m_shownLevels, m_frame.size(), (QSizeF(size()) * ratio).toSize());
    m_composed.setDevicePixelRatio(ratio);
}

void OnboardingBackground::updateAnimation()
{
    // A showing draws the picture of now even where it looks like the one drawn before (the
    // mesh comes back near its earlier shapes), so the frame's time is now's from the start.
    present(isMotionReduced() ? 0 : referenceSeconds(QDateTime::currentDateTimeUtc()), true);
    // Under reduced motion the one frame just drawn stays, and no tick follows it.
    if (isMotionReduced())
        m_timer.stop();
    else
        m_timer.start();
}

void OnboardingBackground::paintEvent(QPaintEvent *)
{
    // A move to a screen of another scale changes the device size without a resize.
    if (!m_frame.isNull()
        && (m_composed.devicePixelRatio() != devicePixelRatioF()
            || m_composed.deviceIndependentSize() != QSizeF(size())))
        compose();
    QPainter painter(this);
    // With no picture to draw, as when the widget is empty, the plain window colour stands in.
    if (m_composed.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    painter.drawImage(QPointF(0, 0), m_composed);
}

void OnboardingBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the time of the frame shown, so that resizing does not make the gradient jump. It is
    // forced because the picture must fit the new size even where the small image's size stays the
    // same.
    present(m_frameTime, true);
}

void OnboardingBackground::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void OnboardingBackground::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The last frame is kept; the next showing replaces it and starts the timer again.
    m_timer.stop();
}

void OnboardingBackground::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The window colour is mixed into the stored levels, so a new palette needs them computed
    // again, at the same time as before.
    if (event->type() == QEvent::PaletteChange)
        present(m_frameTime, true);
}

} // namespace mopsel
