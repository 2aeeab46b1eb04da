// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "../cards/CardsFixture.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/PrivateTemp.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Lists/CardStrip.h"
#include "UI/Panel/Session/CardListModel.h"
#include "support/DesktopTools.h"
#include "support/LogCapture.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;

const QPoint TargetOrigin(760, 560);

// What drop_target printed for one drop.
struct Drop
{
    QStringList formats;
    QList<std::pair<QString, QByteArray>> files; // path and bytes
    std::optional<QString> text;
};

// A window with a strip of stored cards, dragged from by xdotool onto drop_target, another
// program on the real X server.
class DragX11Test : public CardsFixture
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        CardsFixture::SetUp();
    }
    void TearDown() override
    {
        if (m_target.state() != QProcess::NotRunning) {
            m_target.kill();
            m_target.waitForFinished(3000);
        }
        m_window.reset();
        CardsFixture::TearDown();
    }

    void showStrip()
    {
        m_items = store().search().filtered();
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_strip = new CardStrip(session(),
                                CardListView::Services { .settings = m_settings.get(),
                                                         .motion = nullptr,
                                                         .dropGeometry = nullptr,
                                                         .loaders = std::nullopt,
                                                         .linkGeneration = {} },
                                m_window.get());
        m_strip->setGaps(10, 10);
        m_strip->setFixedWidth(660);
        layout->addWidget(m_strip);
        m_window->move(20, 20);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void startTarget(const QString &mode)
    {
        QObject::connect(&m_target, &QProcess::readyReadStandardOutput, [this] {
            while (m_target.canReadLine())
                m_lines.append(QString::fromUtf8(m_target.readLine().trimmed()));
        });
        m_target.start(
            QStringLiteral(DROP_TARGET),
            { mode, QString::number(TargetOrigin.x()), QString::number(TargetOrigin.y()) });
        // A program starting on a busy machine may take long.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_lines.contains(u"ready"_s); }, 30000));
        // Shown is not yet mapped: the drop goes in once the window manager has put its window
        // where it was asked to stand, under the place the drag ends at.
        const QString title = mode == u"files"_s ? u"^files$"_s : u"^text$"_s;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList windows = visibleWindows(title);
                return windows.size() == 1 && geometryOf(windows.first()).contains(dropPoint());
            },
            10000));
    }

    // Where a drag onto the target is released: the middle of its window.
    static QPoint dropPoint() { return TargetOrigin + QPoint(150, 150); }

    // Presses on the card at `row`, moves past the drag threshold and on to the target, and
    // releases there; answers what the target received. A target that takes the drag hears of
    // it twice before the release: the drag sends its next position only once the target's
    // answer to the one before has come back, so the drag knows by then that it may drop.
    std::optional<Drop> dragRowToTarget(int row, int timeoutMs = 15000, bool taken = true)
    {
        const QRect card = m_strip->visualRect(m_strip->cardModel().index(row));
        const QPoint from = m_strip->viewport()->mapToGlobal(card.center());
        const QPoint to = dropPoint();
        const auto at = [](QPoint p) {
            return QStringList { u"mousemove"_s, QString::number(p.x()), QString::number(p.y()) };
        };
        const QStringList pause { u"sleep"_s, u"0.25"_s };
        const QStringList release { u"mouseup"_s, u"1"_s };
        QList<QStringList> steps { at(from) + pause + QStringList { u"mousedown"_s, u"1"_s } + pause
                                       + at(from + QPoint(12, 0)) + pause
                                       + at(from + QPoint(40, 20)) + pause + at(to),
                                   at(to + QPoint(6, 6)), release };
        if (!taken)
            steps = { steps[0] + pause + steps[1] + pause + release };
        const qsizetype seen = m_lines.size();
        const auto heard = [&] { return m_lines.mid(seen).count(u"over"_s); };
        QProcess xdotool;
        xdotool.start(u"xdotool"_s, steps.takeFirst());
        // The drag runs its own event loop inside the wait below, as it does in the panel: the
        // next step starts from there.
        QTimer next;
        next.setInterval(20);
        int step = 1;
        QObject::connect(&next, &QTimer::timeout, &next, [&] {
            if (steps.isEmpty() || xdotool.state() != QProcess::NotRunning || heard() < step)
                return;
            ++step;
            xdotool.start(u"xdotool"_s, steps.takeFirst());
        });
        next.start();
        const bool ended
            = QTest::qWaitFor([&] { return m_lines.mid(seen).contains(u"end"_s); }, timeoutMs);
        next.stop();
        xdotool.waitForFinished(5000);
        if (!ended)
            return std::nullopt;
        Drop drop;
        for (const QString &line : m_lines.mid(seen)) {
            if (line.startsWith(u"formats "_s))
                drop.formats = line.sliced(8).split(u' ');
            if (line.startsWith(u"text "_s))
                drop.text = QString::fromUtf8(QByteArray::fromBase64(line.sliced(5).toUtf8()));
            if (line.startsWith(u"file "_s)) {
                const QStringList parts = line.sliced(5).split(u'\t');
                drop.files.append(
                    { parts.value(0), QByteArray::fromBase64(parts.value(1).toUtf8()) });
            }
        }
        return drop;
    }
    int rowOf(ItemId id) const
    {
        return int(std::find_if(m_items.cbegin(), m_items.cend(),
                                [id](const ClipboardItem &item) { return item.id == id; })
                   - m_items.cbegin());
    }
    static QString dragFolder() { return PrivateTemp::rootPath().value() + u"/Mopsel-Drag"_s; }

    QList<ClipboardItem> m_items;
    std::unique_ptr<QWidget> m_window;
    CardStrip *m_strip = nullptr;
    QProcess m_target;
    QStringList m_lines;
};

TEST_F(DragX11Test, TextCardsAndASelectionArriveAsText)
{
    const ClipboardItem third = addUser(CapturedContent::text(u"third card"_s));
    const ClipboardItem second = addUser(CapturedContent::text(u"second card"_s));
    const ClipboardItem first = addUser(CapturedContent::text(u"first card"_s));
    showStrip();
    startTarget(u"text"_s);

    const std::optional<Drop> one = dragRowToTarget(rowOf(second.id));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->text, u"second card"_s);
    EXPECT_TRUE(one->formats.contains(u"application/x-mopsel-item-ids"_s));
    EXPECT_FALSE(session().draggingItemID());

    // Three selected cards, in selection order, whichever of them is pressed.
    store().selection().setSelectedIDs({ third.id, first.id, second.id });
    const std::optional<Drop> three = dragRowToTarget(rowOf(first.id));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->text, u"third card\nfirst card\nsecond card"_s);
    // Nothing asked for files, so none were made.
    EXPECT_FALSE(QFileInfo::exists(dragFolder()) && !QDir(dragFolder()).isEmpty());
}

// Issue 105: a copied log is read for its drag away from the interface, as for a paste, and
// arrives whole at the other program. Past what one X request carries (16 MiB), in which Qt hands
// a drag's data over, it goes as its file alone: offered as text, the X server broke the
// connection and the program ended.
TEST_F(DragX11Test, ALongTextIsReadAwayFromTheInterfaceAndArrivesWholeAsItsFile)
{
    QString text;
    for (int line = 1; text.size() < 12 * 1024 * 1024; ++line)
        text += u"第 %1 行：日誌 line of a log\n"_s.arg(line);
    ASSERT_GT(text.toUtf8().size(), 16 * 1024 * 1024);
    const ClipboardItem log = addUser(CapturedContent::text(text));
    store().wholeTexts().setLimits({ .offThreadBytes = 1024 * 1024, .editableBytes = 1024 * 1024 });
    showStrip();
    startTarget(u"files"_s);

    const LogCapture logged(lcStorage());
    const std::optional<Drop> drop = dragRowToTarget(rowOf(log.id), 60000);
    ASSERT_TRUE(drop);
    EXPECT_TRUE(logged.contains(u"bytes of text read away from the interface"_s));
    // Qt's receiver names text/plain for the file's address too: the UTF-8 text is what is not
    // offered.
    EXPECT_FALSE(drop->formats.contains(u"text/plain;charset=utf-8"_s));
    ASSERT_EQ(drop->files.size(), 1);
    EXPECT_TRUE(drop->files.front().first.startsWith(dragFolder() + u'/'));
    EXPECT_TRUE(drop->files.front().second == text.toUtf8());
}

// Arrange mode reorders within the panel: the drag offers another program nothing it takes.
TEST_F(DragX11Test, InArrangeModeAnOutsideTargetRefusesTheDrop)
{
    const ClipboardItem card = addUser(CapturedContent::text(u"stays put"_s));
    showStrip();
    startTarget(u"text"_s);
    store().ui().setArrangeMode(true);
    EXPECT_FALSE(dragRowToTarget(rowOf(card.id), 4000, false));
    EXPECT_FALSE(session().draggingItemID());
}

TEST_F(DragX11Test, ImageCardArrivesAsAReadableCopyInThePrivateFolder)
{
    const QByteArray bytes = png(48, 24);
    const ClipboardItem image = addUser(CapturedContent::image(bytes));
    showStrip();
    startTarget(u"files"_s);

    const std::optional<Drop> drop = dragRowToTarget(rowOf(image.id));
    ASSERT_TRUE(drop);
    ASSERT_EQ(drop->files.size(), 1);
    const QString path = drop->files.front().first;
    EXPECT_EQ(QFileInfo(path).absolutePath(), dragFolder());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u"Mopsel "_s));
    EXPECT_TRUE(path.endsWith(u".png"_s));
    EXPECT_EQ(drop->files.front().second, bytes);
    EXPECT_NE(path, image.content);
}

TEST_F(DragX11Test, MarkdownCardIsAFileOnlyForATargetThatTakesFiles)
{
    const QString markdown
        = u"Notes for the week\n\n## Plan\n\n- first step\n- second step\n- **third** step\n"_s;
    const ClipboardItem note = addUser(CapturedContent::text(markdown));
    showStrip();

    startTarget(u"text"_s);
    const std::optional<Drop> asText = dragRowToTarget(rowOf(note.id));
    ASSERT_TRUE(asText);
    EXPECT_EQ(asText->text, markdown);
    EXPECT_TRUE(asText->formats.contains(u"text/uri-list"_s));
    // The file was offered but never asked for: none was written.
    EXPECT_TRUE(!QFileInfo::exists(dragFolder()) || QDir(dragFolder()).isEmpty());
    m_target.kill();
    m_target.waitForFinished(3000);
    m_target.disconnect();
    m_lines.clear();

    startTarget(u"files"_s);
    const std::optional<Drop> asFile = dragRowToTarget(rowOf(note.id));
    ASSERT_TRUE(asFile);
    ASSERT_EQ(asFile->files.size(), 1);
    EXPECT_EQ(QFileInfo(asFile->files.front().first).fileName(), u"Plan.md"_s);
    EXPECT_TRUE(asFile->files.front().first.startsWith(dragFolder() + u'/'));
    EXPECT_EQ(asFile->files.front().second, markdown.toUtf8());
}

} // namespace
} // namespace mopsel::test
