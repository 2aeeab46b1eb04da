// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/ImageEditing/ForegroundCutout.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QColorSpace>
#include <QRgb>

namespace mopsel::ForegroundCutout {

namespace {

// GrabCut's cost grows with the pixel count and a subject's outline needs no more detail than
// this; the mask is scaled back up to the full image afterwards.
constexpr int kWorkingSide = 320;
constexpr int kIterations = 3;
// The seeded border band, as a share of the shorter side (at least two pixels).
constexpr double kBorderShare = 0.02;
// A result is a subject only when it covers some of the image but not all of the seeded inside.
constexpr double kMinSubjectShare = 0.002;
constexpr double kMaxSubjectShareOfInside = 0.97;
// ... and when its colours stand apart from the background's: the mean colour distance, in
// 8-bit levels, relative to the background's own spread.
constexpr double kMinSeparation = 1.0;

// Colour statistics of the pixels of a mask.
struct Stats
{
    cv::Scalar mean;
    double spread = 0; // root of the summed channel variances
};

Stats stats(const cv::Mat &bgr, const cv::Mat &mask)
{
    cv::Scalar mean;
    cv::Scalar stddev;
    cv::meanStdDev(bgr, mean, stddev, mask);
    return { mean,
             std::sqrt(stddev[0] * stddev[0] + stddev[1] * stddev[1] + stddev[2] * stddev[2]) };
}

double distance(const cv::Scalar &a, const cv::Scalar &b)
{
    const double d0 = a[0] - b[0];
    const double d1 = a[1] - b[1];
    const double d2 = a[2] - b[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// The subject mask at working size (255 subject, 0 background), or an empty Mat.
cv::Mat subjectMask(const QImage &working)
{
    // Transparent pixels read as black here, so an already cut-out image finds its old subject.
    const QImage rgb = working.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()),
                       size_t(rgb.bytesPerLine()));
    const int border
        = std::max(2, int(std::lround(kBorderShare * std::min(rgb.width(), rgb.height()))));
    const cv::Rect inside(border, border, rgb.width() - 2 * border, rgb.height() - 2 * border);
    if (inside.width < 4 || inside.height < 4)
        return {};

    cv::Mat labels(view.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
    cv::Mat backgroundModel;
    cv::Mat foregroundModel;
    cv::grabCut(view, labels, inside, backgroundModel, foregroundModel, kIterations,
                cv::GC_INIT_WITH_RECT);

    cv::Mat subject = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
    // Specks of noise that GrabCut keeps are no subject.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    cv::morphologyEx(subject, subject, cv::MORPH_OPEN, kernel);

    const double count = cv::countNonZero(subject);
    const double total = double(subject.total());
    const double insideTotal = double(inside.area());
    if (count < kMinSubjectShare * total || count > kMaxSubjectShareOfInside * insideTotal)
        return {};

    cv::Mat background;
    cv::bitwise_not(subject, background);
    const Stats fg = stats(view, subject);
    const Stats bg = stats(view, background);
    if (distance(fg.mean, bg.mean) < kMinSeparation * std::max(bg.spread, 8.0)
        && std::abs(fg.spread - bg.spread) < kMinSeparation * std::max(bg.spread, 8.0))
        return {};
    return subject;
}

} // namespace

std::optional<QImage> cutOut(const QImage &premultiplied)
{
    Q_ASSERT(premultiplied.format() == QImage::Format_ARGB32_Premultiplied);
    if (premultiplied.isNull())
        return std::nullopt;
    const int longer = std::max(premultiplied.width(), premultiplied.height());
    const QImage working = longer > kWorkingSide
        ? premultiplied.scaled(
            premultiplied.size().scaled(kWorkingSide, kWorkingSide, Qt::KeepAspectRatio),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        : premultiplied;
    if (working.isNull())
        return std::nullopt;

    cv::Mat fullMask;
    try {
        const cv::Mat mask = subjectMask(working);
        if (mask.empty())
            return std::nullopt;
        cv::resize(mask, fullMask, cv::Size(premultiplied.width(), premultiplied.height()), 0, 0,
                   cv::INTER_LINEAR);
    } catch (const cv::Exception &) {
        // OpenCV reports failures by throwing; here they mean "no subject".
        return std::nullopt;
    }

    QImage out(premultiplied.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    out.setColorSpace(premultiplied.colorSpace());
    for (int y = 0; y < out.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y));
        const uchar *m = fullMask.ptr<uchar>(y);
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const uint keep = m[x];
            if (keep == 255) {
                dst[x] = src[x];
            } else if (keep == 0) {
                dst[x] = 0;
            } else {
                // Premultiplied colour scales with its alpha.
                const QRgb p = src[x];
                dst[x] = qRgba(int(qRed(p) * keep / 255), int(qGreen(p) * keep / 255),
                               int(qBlue(p) * keep / 255), int(qAlpha(p) * keep / 255));
            }
        }
    }
    return out;
}

} // namespace mopsel::ForegroundCutout
