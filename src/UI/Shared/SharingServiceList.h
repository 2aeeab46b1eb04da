// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

// One thing handed to a sharing service.
struct ShareObject
{
    enum class Kind {
        text,
        url,
        file,
    };
    Kind kind = Kind::text;
    // The text, the link, or the file's path.
    QString value;

    bool operator==(const ShareObject &) const = default;
};

// A way of sharing that the desktop offers.
class SharingService
{
public:
    virtual ~SharingService() = default;
    // As shown in the Share submenu.
    virtual QString title() const = 0;
    virtual QString symbol() const = 0;
    // Hands the objects over; false when the service could not be started.
    virtual bool perform(const QList<ShareObject> &objects) = 0;
};

// The desktop's sharing services per kind of content, asked for once per kind and kept for the
// program's run: services that appear or go while it runs are seen at the next launch. Here the
// one service is the desktop's e-mail through xdg-email, for every kind, when it is installed;
// without it the list is empty and the card menu shows no Share entry.
//
// The process-wide list is shared(); tests make their own with a fake program lookup and
// launcher. GUI thread only.
class SharingServiceList final
{
public:
    enum class Kind {
        text,
        url,
        file,
    };

    // The full path of an installed program, empty when it is not installed.
    using ProgramFinder = std::function<QString(const QString &name)>;
    // Starts a program with an argument list (never through a shell); false when it could not.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

    SharingServiceList(ProgramFinder find, Launcher launch);
    ~SharingServiceList();
    SharingServiceList(const SharingServiceList &) = delete;
    SharingServiceList &operator=(const SharingServiceList &) = delete;

    // Looks programs up on the PATH and starts them detached.
    static SharingServiceList &shared();

    QList<std::shared_ptr<SharingService>> services(Kind kind);
    // How many kinds have been looked up.
    int lookupCount() const { return m_lookups; }

    // The kind of a card: text and rich text give text, a link url, an image and a file item
    // file.
    static Kind kindOf(const ClipboardItem &item);
    // What one item gives a service: its text (a rich text's plain text), its link when the
    // text forms one, its image's stored file, or each of its files that exists now.
    static QList<ShareObject> shareContent(const ClipboardItem &item);
    // Every item's objects, in the items' order.
    static QList<ShareObject> shareContents(const QList<ClipboardItem> &items);

    // The e-mail service's arguments for xdg-email: the texts and links as one body, one
    // attachment per file that exists.
    static QStringList emailArguments(const QList<ShareObject> &objects);

private:
    ProgramFinder m_find;
    Launcher m_launch;
    QHash<int, QList<std::shared_ptr<SharingService>>> m_cache;
    int m_lookups = 0;
};

} // namespace mopsel
