// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingBackground.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTimeZone>

#include "Core/Settings/Motion.h"

namespace mopsel {

namespace {

struct Premultiplied
{
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;
};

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

double smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

double cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

// The patch coordinates (s along the top edge, t down the left edge) of `p` in the quadrilateral
// a (top left), b (top right), c (bottom right), d (bottom left), clamped to the patch.
QPointF inverseBilinear(QPointF p, QPointF a, QPointF b, QPointF c, QPointF d)
{
    const QPointF e = b - a;
    const QPointF f = d - a;
    const QPointF g = a - b + c - d;
    const QPointF h = p - a;
    const double k2 = cross(g, f);
    const double k1 = cross(e, f) + cross(h, g);
    const double k0 = cross(h, e);
    const auto sFor = [&](double t) {
        const QPointF denominator = e + g * t;
        const QPointF numerator = h - f * t;
        return std::abs(denominator.x()) >= std::abs(denominator.y())
            ? numerator.x() / denominator.x()
            : numerator.y() / denominator.y();
    };
    const auto inside = [](double v) { return v >= -1e-9 && v <= 1 + 1e-9; };
    double t = 0;
    double s = 0;
    if (std::abs(k2) < 1e-12) {
        t = std::abs(k1) < 1e-12 ? 0 : -k0 / k1;
        s = sFor(t);
    } else {
        const double root = std::sqrt(std::max(0.0, k1 * k1 - 4 * k0 * k2));
        t = (-k1 - root) / (2 * k2);
        s = sFor(t);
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
    if (along <= middleAlong) {
        const double span = middleAlong - startAlong;
        return span <= 0 ? middleAcross
                         : startAcross + (middleAcross - startAcross) * (along - startAlong) / span;
    }
    const double span = endAlong - middleAlong;
    return span <= 0 ? middleAcross
                     : middleAcross + (endAcross - middleAcross) * (along - middleAlong) / span;
}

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
    const int column = p.x() < columnX ? 0 : 1;
    const int row = p.y() < rowY ? 0 : 1;
    const int topLeft = row * OnboardingBackground::columns + column;
    const int topRight = topLeft + 1;
    const int bottomLeft = topLeft + OnboardingBackground::columns;
    const int bottomRight = bottomLeft + 1;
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

QColor OnboardingBackground::colourAt(const Mesh &mesh, QPointF unit)
{
    const Premultiplied c = colourIn(mesh, premultipliedColours(mesh), unit);
    if (c.a <= 0)
        return withOpacity(QColor(Qt::black), 0);
    return QColor::fromRgbF(float(std::clamp(c.r / c.a, 0.0, 1.0)),
                            float(std::clamp(c.g / c.a, 0.0, 1.0)),
                            float(std::clamp(c.b / c.a, 0.0, 1.0)), float(std::clamp(c.a, 0.0, 1.0)));
}

QImage OnboardingBackground::meshImage(double t, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    const Mesh points = mesh(t);
    const std::array<Premultiplied, 9> colours = premultipliedColours(points);
    const auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double v = (y + 0.5) / size.height();
        for (int x = 0; x < size.width(); ++x) {
            const Premultiplied c = colourIn(points, colours, { (x + 0.5) / size.width(), v });
            line[x] = qRgba(channel(c.r), channel(c.g), channel(c.b), channel(c.a));
        }
    }
    return image;
}

QSize OnboardingBackground::imageSize(QSize widgetSize)
{
    const auto part = [](int length) { return std::max(1, (length + imageDivisor - 1) / imageDivisor); };
    return { part(widgetSize.width()), part(widgetSize.height()) };
}

double OnboardingBackground::referenceSeconds(const QDateTime &when)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return double(reference.msecsTo(when)) / 1000.0;
}

OnboardingBackground::OnboardingBackground(const Motion *motion,
                                           std::chrono::milliseconds interval, QWidget *parent)
    : QWidget(parent)
    , m_motion(motion)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &OnboardingBackground::advance);
    if (m_motion)
        connect(m_motion, &Motion::reduceMotionChanged, this, [this] {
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
    m_frameTime = isMotionReduced() ? 0 : referenceSeconds(QDateTime::currentDateTimeUtc());
    m_frame = meshImage(m_frameTime, imageSize(size()));
    update();
}

void OnboardingBackground::updateAnimation()
{
    advance();
    if (isMotionReduced())
        m_timer.stop();
    else
        m_timer.start();
}

void OnboardingBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (m_frame.isNull())
        return;
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), m_frame);
}

void OnboardingBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_frame.size() != imageSize(size())) {
        m_frame = meshImage(m_frameTime, imageSize(size()));
        update();
    }
}

void OnboardingBackground::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void OnboardingBackground::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace mopsel
