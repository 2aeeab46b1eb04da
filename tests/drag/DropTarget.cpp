// SPDX-License-Identifier: GPL-3.0-or-later
// Another program on the X server that takes drops, as a file manager or a text field would:
//   drop_target files X Y   takes drops that offer files; reads only the file list
//   drop_target text X Y    takes drops that offer text; reads only the text
// Its 300 × 300 window stands at X, Y. It prints "ready" once shown, "over" for each position of
// a drag it takes, then for each drop one line
// "formats <types joined by spaces>" and, for files, one line per file
// "file <path>\t<base64 of its bytes>" (or "file <path>\tunreadable"), for text one line
// "text <base64 of the text>", then "end".
#include <cstdio>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Target final : public QWidget
{
public:
    explicit Target(bool files)
        : m_files(files)
    {
        setAcceptDrops(true);
        setWindowTitle(files ? QStringLiteral("files") : QStringLiteral("text"));
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Decided on the offered types alone: nothing is read before the drop.
        if (m_files ? event->mimeData()->hasUrls() : event->mimeData()->hasText())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        event->acceptProposedAction();
        say("over");
    }
    void dropEvent(QDropEvent *event) override
    {
        const QMimeData *mime = event->mimeData();
        say("formats " + mime->formats().join(QLatin1Char(' ')).toUtf8());
        if (m_files) {
            for (const QUrl &url : mime->urls()) {
                QFile file(url.toLocalFile());
                const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll().toBase64()
                                                                        : QByteArray("unreadable");
                say("file " + QFile::encodeName(url.toLocalFile()) + '\t' + bytes);
            }
        } else {
            say("text " + mime->text().toUtf8().toBase64());
        }
        event->acceptProposedAction();
        say("end");
    }
    void showEvent(QShowEvent *) override { say("ready"); }

private:
    bool m_files;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 3)
        return 2;
    Target target(arguments.at(0) == QLatin1String("files"));
    target.setGeometry(arguments.at(1).toInt(), arguments.at(2).toInt(), 300, 300);
    target.show();
    return app.exec();
}
