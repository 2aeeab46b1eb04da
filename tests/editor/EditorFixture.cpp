// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorFixture.h"

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {

// Sets up an English-language image store and an editor window controller on top of it, and gives
// tests ways to type, read results back and answer alerts. A test calls makeController() first,
// which also connects the edit flow's state signal to showing and tearing down windows, so that
// setting an editing item is enough to open an editor. Text typed into the content's field flows
// back into the edit flow as a draft or as a dirty image edit. Because a modal alert blocks its
// caller, whileAlert() has to be armed before the call that opens the alert.
void EditorFixture::SetUp()
{
    ImageStoreFixture::SetUp();
    L10n::setLanguage(L10n::Language::en);
    makeImageStore();
}

void EditorFixture::TearDown()
{
    // The controller was built on the store and settings, so it goes before the base fixture's
    // teardown. Events already posted are then delivered while the store is still in place.
    m_controller.reset();
    QApplication::processEvents();
    L10n::setLanguage(L10n::Language::en);
    ImageStoreFixture::TearDown();
}

EditorWindowController::Options EditorFixture::testContents()
{
    EditorWindowController::Options options;
    options.textContent = [this](const EditorWindowController::Kind &kind, QWidget *parent) {
        ++m_contentsMade;
        auto *content = new QWidget(parent);
        auto *field = new QLineEdit(kind.item.content, content);
        field->setObjectName(QStringLiteral("contentField"));
        (new QVBoxLayout(content))->addWidget(field);
        // textEdited fires for typing but not for text set by the program, so merely opening the
        // editor with its initial text writes no draft.
        QObject::connect(field, &QLineEdit::textEdited, field,
                         [this](const QString &text) { store().edit().setEditingDraft(text); });
        return content;
    };
    options.imageContent = [this](const EditorWindowController::Kind &, QWidget *parent) {
        ++m_contentsMade;
        auto *content = new QWidget(parent);
        auto *field = new QLineEdit(content);
        field->setObjectName(QStringLiteral("contentField"));
        (new QVBoxLayout(content))->addWidget(field);
        QObject::connect(field, &QLineEdit::textEdited, field, [this] {
            EditFlow &edit = store().edit();
            // The composer is only handed over here and runs later, when something asks for the
            // image; m_composerCalls counts those runs, not the keystrokes.
            edit.setImageEditComposer([this]() -> std::optional<QImage> {
                ++m_composerCalls;
                QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::red);
                return image;
            });
            edit.setImageEditDirty(true);
        });
        return content;
    };
    options.imageInfo = [](const QString &) { return std::optional<ImageInfo>(); };
    return options;
}

EditorWindowController &EditorFixture::makeController(EditorWindowController::Options options)
{
    m_controller
        = std::make_unique<EditorWindowController>(store(), *m_settings, std::move(options));
    EditorWindowController *controller = m_controller.get();
    // The controller is the connection's context, so the connection ends with it. The
    // isTearingDown() check keeps a state change raised during a teardown from starting a second
    // one.
    QObject::connect(&store().edit(), &EditFlow::overlayStateChanged, controller, [this] {
        const EditFlow &edit = store().edit();
        if (edit.imageEditingItem())
            m_controller->show(EditorWindowController::Kind::image(*edit.imageEditingItem()));
        else if (edit.editingItem())
            m_controller->show(EditorWindowController::Kind::text(*edit.editingItem()));
        else if (m_controller->hasWindow() && !m_controller->isTearingDown())
            m_controller->teardownWindow();
    });
    return *controller;
}

ClipboardItem EditorFixture::addText(const QString &text)
{
    return *store().fullItem(addUser(CapturedContent::text(text)));
}

QString EditorFixture::liveText(ItemId id)
{
    const std::optional<ClipboardItem> item = liveItem(id);
    return item ? store().fullItem(*item)->content.toString() : QString();
}

QLineEdit *EditorFixture::field() const
{
    QWidget *window = m_controller ? m_controller->window() : nullptr;
    return window ? window->findChild<QLineEdit *>(QStringLiteral("contentField")) : nullptr;
}

void EditorFixture::type(const QString &text)
{
    QLineEdit *target = field();
    // ASSERT_TRUE leaves this helper only; the calling test carries on with the failure recorded.
    ASSERT_TRUE(target);
    QTest::keyClicks(target, text);
}

void EditorFixture::whileAlert(const QString &message, std::function<void(QMessageBox &box)> step)
{
    // Polled rather than waited for: the alert may open inside another modal loop, which a
    // waiting step would sit on top of.
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    auto deadline = std::make_shared<QDeadlineTimer>(5000);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, deadline, message, step = std::move(step)] {
                         auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                         const bool found = box && box->isVisible() && box->text() == message;
                         if (!found && !deadline->hasExpired())
                             return;
                         // Stopped before the step runs, because the step may spin an event loop
                         // in which the timer would fire again. The timer is inside its own signal
                         // here, hence deleteLater().
                         poll->stop();
                         poll->deleteLater();
                         if (!found) {
                             ADD_FAILURE() << "no alert " << message.toStdString();
                             return;
                         }
                         step(*box);
                     });
    poll->start();
}

void EditorFixture::clickButton(QMessageBox &box, const QString &title)
{
    for (QAbstractButton *button : box.buttons()) {
        // Qt button texts write a literal ampersand as "&&", so "Save && Close" is compared as
        // "Save & Close".
        if (QString(button->text()).replace(u"&&"_s, u"&"_s) == title) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
}

QString EditorFixture::savedSize(const char *key) const
{
    // A key that was not written reads as an empty string.
    return m_settings->store().value(QLatin1String(key)).toString();
}

} // namespace mopsel::test
