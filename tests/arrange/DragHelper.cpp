// SPDX-License-Identifier: GPL-3.0-or-later
// Another program on the X server that drags content out, as a file manager or an editor would:
//   drag_helper file PATH X Y   a press in its window drags the file PATH (a file URL)
//   drag_helper text TEXT X Y   a press in its window drags the plain text TEXT
// Its 200 × 200 window stands at X, Y. It prints "ready" once shown and, after each drag,
// "ended <action>" with the drop action the receiver chose (0: refused).
#include <cstdio>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Source final : public QWidget
{
public:
    Source(bool file, QString payload)
        : m_file(file)
        , m_payload(std::move(payload))
    {
        setWindowTitle(QStringLiteral("drag helper"));
    }

protected:
    void mousePressEvent(QMouseEvent *) override { m_pressed = true; }
    void mouseMoveEvent(QMouseEvent *) override
    {
        if (!m_pressed)
            return;
        m_pressed = false;
        auto *mime = new QMimeData;
        if (m_file)
            mime->setUrls({ QUrl::fromLocalFile(m_payload) });
        else
            mime->setText(m_payload);
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        say("ended " + QByteArray::number(int(action)));
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_pressed = false; }
    void showEvent(QShowEvent *) override { say("ready"); }

private:
    bool m_file;
    QString m_payload;
    bool m_pressed = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 4)
        return 2;
    Source source(arguments.at(0) == QLatin1String("file"), arguments.at(1));
    source.setGeometry(arguments.at(2).toInt(), arguments.at(3).toInt(), 200, 200);
    source.show();
    return app.exec();
}
