// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Dialogs/QtSavePanels.h"

#include <utility>

#include <QFileDialog>
#include <QMimeDatabase>
#include <QStringList>
#include <QTimer>

#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowLevels.h"
#include "UI/Shared/WindowPlacement.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// "PNG image (*.png)": the type the extension names, with every extension of that type, the
// given one first. An extension no type knows allows just itself.
QString nameFilterFor(const QString &ext)
{
    QStringList patterns { u"*."_s + ext };
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(u"name."_s + ext, QMimeDatabase::MatchExtension);
    QString description = ext.toUpper();
    if (type.isValid() && !type.isDefault()) {
        description = type.comment();
        for (const QString &suffix : type.suffixes()) {
            const QString pattern = u"*."_s + suffix;
            if (!patterns.contains(pattern, Qt::CaseInsensitive))
                patterns.append(pattern);
        }
    }
    return description + u" ("_s + patterns.join(u' ') + u')';
}

QFileDialog *newPanel(const std::optional<QString> &directory)
{
    auto *panel = new QFileDialog;
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setWindowModality(Qt::NonModal);
    if (directory)
        panel->setDirectory(*directory);
    return panel;
}

} // namespace

QtSavePanels::~QtSavePanels()
{
    // Still open at quit: the asker hears Cancel so that nothing waits on the panel.
    if (m_panel) {
        QObject::disconnect(m_panel, nullptr, nullptr, nullptr);
        delete m_panel.data();
    }
    if (Completion done = std::exchange(m_completion, {}))
        done(std::nullopt);
}

void QtSavePanels::askSaveFile(const SaveFileRequest &request, Completion completion)
{
    QFileDialog *panel = newPanel(request.directory);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    if (request.nameFilters.isEmpty()) {
        panel->setNameFilter(nameFilterFor(request.ext));
        // A name typed without an extension gets the one of the image.
        panel->setDefaultSuffix(request.ext);
    } else {
        panel->setNameFilters(request.nameFilters);
    }
    panel->selectFile(request.fileName);
    present(panel, std::move(completion));
}

void QtSavePanels::askFolder(const FolderRequest &request, Completion completion)
{
    QFileDialog *panel = newPanel(request.directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    // Qt's dialog has no line of its own above the list: the title bar carries the message.
    if (!request.message.isEmpty())
        panel->setWindowTitle(request.message);
    if (!request.prompt.isEmpty())
        panel->setLabelText(QFileDialog::Accept, request.prompt);
    present(panel, std::move(completion));
}

void QtSavePanels::askOpenFile(const OpenFileRequest &request, Completion completion)
{
    QFileDialog *panel = newPanel(request.directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilters(request.nameFilters);
    present(panel, std::move(completion));
}

void QtSavePanels::present(QFileDialog *panel, Completion completion)
{
    if (m_panel) {
        // One panel at a time; the second asker still hears its answer, later, as Cancel.
        delete panel;
        QTimer::singleShot(0, [done = std::move(completion)] {
            if (done)
                done(std::nullopt);
        });
        return;
    }
    m_panel = panel;
    m_completion = std::move(completion);

    QObject::connect(panel, &QDialog::finished, panel, [this, panel](int result) {
        std::optional<QString> path;
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            path = chosen.first();
        m_panel.clear();
        panel->deleteLater();
        if (Completion done = std::exchange(m_completion, {}))
            done(path);
    });

    WindowLevels::setLevel(*panel, WindowLevels::modalDialog);
    // The panel stays transparent until it is on screen and has been moved to the centre: the
    // window manager may show it first where it places a new window itself.
    panel->setWindowOpacity(0.0);
    WindowPlacement::placeWhenShown(
        *panel, [panel] { centreOnMouseScreen(*panel); }, WindowPlacement::Following::theWatch,
        [panel] {
            panel->setWindowOpacity(1.0);
            WindowLevels::restack();
            WindowPlacement::raiseAndActivate(*panel);
        });
    panel->show();
    WindowPlacement::raiseAndActivate(*panel);
}

} // namespace mopsel
