// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/SharingServiceList.h"

#include <optional>
#include <utility>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// Turns clipboard items into share objects and hands them to the desktop's e-mail program. The
// static functions map an item to its kind and to text, link or file objects; services() gives
// what to offer for a kind, and perform() builds the command line from the objects and runs the
// launcher. Program lookup and launcher are passed in as functions, with shared() supplying the
// real ones. Lookup results stay in m_cache for the life of the list.
class EmailService final : public SharingService
{
public:
    EmailService(QString program, SharingServiceList::Launcher launch)
        : m_program(std::move(program))
        , m_launch(std::move(launch))
    {
    }

    QString title() const override { return L10n::text({ .en = u"Email", .zh = u"電子郵件" }); }
    QString symbol() const override { return QStringLiteral("envelope"); }

    bool perform(const QList<ShareObject> &objects) override
    {
        // An empty launcher counts as a failed start, since calling an empty std::function would
        // throw.
        const bool started
            = m_launch && m_launch(m_program, SharingServiceList::emailArguments(objects));
        if (!started)
            qCWarning(lcUi) << "the e-mail program could not be started";
        return started;
    }

private:
    QString m_program;
    SharingServiceList::Launcher m_launch;
};

// A link only when the whole text is one web address or other absolute address.
std::optional<QUrl> linkOf(const QString &text)
{
    // Strict parsing rejects text with spaces inside, so a sentence holding a link is no link. A
    // bare host name parses as a relative path without a scheme and is refused below.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

SharingServiceList::SharingServiceList(ProgramFinder find, Launcher launch)
    : m_find(std::move(find))
    , m_launch(std::move(launch))
{
}

SharingServiceList::~SharingServiceList() = default;

SharingServiceList &SharingServiceList::shared()
{
    static SharingServiceList list(
        [](const QString &name) { return QStandardPaths::findExecutable(name); },
        [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        });
    return list;
}

QList<std::shared_ptr<SharingService>> SharingServiceList::services(Kind kind)
{
    // An empty list is a hit too: a program found missing is not searched for again.
    if (const auto found = m_cache.constFind(int(kind)); found != m_cache.cend())
        return *found;
    ++m_lookups;
    QList<std::shared_ptr<SharingService>> list;
    // The kind picks the cache slot, not the program, so the same lookup runs once for each kind
    // asked for.
    const QString email = m_find ? m_find(QStringLiteral("xdg-email")) : QString();
    // The service takes its own copies of path and launcher and so does not depend on the list's
    // lifetime.
    if (!email.isEmpty())
        list.append(std::make_shared<EmailService>(email, m_launch));
    m_cache.insert(int(kind), list);
    return list;
}

SharingServiceList::Kind SharingServiceList::kindOf(const ClipboardItem &item)
{
    switch (item.type) {
    case ItemType::text:
    case ItemType::rtf:
        return Kind::text;
    case ItemType::url:
        return Kind::url;
    case ItemType::image:
    case ItemType::file:
        return Kind::file;
    }
    return Kind::text;
}

QList<ShareObject> SharingServiceList::shareContent(const ClipboardItem &item)
{
    switch (item.type) {
    case ItemType::text:
        return { { ShareObject::Kind::text, item.content } };
    case ItemType::rtf:
        return { { ShareObject::Kind::text, item.preview } };
    case ItemType::image:
        if (const std::optional<QString> path = item.imagePath())
            return { { ShareObject::Kind::file, *path } };
        return {};
    case ItemType::url:
        if (const std::optional<QUrl> url = linkOf(item.content))
            return { { ShareObject::Kind::url, url->toString() } };
        return {};
    case ItemType::file: {
        // The content holds one path per line. Vanished files are dropped one by one, so the
        // result may be empty.
        QList<ShareObject> files;
        for (const QString &line : item.content.toString().split(u'\n', Qt::SkipEmptyParts)) {
            if (QFileInfo::exists(line))
                files.append({ ShareObject::Kind::file, line });
        }
        return files;
    }
    }
    return {};
}

QList<ShareObject> SharingServiceList::shareContents(const QList<ClipboardItem> &items)
{
    QList<ShareObject> objects;
    for (const ClipboardItem &item : items)
        objects += shareContent(item);
    return objects;
}

QStringList SharingServiceList::emailArguments(const QList<ShareObject> &objects)
{
    QStringList body;
    QStringList attachments;
    for (const ShareObject &object : objects) {
        if (object.kind == ShareObject::Kind::file) {
            // Checked again, as a file can go between shareContent() and this call.
            if (QFileInfo::exists(object.value))
                attachments.append(object.value);
        } else {
            body.append(object.value);
        }
    }
    // Texts "a" and "b" with one file /x give: --utf8, --body, "a\nb", --attach, /x.
    QStringList arguments { QStringLiteral("--utf8") };
    if (!body.isEmpty())
        arguments << QStringLiteral("--body") << body.join(u'\n');
    for (const QString &file : attachments)
        arguments << QStringLiteral("--attach") << file;
    return arguments;
}

} // namespace mopsel
