// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/ItemCardView.h"

#include <array>

#include <QFileInfo>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "UI/Panel/Cards/CardViewState.h"

namespace mopsel::ItemCardView {

namespace {

QString characters(QStringView text)
{
    return L10n::text({ .en = u"%1 characters", .zh = u"%1 字元" })
        .arg(TextUtils::graphemeCount(text));
}

// The first line of an image's preview is the capture word and the size, in the language the
// interface had when the image was captured, which need not be today's.
QString imageFooter(const QString &preview)
{
    // Each word ends in its separating space, so cutting off word.size() characters leaves the
    // size alone: "Image 800x600" becomes "800x600". Both Chinese spellings are needed because the
    // stored word does not follow a later change of language.
    static constexpr std::array<QStringView, 3> captureWords { u"Image ", u"圖片 ", u"图片 " };
    QString line;
    for (const QStringView candidate : QStringView(preview).split(u'\n')) {
        if (!candidate.isEmpty()) {
            line = candidate.toString();
            break;
        }
    }
    // At most one word is removed; a line that begins with none of them is shown whole.
    for (const QStringView word : captureWords) {
        if (line.startsWith(word)) {
            line.remove(0, word.size());
            break;
        }
    }
    // Reached for an empty preview, and when the line held nothing but the capture word and its
    // space.
    if (line.isEmpty())
        return L10n::text({ .en = u"Image", .zh = u"圖片" });
    return line;
}

QString linkFooter(const QString &content)
{
    // Strict parsing leaves malformed text invalid instead of repairing it. Text such as
    // "example.com" parses as a relative path, which is why the scheme is tested as well.
    const QUrl url(TextUtils::trimmed(content), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        if (url.isLocalFile()) {
            QString path = url.toLocalFile();
            // fileName() returns what follows the last slash, so "/home/docs/" has to become
            // "/home/docs" to give "docs". The size test keeps the root "/" from being chopped to
            // nothing.
            while (path.size() > 1 && path.endsWith(u'/'))
                path.chop(1);
            const QString name = QFileInfo(path).fileName();
            return name.isEmpty() ? path : name;
        }
        // The encoded form shows an international host name in its ASCII spelling. An address
        // without a host, such as a mailto: link, falls through to the general label.
        const QString host = url.host(QUrl::FullyEncoded);
        if (!host.isEmpty())
            return host;
    }
    return L10n::text({ .en = u"Link", .zh = u"連結" });
}

QString fileFooter(const QString &content)
{
    // Skipping empty parts keeps a trailing line break from turning one path into two files; empty
    // content counts as 0 files.
    const QStringList lines = content.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() == 1)
        return lines.first();
    return L10n::text({ .en = u"%1 files", .zh = u"%1 個檔案" }).arg(lines.size());
}

} // namespace

QString footerMeta(const ClipboardItem &item)
{
    switch (item.type) {
    case ItemType::text:
        return characters(item.content.toString());
    case ItemType::rtf:
        return characters(item.preview.toString());
    case ItemType::image:
        return imageFooter(item.preview);
    case ItemType::url:
        return linkFooter(item.content);
    case ItemType::file:
        return fileFooter(item.content);
    }
    return {};
}

bool hasNoteColor(const ClipboardItem &item, const CardViewState &state)
{
    return (item.type == ItemType::text || item.type == ItemType::rtf)
        && !state.swatchColor.has_value() && !state.isCode;
}

} // namespace mopsel::ItemCardView
