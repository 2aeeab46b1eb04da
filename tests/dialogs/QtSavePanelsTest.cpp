// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include "UI/Dialogs/QtSavePanels.h"
#include "UI/Shared/WindowLevels.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Every answer a panel gave, in order.
struct Answers
{
    // A path stands for an accepted panel and nullopt for Cancel, so the size of the list tells
    // how often the asker was answered.
    QList<std::optional<QString>> received;

    // The callback keeps a pointer to this object, so the object must outlive each panel that may
    // still answer. Several callbacks may share one list.
    SavePanels::Completion completion()
    {
        return [this](const std::optional<QString> &path) { received.append(path); };
    }
};

// Waits until the panel is on screen and placed (it is transparent until then).
QFileDialog *shownPanel(const QtSavePanels &panels)
{
    // Null when no panel is open; callers assert on the result before they use it.
    QFileDialog *panel = panels.currentPanel();
    if (!panel)
        return nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [panel] { return panel->isVisible() && panel->windowOpacity() == 1.0; }, 2000));
    return panel;
}

class QtSavePanelsTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QTemporaryDir folder;
    // As a fixture member it outlives the panels object local to a test, whose destructor may
    // still deliver a Cancel.
    Answers answers;
};

TEST_F(QtSavePanelsTest, SavePanelProposesFolderNameAndTheImageType)
{
    QtSavePanels panels;
    panels.askSaveFile({ .fileName = u"Sunset.jpg"_s, .ext = u"jpg"_s, .directory = folder.path() },
                       answers.completion());
    QFileDialog *panel = shownPanel(panels);
    ASSERT_NE(panel, nullptr);

    // The checks below read and drive the Qt widget itself, which a native dialog would bypass.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    // The call returned with the panel still open; the answer comes later through the completion.
    EXPECT_FALSE(panel->isModal());
    EXPECT_EQ(WindowLevels::level(*panel), WindowLevels::modalDialog);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    // Canonical paths are compared so that a temporary folder reached through a symbolic link
    // still matches.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(panel->selectedFiles(), QStringList { folder.filePath(u"Sunset.jpg"_s) });
    // One filter: the type of the image, its own extension first.
    ASSERT_EQ(panel->nameFilters().size(), 1);
    // The closing bracket is left out of the pattern, as further extensions of the same type may
    // follow the first.
    EXPECT_TRUE(panel->nameFilters().first().contains(u"(*.jpg"_s))
        << panel->nameFilters().first().toStdString();
    EXPECT_EQ(panel->defaultSuffix(), u"jpg"_s);
    EXPECT_TRUE(answers.received.isEmpty());

    // The accept button, as a click on it would.
    static_cast<QDialog *>(panel)->accept();
    // The cast above is needed because QFileDialog declares its accept protected while QDialog has
    // it public; the virtual call still runs the file dialog's own. The answer is in as soon as it
    // returns, without waiting for events.
    ASSERT_EQ(answers.received.size(), 1);
    EXPECT_EQ(answers.received.first(), folder.filePath(u"Sunset.jpg"_s));
    EXPECT_EQ(panels.currentPanel(), nullptr);
}

TEST_F(QtSavePanelsTest, AnExtensionNoTypeKnowsAllowsJustItself)
{
    QtSavePanels panels;
    panels.askSaveFile({ .fileName = u"scan.qqq"_s, .ext = u"qqq"_s, .directory = folder.path() },
                       answers.completion());
    QFileDialog *panel = shownPanel(panels);
    ASSERT_NE(panel, nullptr);
    // With no known type to name, the filter's label is the extension in upper case: "qqq" gives
    // "QQQ (*.qqq)".
    EXPECT_EQ(panel->nameFilters(), QStringList { u"QQQ (*.qqq)"_s });
    static_cast<QDialog *>(panel)->reject();
}

TEST_F(QtSavePanelsTest, FolderPanelShowsPromptAndMessageAndAnswersTheFolder)
{
    QtSavePanels panels;
    panels.askFolder({ .prompt = u"Save Here"_s,
                       .message = u"Choose a folder for 3 images"_s,
                       .directory = folder.path() },
                     answers.completion());
    QFileDialog *panel = shownPanel(panels);
    ASSERT_NE(panel, nullptr);

    EXPECT_EQ(panel->labelText(QFileDialog::Accept), u"Save Here"_s);
    EXPECT_EQ(panel->windowTitle(), u"Choose a folder for 3 images"_s);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(WindowLevels::level(*panel), WindowLevels::modalDialog);
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());

    // The accept button, as a click on it would.
    static_cast<QDialog *>(panel)->accept();
    ASSERT_EQ(answers.received.size(), 1);
    // The optional is dereferenced below, so a Cancel has to stop the test here.
    ASSERT_TRUE(answers.received.first());
    EXPECT_EQ(QDir(*answers.received.first()).canonicalPath(), QDir(folder.path()).canonicalPath());
}

TEST_F(QtSavePanelsTest, CancelAnswersNothingOnce)
{
    QtSavePanels panels;
    panels.askSaveFile({ .fileName = u"a.png"_s, .ext = u"png"_s, .directory = folder.path() },
                       answers.completion());
    QFileDialog *panel = shownPanel(panels);
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(panel, Qt::Key_Escape);
    // Exactly one entry: closing the panel after Escape must not answer a second time.
    ASSERT_EQ(answers.received.size(), 1);
    EXPECT_EQ(answers.received.first(), std::nullopt);
    EXPECT_EQ(panels.currentPanel(), nullptr);
    // A new panel can open afterwards.
    panels.askFolder({ .prompt = u"Save Here"_s, .message = {}, .directory = folder.path() },
                     answers.completion());
    // This panel is still open when the test ends, so its own Cancel arrives after the checks
    // above, as the panels object is destroyed.
    EXPECT_NE(panels.currentPanel(), nullptr);
}

TEST_F(QtSavePanelsTest, APanelNeverLeavesItsAskerWaiting)
{
    // Declared outside the block because the panels object inside it may call the completion until
    // it is destroyed.
    Answers second;
    {
        // The block ends this object's life before the last checks, so they see what its
        // destructor answered.
        QtSavePanels panels;
        panels.askSaveFile({ .fileName = u"a.png"_s, .ext = u"png"_s, .directory = folder.path() },
                           answers.completion());
        QFileDialog *first = panels.currentPanel();
        // Asked while one is open: Cancel, later, and the first panel stays.
        panels.askFolder({ .prompt = u"Save Here"_s, .message = {}, .directory = folder.path() },
                         second.completion());
        // The refusal is not delivered inside the call itself; it needs the event loop, which the
        // wait below runs.
        EXPECT_TRUE(second.received.isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&second] { return !second.received.isEmpty(); }, 2000));
        EXPECT_EQ(panels.currentPanel(), first);
        EXPECT_TRUE(answers.received.isEmpty());
    }
    // Gone with its panel open (quitting): the asker hears Cancel.
    ASSERT_EQ(answers.received.size(), 1);
    EXPECT_EQ(answers.received.first(), std::nullopt);
    // Still one entry: destroying the panels does not answer the refused asker again.
    ASSERT_EQ(second.received.size(), 1);
    EXPECT_EQ(second.received.first(), std::nullopt);
}

} // namespace
} // namespace mopsel
