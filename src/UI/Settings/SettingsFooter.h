// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QUrl>
#include <QWidget>

class QPushButton;

namespace mopsel {

// The line under every settings page: the gold paw, "Mopsel" with the version and build, and,
// when the build names an http or https web site, "·" and the link to it. GUI thread only.
class SettingsFooter final : public QWidget
{
    Q_OBJECT

public:
    SettingsFooter(const QString &websiteURL, std::function<void(const QUrl &)> openURL,
                   QWidget *parent = nullptr);

    // "<version> (build <number>)": "1.0" for an empty version, "dev" for an empty number.
    static QString versionString(const QString &shortVersion, const QString &buildNumber);
    // The same for this build.
    static QString versionString();
    // The web-site address as a link: only an http or https address with a host; none otherwise
    // (the build's empty default included).
    static std::optional<QUrl> websiteLink(const QString &address);

    // The link, when shown.
    QPushButton *link() const { return m_link; }

private:
    QPushButton *m_link = nullptr;
};

} // namespace mopsel
