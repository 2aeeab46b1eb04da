// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/ImageEditing/PhotoEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

#include <QColorSpace>
#include <QRgb>

namespace mopsel::PhotoEffects {

namespace {

using ImageEditService::Filter;

// Sums of the matrix tables are kept at this many steps per 8-bit level, so the tone curve sees
// 12 bits of the mixed value and smooth gradients do not band.
constexpr int kSubSteps = 16;
// The curve tables have 4096 slots, so the highest index a mixed value may take is 4095.
constexpr int kCurveSize = 256 * kSubSteps;

// Input level x and output level y, both as fractions of full scale.
struct Point
{
    double x;
    double y;
};

// A tone curve through its control points (x rising from 0 to 1), monotone cubic between them
// (Fritsch-Carlson), so a curve never overshoots or turns back on itself.
class ToneCurve
{
public:
    // Computes one tangent per control point up front, so evaluating the curve only has to find
    // the segment and blend. At least two points with strictly rising x are required: the slopes
    // divide by the x distance, and the end tangents read the first and last slope.
    ToneCurve(std::initializer_list<Point> points)
        : m_points(points)
    {
        const size_t n = m_points.size();
        std::vector<double> delta(n - 1);
        for (size_t i = 0; i + 1 < n; ++i)
            delta[i] = (m_points[i + 1].y - m_points[i].y) / (m_points[i + 1].x - m_points[i].x);
        m_tangents.assign(n, 0.0);
        m_tangents[0] = delta[0];
        m_tangents[n - 1] = delta[n - 2];
        // Neighbouring slopes of opposite sign, or a flat one, mean a peak or a plateau, where the
        // tangent must be zero. Otherwise it is the mean: slopes 0.84 and 1.2 give 1.02.
        for (size_t i = 1; i + 1 < n; ++i)
            m_tangents[i] = delta[i - 1] * delta[i] <= 0 ? 0.0 : (delta[i - 1] + delta[i]) / 2;
        for (size_t i = 0; i + 1 < n; ++i) {
            // A level segment stays level only with zero tangents at both ends; skipping it also
            // avoids dividing by zero below.
            if (delta[i] == 0) {
                m_tangents[i] = m_tangents[i + 1] = 0;
                continue;
            }
            const double a = m_tangents[i] / delta[i];
            const double b = m_tangents[i + 1] / delta[i];
            const double h = a * a + b * b;
            // Tangents too steep for the segment would make the cubic overshoot, so the pair is
            // shrunk onto a circle of radius 3. With a = 4 and b = 3, h is 25 and t is 0.6, giving
            // 2.4 and 1.8 times the slope. Shrinking never breaks the limit already met by the
            // segment before.
            if (h > 9) {
                const double t = 3 / std::sqrt(h);
                m_tangents[i] = t * a * delta[i];
                m_tangents[i + 1] = t * b * delta[i];
            }
        }
    }

    double operator()(double x) const
    {
        // Inputs outside the points take the end values. These two returns also keep the segment
        // search below from running past the last point.
        if (x <= m_points.front().x)
            return m_points.front().y;
        if (x >= m_points.back().x)
            return m_points.back().y;
        size_t i = 0;
        while (x > m_points[i + 1].x)
            ++i;
        const double h = m_points[i + 1].x - m_points[i].x;
        const double t = (x - m_points[i].x) / h;
        const double t2 = t * t;
        const double t3 = t2 * t;
        // The cubic Hermite form: t = 0 gives the left y and t = 1 the right y. The tangents are
        // per unit of x while t runs over the segment, hence the factor h.
        return (2 * t3 - 3 * t2 + 1) * m_points[i].y + (t3 - 2 * t2 + t) * h * m_tangents[i]
            + (-2 * t3 + 3 * t2) * m_points[i + 1].y + (t3 - t2) * h * m_tangents[i + 1];
    }

private:
    std::vector<Point> m_points;
    std::vector<double> m_tangents;
};

using Matrix = std::array<std::array<double, 3>, 3>;

// Saturation about the luminance (Rec. 709 weights): 0 is grey, 1 unchanged, above 1 richer.
Matrix saturation(double s, std::array<double, 3> weights = { 0.2126, 0.7152, 0.0722 })
{
    // Rows are output channels and columns input channels. Each row sums to 1 when the weights do,
    // so greys keep their level. For s = 1.35 the red row is about 1.276, -0.250, -0.025:
    // coefficients can be negative or above 1.
    Matrix m {};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            m[row][col] = (1 - s) * weights[col] + (row == col ? s : 0.0);
    }
    return m;
}

// Each output channel scaled, for tints.
Matrix tinted(Matrix m, std::array<double, 3> gains)
{
    // Scaling a whole row changes what greys become: a blue gain of 0.92 turns grey 200 into 184
    // before the curve.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            m[row][col] *= gains[row];
    }
    return m;
}

struct Recipe
{
    Matrix matrix;
    ToneCurve red;
    ToneCurve green;
    ToneCurve blue;
};

// Saturation 0 makes all three rows equal to the weights, and the shared curve then keeps red,
// green and blue identical.
Recipe grey(std::array<double, 3> weights, const ToneCurve &curve)
{
    return { saturation(0, weights), curve, curve, curve };
}

// Our own looks for the eight effects; only their character (grey or colour, contrast, tint)
// follows the names, the numbers are ours.
Recipe recipe(Filter filter)
{
    switch (filter) {
    case Filter::mono:
        return grey({ 0.2126, 0.7152, 0.0722 }, ToneCurve { { 0, 0 }, { 1, 1 } });
    case Filter::noir:
        // An S-shaped curve: a quarter goes down to 0.13 and three quarters up to 0.88, while the
        // middle stays put.
        return grey({ 0.30, 0.59, 0.11 },
                    ToneCurve { { 0, 0 }, { 0.25, 0.13 }, { 0.5, 0.5 }, { 0.75, 0.88 }, { 1, 1 } });
    case Filter::tonal:
        return grey({ 0.2126, 0.7152, 0.0722 },
                    ToneCurve { { 0, 0.06 }, { 0.5, 0.53 }, { 1, 0.96 } });
    case Filter::chrome:
        return { saturation(1.35), ToneCurve { { 0, 0 }, { 0.25, 0.21 }, { 0.75, 0.81 }, { 1, 1 } },
                 ToneCurve { { 0, 0 }, { 0.25, 0.21 }, { 0.75, 0.81 }, { 1, 1 } },
                 ToneCurve { { 0, 0 }, { 0.25, 0.22 }, { 0.75, 0.80 }, { 1, 1 } } };
    case Filter::fade:
        // Raised lower ends and lowered upper ends flatten the contrast; black comes out as 31,
        // 28, 36.
        return { saturation(0.65), ToneCurve { { 0, 0.12 }, { 0.5, 0.53 }, { 1, 0.94 } },
                 ToneCurve { { 0, 0.11 }, { 0.5, 0.51 }, { 1, 0.93 } },
                 ToneCurve { { 0, 0.14 }, { 0.5, 0.50 }, { 1, 0.90 } } };
    case Filter::instant:
        return { tinted(saturation(0.85), { 1.04, 1.0, 0.92 }),
                 ToneCurve { { 0, 0.08 }, { 0.5, 0.56 }, { 1, 0.98 } },
                 ToneCurve { { 0, 0.06 }, { 0.5, 0.52 }, { 1, 0.95 } },
                 ToneCurve { { 0, 0.10 }, { 0.5, 0.46 }, { 1, 0.86 } } };
    case Filter::process:
        // The blue curve starts highest, at 0.12 against 0.03 for red, so the shadows turn bluish.
        return { saturation(0.8),
                 ToneCurve { { 0, 0.03 }, { 0.3, 0.24 }, { 0.7, 0.70 }, { 1, 0.93 } },
                 ToneCurve { { 0, 0.05 }, { 0.3, 0.29 }, { 0.7, 0.74 }, { 1, 0.98 } },
                 ToneCurve { { 0, 0.12 }, { 0.3, 0.35 }, { 0.7, 0.76 }, { 1, 1.00 } } };
    case Filter::transfer:
        return { tinted(saturation(0.9), { 1.05, 1.0, 0.9 }),
                 ToneCurve { { 0, 0.05 }, { 0.35, 0.38 }, { 0.7, 0.79 }, { 1, 1 } },
                 ToneCurve { { 0, 0.02 }, { 0.5, 0.50 }, { 1, 0.95 } },
                 ToneCurve { { 0, 0.00 }, { 0.5, 0.42 }, { 1, 0.82 } } };
    }
    // Reached only by a value outside the cases above; it gives the same result as mono.
    return grey({ 0.2126, 0.7152, 0.0722 }, ToneCurve { { 0, 0 }, { 1, 1 } });
}

// The recipe baked into integer tables: per output channel, one table per input channel
// (matrix coefficient times level, in sub-steps) and one curve over the summed sub-steps.
struct Tables
{
    // Indexed by output channel, input channel, level. The entries are signed because coefficients
    // can be negative.
    std::array<std::array<std::array<int, 256>, 3>, 3> mix {};
    std::array<std::array<quint8, kCurveSize>, 3> curve {};
};

// Does the floating-point work once per image, leaving table lookups and integer sums for each
// pixel.
Tables bake(const Recipe &r)
{
    Tables t;
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            for (int level = 0; level < 256; ++level)
                t.mix[out][in][level] = int(std::lround(r.matrix[out][in] * level * kSubSteps));
        }
    }
    // The order must match the matrix rows and the channel numbers that apply() passes: 0 red, 1
    // green, 2 blue.
    const std::array<const ToneCurve *, 3> curves = { &r.red, &r.green, &r.blue };
    for (int out = 0; out < 3; ++out) {
        for (int i = 0; i < kCurveSize; ++i) {
            // Dividing by the last index rather than the size makes the final slot land exactly on
            // x = 1.
            const double x = double(i) / double(kCurveSize - 1);
            const double y = std::clamp((*curves[out])(x), 0.0, 1.0);
            t.curve[out][i] = quint8(std::lround(y * 255));
        }
    }
    return t;
}

// One output channel of a pixel, from its straight 8-bit input levels.
inline int channel(const Tables &t, int out, int r, int g, int b)
{
    const int sum = t.mix[out][0][r] + t.mix[out][1][g] + t.mix[out][2][b];
    // Saturation above 1 can leave the table at both ends: with chrome, pure red sums to about
    // 5204 for red and -304 for green, which become 4095 and 0.
    return t.curve[out][std::clamp(sum, 0, kCurveSize - 1)];
}

} // namespace

QImage apply(const QImage &premultiplied, Filter filter)
{
    Q_ASSERT(premultiplied.format() == QImage::Format_ARGB32_Premultiplied);
    const Tables tables = bake(recipe(filter));
    QImage out(premultiplied.size(), QImage::Format_ARGB32_Premultiplied);
    // An empty input or a failed allocation gives a null image, which has no lines to write to.
    if (out.isNull())
        return out;
    // The new image starts without a colour space; without this copy the same numbers could be
    // shown as other colours.
    out.setColorSpace(premultiplied.colorSpace());
    const int width = premultiplied.width();
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y));
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = src[x];
            const int a = qAlpha(p);
            if (a == 0) {
                dst[x] = 0;
                continue;
            }
            // The curves are not linear, so they need the real colour: half-transparent white is
            // stored as about 128 and would otherwise be treated as mid grey.
            const QRgb straight = a == 255 ? p : qUnpremultiply(p);
            const int r = qRed(straight);
            const int g = qGreen(straight);
            const int b = qBlue(straight);
            const QRgb result = qRgba(channel(tables, 0, r, g, b), channel(tables, 1, r, g, b),
                                      channel(tables, 2, r, g, b), a);
            dst[x] = a == 255 ? result : qPremultiply(result);
        }
    }
    return out;
}

} // namespace mopsel::PhotoEffects
