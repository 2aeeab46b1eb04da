// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/SettingsFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Core/Localization/L10n.h"
#include "UI/Shared/BuildInfo.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Lays out one centred line: a paw, the version text and, if the web-site address passes
// websiteLink(), a dot and a link button. The static functions work out the text and check the
// address without needing a widget. A click on the link only hands the checked URL to the caller's
// function.
constexpr int footerTextSize = 11;

QLabel *footerLabel(const QString &text, QPalette::ColorRole role)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::system(footerTextSize));
    label->setForegroundRole(role);
    return label;
}

} // namespace

// Each part falls back on its own: "2.3" with an empty number gives "2.3 (build dev)", and two
// empty strings give "1.0 (build dev)".
QString SettingsFooter::versionString(const QString &shortVersion, const QString &buildNumber)
{
    return (shortVersion.isEmpty() ? QStringLiteral("1.0") : shortVersion)
        + QLatin1String(" (build ") + (buildNumber.isEmpty() ? QStringLiteral("dev") : buildNumber)
        + u')';
}

QString SettingsFooter::versionString()
{
    return versionString(QString::fromUtf8(BuildInfo::version),
                         QString::fromUtf8(BuildInfo::buildNumber));
}

// Strict parsing makes a malformed address invalid instead of repairing it. A bare host name is
// refused because it has no scheme, and a mailto address because its scheme is neither of the two.
std::optional<QUrl> SettingsFooter::websiteLink(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return url;
    return std::nullopt;
}

SettingsFooter::SettingsFooter(const QString &websiteURL, std::function<void(const QUrl &)> openURL,
                               QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(6);
    row->addStretch(1);

    auto *paw = new QLabel;
    // Rendered once, for the light appearance and the pixel ratio at construction; a later palette
    // change does not recolour it.
    paw->setPixmap(Symbols::pixmap(u"pawprint.fill", 9,
                                   DynamicColors::resolvedColor(DynamicColors::mopselGold(), false),
                                   devicePixelRatioF()));
    row->addWidget(paw, 0, Qt::AlignVCenter);
    row->addWidget(
        footerLabel(QStringLiteral("Mopsel ") + versionString(), QPalette::PlaceholderText));

    // Without an accepted address m_link stays null, so callers of link() must check it.
    if (const std::optional<QUrl> link = websiteLink(websiteURL)) {
        const QUrl url = *link;
        row->addWidget(footerLabel(QStringLiteral("·"), QPalette::PlaceholderText));
        m_link = new QPushButton(L10n::text({ .en = u"Official Website", .zh = u"官方網站" }));
        m_link->setFlat(true);
        m_link->setCursor(Qt::PointingHandCursor);
        m_link->setFont(Fonts::system(footerTextSize));
        // Tab reaches the link, but a mouse click does not move the focus to it.
        m_link->setFocusPolicy(Qt::TabFocus);
        m_link->setStyleSheet(
            QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"));
        // The URL is captured by value and the function is moved in, because both must outlive
        // this constructor. With an empty function a click does nothing.
        connect(m_link, &QPushButton::clicked, this, [url, openURL = std::move(openURL)] {
            if (openURL)
                openURL(url);
        });
        row->addWidget(m_link);
    }
    // Together with the stretch at the start this keeps the line centred at any width.
    row->addStretch(1);
}

} // namespace mopsel
