// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlertDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace mopsel::test {

// Polls every 20 ms for the active modal message box and gives it at most one answer per poll. The
// timer keeps firing inside the nested event loop of a modal alert, so the driver has to exist
// before the code under test opens one and blocks.
AlertDriver::AlertDriver(QList<AlertAnswer> answers)
    : m_answers(std::move(answers))
{
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, this, &AlertDriver::poll);
    m_timer.start();
}

AlertDriver::~AlertDriver() = default;

void AlertDriver::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    if (box != m_current) {
        m_current = box;
        m_answeredCurrent = false;
        m_idleTicks = 0;
        // The text as a reader takes it in: without the invisible marks that steer where a
        // path breaks.
        QString informative = box->informativeText();
        informative.remove(QChar(0x200B)).remove(QChar(0x2060));
        SeenAlert alert { box->text(), informative, {}, {} };
        for (QAbstractButton *button : box->buttons())
            alert.buttons.append(button->text());
        if (QPushButton *button = box->defaultButton())
            alert.defaultButton = button->text();
        seen.append(alert);
    } else if (m_answeredCurrent) {
        // Still open after an answer: that answer did nothing.
        ++ignoredAnswers;
        m_answeredCurrent = false;
    }
    // The count starts at 0 for each new box: 25 polls without an answer pass, and the 26th, after
    // about half a second, closes it. A test that runs out of answers thus ends instead of
    // hanging.
    if (m_answers.isEmpty()) {
        if (++m_idleTicks > 25) {
            ++forcedCloses;
            box->done(-1);
        }
        return;
    }
    const AlertAnswer answer = m_answers.takeFirst();
    m_answeredCurrent = true;
    if (answer.kind == AlertAnswer::Kind::key) {
        QTest::keyClick(box, Qt::Key(answer.key));
    } else {
        // A title that matches no button clicks nothing; the next poll then finds the same box
        // open and counts the answer as ignored.
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == answer.buttonTitle) {
                button->click();
                break;
            }
        }
    }
}

} // namespace mopsel::test
