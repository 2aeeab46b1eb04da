// SPDX-License-Identifier: GPL-3.0-or-later
// Records one generation of itself in $MOPSEL_PROBE_DIR/gen-N.json (its pid, its arguments and
// whether the previous generation was still running when it started); the first generation then
// relaunches itself through AppRelaunch and quits half a second later, later ones run for two
// seconds.
#include <csignal>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "App/AppRelaunch.h"

namespace {

bool isRunning(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return !status.readAll().contains("State:\tZ");
}

void write(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(object).toJson());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QDir dir(qEnvironmentVariable("MOPSEL_PROBE_DIR"));
    const int generation = int(dir.entryList({ QStringLiteral("gen-*.json") }).size());

    QJsonObject record;
    record.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    record.insert(QStringLiteral("executable"), QCoreApplication::applicationFilePath());
    record.insert(QStringLiteral("arguments"),
                  QJsonArray::fromStringList(QCoreApplication::arguments().mid(1)));
    record.insert(QStringLiteral("startedAt"), QDateTime::currentMSecsSinceEpoch());
    if (generation > 0) {
        QFile previous(dir.filePath(QStringLiteral("gen-%1.json").arg(generation - 1)));
        previous.open(QIODevice::ReadOnly);
        const qint64 previousPid
            = QJsonDocument::fromJson(previous.readAll()).object().value(u"pid").toInteger();
        record.insert(QStringLiteral("previousRunning"), isRunning(previousPid));
    }
    const QString path = dir.filePath(QStringLiteral("gen-%1.json").arg(generation));
    write(path, record);
    if (generation > 0) {
        // Runs on like the real program would, long enough for the helper to see it up.
        QTimer::singleShot(2000, qApp, &QCoreApplication::quit);
        return QApplication::exec();
    }

    mopsel::AppRelaunch relaunch(
        { .requestQuit = [] { QTimer::singleShot(500, qApp, &QCoreApplication::quit); } });
    if (!relaunch.relaunch())
        return 2;
    const int status = QApplication::exec();
    record.insert(QStringLiteral("exitingAt"), QDateTime::currentMSecsSinceEpoch());
    write(path, record);
    return status;
}
