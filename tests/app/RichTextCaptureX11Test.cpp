// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox, given rich text the way browsers, mail and
// office programs on Linux give it: HTML alone (xclip offering only text/html), and HTML beside
// its plain text (a program of the test's own offering both targets). Each copy is one rich-text
// card with its formatting, as the history's database and the item's file tell.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTest>

#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class RichTextCaptureRun : public test::ProgramRun
{
protected:
    RichTextCaptureRun()
    {
        m_options.tools = { u"xdotool"_s, u"xclip"_s, u"sqlite3"_s };
        m_options.receiver = false;
    }

    QList<QProcess *> extraProcesses() override { return { &m_owner }; }

    int itemCount() const { return sql(u"SELECT count(*) FROM items;"_s).toInt(); }
    QString newest(const QString &column) const
    {
        return sql(u"SELECT "_s + column + u" FROM items ORDER BY id DESC LIMIT 1;"_s);
    }
    // The newest item's stored RTF.
    QByteArray newestRtf() const
    {
        QFile file(newest(u"content"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The newest item's stored plain text (its preview and search text) holds `text`.
    bool newestHasText(const QString &text) const
    {
        return sql(u"SELECT instr(CAST(preview AS TEXT) || ' ' || "
                   "coalesce(CAST(search_blob AS TEXT), ''), '"_s
                   + text + u"') > 0 FROM items ORDER BY id DESC LIMIT 1;"_s)
            == u"1"_s;
    }

    QProcess m_owner;
};

TEST_F(RichTextCaptureRun, HtmlCopiedAloneOrWithPlainTextBecomesARichTextCard)
{
    launch();

    // HTML alone.
    putOnClipboard("<meta charset=\"utf-8\"><p><b>Bold</b> words and "
                   "<span style=\"color:#c00000\">red</span> ones</p>",
                   u"text/html"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemCount() == 1; }, 20000)) << m_log.constData();
    EXPECT_EQ(newest(u"type"_s), u"rtf"_s);
    QByteArray rtf = newestRtf();
    EXPECT_TRUE(rtf.startsWith("{\\rtf")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\b")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("Bold")) << rtf.constData();
    EXPECT_TRUE(newestHasText(u"Bold words and red ones"_s)) << m_log.constData();

    // HTML with its plain text, from a program that offers both.
    const QString html = path(u"list.html"_s);
    const QString plain = path(u"list.txt"_s);
    {
        QFile file(html);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<ul><li><i>first</i> point</li><li><b>second</b> point</li></ul>");
    }
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first point\nsecond point");
    }
    m_owner.start(QString::fromUtf8(CLIPBOARD_OWNER),
                  { u"text/html="_s + html, u"text/plain="_s + plain });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_owner.canReadLine(); }, 20000));
    ASSERT_TRUE(m_owner.readLine().startsWith("owned"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemCount() == 2; }, 20000)) << m_log.constData();
    EXPECT_EQ(newest(u"type"_s), u"rtf"_s);
    rtf = newestRtf();
    EXPECT_TRUE(rtf.contains("\\i")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\b")) << rtf.constData();
    // The plain text is the program's own.
    EXPECT_TRUE(newestHasText(u"first point"_s) && newestHasText(u"second point"_s))
        << m_log.constData();
}

} // namespace
} // namespace mopsel
