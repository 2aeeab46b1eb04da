// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "UI/Shared/BuildInfo.h"
#include "UI/Shared/PaintedText.h"

class QPushButton;

namespace mopsel {

// The about window's content: the mascot illustration, the name, the version and build, the
// tagline and, under a divider, the credit line, the web-site link (only for an http or https
// address) and the rights notice. Its texts are chosen once, when it is made, and never follow a
// later language change. GUI thread only.
class AboutView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutView)

public:
    static constexpr int contentWidth = 340;
    static constexpr qreal illustrationSize = 150;

    struct Options
    {
        // The illustration's name among the program's pictures; the symbol stands in without it.
        QString imageName = QStringLiteral("AboutDog");
        QString websiteURL = QString::fromUtf8(BuildInfo::websiteURL);
        std::function<void(const QUrl &)> openURL {};
    };

    struct Layout
    {
        QSize size;
        QRectF illustration;
        // False when the symbol stands in for the missing illustration.
        bool hasIllustration = false;
        PaintedText name;
        PaintedText version;
        PaintedText tagline;
        QRectF divider;
        PaintedText credit;
        std::optional<QRectF> link;
        PaintedText notice;
    };

    explicit AboutView(Options options, QWidget *parent = nullptr);

    // "<version> (build <number>)" of this build: "1.0" for an empty version, "dev" without a
    // build number.
    static QString versionString();
    static QString versionString(const QString &shortVersion, const QString &buildNumber);

    const Layout &layout() const { return m_layout; }
    // The web-site link, when shown.
    QPushButton *link() const { return m_link; }
    QSize sizeHint() const override { return m_layout.size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Layout m_layout;
    QPixmap m_picture;
    QPushButton *m_link = nullptr;
};

} // namespace mopsel
