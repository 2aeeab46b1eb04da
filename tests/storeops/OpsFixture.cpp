// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpsFixture.h"

#include <QDir>
#include <QUrl>

#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"

namespace mopsel::test {

// The language is shared by the process and some tests leave it on Chinese, so it is put back
// here, also after a test that stopped early at a failed assertion.
void OpsFixture::TearDown()
{
    L10n::setLanguage(L10n::Language::en);
    StoreFixture::TearDown();
}

// Has to run before anything that uses the store. The services are passed as pointers to members
// of the fixture, so a test can read from those members what the store asked for. The clock's
// first reading is 1.7e9 + 1, the next 1.7e9 + 2, so cards added in a row have a definite order
// with the latest on top.
ClipboardStore &OpsFixture::makeOpsStore()
{
    L10n::setLanguage(L10n::Language::en);
    makeStore(ContentServices { .linkMetadata = &m_recordingLinks,
                                .musicArtwork = &m_artwork,
                                .thumbnails = &m_thumbs,
                                .textRecognizer = &m_recognizer,
                                .memos = &m_memos });
    // Every reading of the clock is a second later, so no two stamps tie.
    m_store->history().setClock([tick = 1.7e9]() mutable { return tick += 1.0; });
    return *m_store;
}

void OpsFixture::showTab(const ViewMode &mode)
{
    // The mode comes first, because selectFirst picks from the list on show.
    store().search().setViewMode(mode);
    store().selection().selectFirst();
}

ClipboardItem OpsFixture::addText(const QString &text)
{
    return addUser(CapturedContent::text(text));
}

// Makes one card for all the paths together, not one for each.
ClipboardItem OpsFixture::addFiles(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return addUser(CapturedContent::fileURLs(urls));
}

// Goes past the store's items in memory and scans the rows read from the database, so it shows
// what was really saved. Empty when no row has this id.
std::optional<ClipboardItem> OpsFixture::storedRow(ItemId id)
{
    for (const ClipboardItem &item : m_storage->fetchAll(100000)) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

// Gives bare file names without the folder, and leaves out subfolders.
QStringList OpsFixture::attachmentFiles() const
{
    return QDir(m_storage->filesDir()).entryList(QDir::Files);
}

std::optional<QString> OpsFixture::toast() const
{
    return m_store->ui().toastMessage();
}

} // namespace mopsel::test
