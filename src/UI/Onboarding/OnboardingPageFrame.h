// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class QLabel;

namespace mopsel {

// The illustration slot of an onboarding page: the picture of that name, read from the
// resources when the slot gets its size, fitted into the slot with its aspect ratio kept and
// centred; without one, the clipboard symbol at 64 pixels in the secondary colour, centred.
class OnboardingIllustration final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingIllustration)

public:
    static constexpr int slotHeight = 170;
    static constexpr int fallbackSymbolSize = 64;
    static constexpr QStringView fallbackSymbol = u"doc.on.clipboard.fill";

    explicit OnboardingIllustration(QString name, QWidget *parent = nullptr);
    ~OnboardingIllustration() override;

    bool showsFallback() const { return m_picture.isNull(); }
    // Where the picture (or the symbol) is drawn, in the slot's coordinates.
    QRectF drawnRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_name;
    QPixmap m_picture;
};

// Text in lines centred one by one, wrapped to the width it is given, with a fixed gap between
// lines (the onboarding subtitles).
class CentredTextBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CentredTextBlock)

public:
    CentredTextBlock(QString text, qreal lineGap, QWidget *parent = nullptr);
    ~CentredTextBlock() override;

    QString text() const { return m_text; }
    // The laid-out lines' rectangles at the current width.
    QList<QRectF> lineRects() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The lines at `width`, with each line's start and length in the text when asked.
    QList<QRectF> layoutLines(qreal width, QList<std::pair<int, int>> *ranges = nullptr) const;

    QString m_text;
    qreal m_lineGap;
};

// The frame every onboarding page is drawn in: the illustration, a large title, a centred
// subtitle and the page's own content, with the same spacing and side margins on every page; the
// room left over is shared by the space above the illustration and below the content.
class OnboardingPageFrame final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingPageFrame)

public:
    static constexpr int spacing = 18;
    static constexpr int sideMargin = 48;
    static constexpr int topSpaceMinimum = 12;
    static constexpr int bottomSpaceMinimum = 8;
    static constexpr int contentTopPadding = 4;
    static constexpr qreal subtitleLineGap = 3;

    // The texts are shown as they stand. `content` may be null (an empty content area); the
    // frame takes it over.
    OnboardingPageFrame(const QString &image, const QString &title, const QString &subtitle,
                        QWidget *content, QWidget *parent = nullptr);
    ~OnboardingPageFrame() override;

    OnboardingIllustration *illustration() const { return m_illustration; }
    QLabel *title() const { return m_title; }
    CentredTextBlock *subtitle() const { return m_subtitle; }
    QWidget *content() const { return m_content; }

private:
    OnboardingIllustration *m_illustration;
    QLabel *m_title;
    CentredTextBlock *m_subtitle;
    QWidget *m_content;
};

} // namespace mopsel
