// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the images of items into files the user chooses.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

#include "Core/Panel/PanelUIState.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ImageSaver.h"
#include "ImageStoreFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

TEST(ImageSaveName, TitlesBecomeFileNamesAndUntitledItemsTheirTime)
{
    ClipboardItem untitled;
    untitled.createdAt = QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9)).toSecsSinceEpoch() + 0.7;
    const auto titled = [&](const QString &title) {
        ClipboardItem item = untitled;
        item.title = title;
        return item;
    };
    const QString sixtyFive = QString(65, u'x');
    const struct
    {
        const char *name;
        ClipboardItem item;
        QString srcPath;
        ImageSaver::SaveName expected;
    } cases[] = {
        { "untitled: time in local 24-hour form",
          untitled,
          u"/a/b/x.PNG"_s,
          { u"Mopsel-20260304-170509"_s, u"png"_s } },
        { "no extension proposes png",
          untitled,
          u"/a/b/shot"_s,
          { u"Mopsel-20260304-170509"_s, u"png"_s } },
        { "slash, colon and tab become spaces",
          titled(u" a/b:c\td "_s),
          u"/x.jpeg"_s,
          { u"a b c d"_s, u"jpeg"_s } },
        { "line breaks become spaces",
          titled(u"one\r\ntwo"_s),
          u"/x.gif"_s,
          { u"one  two"_s, u"gif"_s } },
        { "cut to 60 characters", titled(sixtyFive), u"/x.png"_s, { QString(60, u'x'), u"png"_s } },
        { "only spaces gives the fallback",
          titled(u"   "_s),
          u"/x.png"_s,
          { u"Mopsel-20260304-170509"_s, u"png"_s } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageSaver::saveName(c.item, c.srcPath), c.expected);
    }
}

class StoreSaveImages : public ImageStoreFixture
{
protected:
    QString folder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(StoreSaveImages, OneItemIsCopiedWhereTheUserSaidAndPlaysTheSound)
{
    makeImageStore();
    const ClipboardItem item = addImage(5, 5);
    store().history().updateTitle(item.id, u"Receipt: March"_s);
    const QString out = folder(u"out"_s);
    const QString dest = out + u"/chosen.png";
    writeFile(u"out/chosen.png"_s, "old contents");
    m_sounds.clear();

    store().saveImageAs(*liveItem(item.id));
    ASSERT_EQ(m_panels.fileRequests.size(), 1);
    EXPECT_EQ(m_panels.fileRequests[0].fileName, u"Receipt  March.png"_s);
    EXPECT_EQ(m_panels.fileRequests[0].ext, u"png"_s);
    EXPECT_TRUE(store().isPresentingSavePanel());
    // A second request while the panel is open does nothing.
    store().saveImageAs(*liveItem(item.id));
    EXPECT_EQ(m_panels.fileRequests.size(), 1);

    m_panels.answer(dest);
    EXPECT_FALSE(store().isPresentingSavePanel());
    ASSERT_TRUE(waitUntil([&] { return !m_sounds.isEmpty(); }));
    EXPECT_EQ(m_sounds, QStringList { ClipboardStore::savedSound });
    EXPECT_EQ(fileBytes(dest), fileBytes(item.content));
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList { u"chosen.png"_s });
    EXPECT_FALSE(store().ui().toastMessage());
}

TEST_F(StoreSaveImages, AFailedSingleSaveIsShownAndLeavesNoTemporaryFile)
{
    makeImageStore();
    const ClipboardItem item = addImage(5, 5);
    const QString out = folder(u"out"_s);
    QFile::remove(item.content);
    m_sounds.clear();

    store().saveImageAs(item);
    m_panels.answer(out + u"/gone.png");
    ASSERT_TRUE(waitUntil([&] { return store().ui().toastMessage().has_value(); }));

    EXPECT_EQ(store().ui().toastMessage(), u"Couldn't save the image"_s);
    EXPECT_TRUE(m_sounds.isEmpty());
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(StoreSaveImages, CancelDoesNothing)
{
    makeImageStore();
    store().saveImageAs(addImage(5, 5));
    m_panels.answer(std::nullopt);
    EXPECT_FALSE(store().isPresentingSavePanel());
    EXPECT_FALSE(store().ui().toastMessage());
}

// Two untitled images of the same second into a folder that already holds their common name.
TEST_F(StoreSaveImages, SeveralItemsGetNamesOfTheirOwnAndTheToastCountsTheFilesWritten)
{
    makeImageStore();
    store().history().setClock([] { return 1773000000.25; });
    const ClipboardItem first = addImage(3, 3);
    const ClipboardItem second = addImage(4, 4);
    const ClipboardItem text = addUser(CapturedContent::text(u"no image"_s));
    const QString a = writeFile(u"a.png"_s, png(2, 2));
    const QString b = writeFile(u"b.png"_s, png(2, 2));
    const ClipboardItem twoFiles
        = addUser(CapturedContent::fileURLs({ QUrl::fromLocalFile(a), QUrl::fromLocalFile(b) }));
    const QString out = folder(u"out"_s);
    const QString common = ImageSaver::saveName(first, first.content).base;
    writeFile(u"out/"_s + common + u".png", "taken");

    store().saveImageAs({ first, text, second, twoFiles });
    ASSERT_EQ(m_panels.folderRequests.size(), 1);
    EXPECT_EQ(m_panels.folderRequests[0].prompt, u"Save Here"_s);
    EXPECT_EQ(m_panels.folderRequests[0].message, u"Choose a folder for 2 images"_s);
    m_panels.answer(out);
    ASSERT_TRUE(waitUntil([&] { return store().ui().toastMessage().has_value(); }));

    EXPECT_EQ(store().ui().toastMessage(), u"Saved 2 images"_s);
    EXPECT_EQ(fileBytes(out + u'/' + common + u".png"), QByteArray("taken"));
    EXPECT_EQ(fileBytes(out + u'/' + common + u"-2.png"), fileBytes(first.content));
    EXPECT_EQ(fileBytes(out + u'/' + common + u"-3.png"), fileBytes(second.content));
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_TRUE(m_sounds.filter(ClipboardStore::savedSound).isEmpty());
}

TEST_F(StoreSaveImages, ToastOfSeveralCountsOnlyTheFilesThatWereWritten)
{
    makeImageStore();
    const ClipboardItem kept = addImage(3, 3);
    const ClipboardItem lost = addImage(4, 4);
    QFile::remove(lost.content);
    const QString out = folder(u"out"_s);

    store().saveImageAs({ kept, lost });
    m_panels.answer(out);
    ASSERT_TRUE(waitUntil([&] { return store().ui().toastMessage().has_value(); }));
    EXPECT_EQ(store().ui().toastMessage(), u"Saved 1 of 2 images"_s);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1);

    QFile::remove(kept.content);
    store().saveImageAs({ kept, lost });
    m_panels.answer(folder(u"out2"_s));
    ASSERT_TRUE(
        waitUntil([&] { return store().ui().toastMessage() == u"Couldn't save the images"_s; }));
}

} // namespace
} // namespace mopsel::test
