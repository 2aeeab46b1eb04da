// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QMessageBox;

namespace mopsel::test {

// What one alert showed.
struct SeenAlert
{
    QString message;
    QString informative;
    QStringList buttons;
    QString defaultButton;
};

// One answer to an alert: a key press (Return, Escape) or a click on the button with a title.
struct AlertAnswer
{
    enum class Kind { key, click };
    Kind kind = Kind::key;
    int key = 0;
    QString buttonTitle;

    static AlertAnswer press(int key) { return { Kind::key, key, {} }; }
    static AlertAnswer click(const QString &title) { return { Kind::click, 0, title }; }
};

// Plays the user's side of modal alerts: each alert that opens is recorded and given the next
// answers in turn. An answer that leaves the alert open (Escape without an escape button) is
// followed by the next answer on the same alert. When the answers run out with an alert still
// open, it is closed without a button after a while and counted in `forcedCloses`.
class AlertDriver final : public QObject
{
    Q_OBJECT

public:
    explicit AlertDriver(QList<AlertAnswer> answers);
    ~AlertDriver() override;

    QList<SeenAlert> seen;
    // Alerts that were still open after an answer was given to them (the answer did nothing).
    int ignoredAnswers = 0;
    int forcedCloses = 0;

private:
    void poll();

    QList<AlertAnswer> m_answers;
    QTimer m_timer;
    QPointer<QMessageBox> m_current;
    bool m_answeredCurrent = false;
    int m_idleTicks = 0;
};

} // namespace mopsel::test
