// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingWindowController.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Shared/LanguageScope.h"
#include "UI/Shared/WindowPlacement.h"

namespace mopsel {

namespace {

// The top-level window: reports its closing, however it comes, before it goes away.
class OnboardingWindow final : public QWidget
{
public:
    explicit OnboardingWindow(std::function<void()> willClose)
        : QWidget(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowCloseButtonHint)
        , m_willClose(std::move(willClose))
    {
        // Qt deletes the window itself after an accepted close, so nothing else has to free it on
        // that path.
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        // A refused close leaves the window open and keeps the callback for a later attempt.
        if (event->isAccepted() && m_willClose) {
            // The member is emptied before the call, so a second close event finds nothing to
            // report.
            const std::function<void()> willClose = std::exchange(m_willClose, {});
            willClose();
        }
    }

private:
    std::function<void()> m_willClose;
};

} // namespace

OnboardingWindowController::OnboardingWindowController(OnboardingServices services,
                                                       QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

OnboardingWindowController::~OnboardingWindowController()
{
    // Gone with the program: nothing of it is recorded or reported then.
    if (m_window) {
        // The window is deleted rather than closed: its closeEvent override can't run during
        // destruction, so windowWillClose() isn't reached and the setting stays as it was.
        QWidget *window = m_window.data();
        m_window.clear();
        delete window;
    }
}

void OnboardingWindowController::setOnFinished(std::function<void()> handler)
{
    m_onFinished = std::move(handler);
}

OnboardingView *OnboardingWindowController::view() const
{
    // Null when there is no scope, and also when its content is not an OnboardingView.
    return m_scope ? qobject_cast<OnboardingView *>(m_scope->content()) : nullptr;
}

void OnboardingWindowController::show()
{
    if (m_window) {
        WindowPlacement::raiseAndActivate(*m_window);
        return;
    }
    makeWindow();
    WindowPlacement::showCentredOnMouseScreen(*m_window);
}

void OnboardingWindowController::makeWindow()
{
    // The raw `this` relies on the destructor above deleting an open window before the
    // controller's members go.
    auto *window = new OnboardingWindow([this] { windowWillClose(); });
    window->setObjectName(identifier.toString());
    window->setWindowTitle(QString());
    // Read once: a view rebuilt after a change of language starts from this value again.
    const bool axTrusted = m_services.canPaste && m_services.canPaste();
    const QPointer<OnboardingWindowController> self(this);
    // The factory runs again for each rebuilt view, so it holds its own copy of the services
    // instead of reaching through the controller.
    const OnboardingServices services = m_services;
    auto *scope = new LanguageScope(
        m_services.languageGeneration,
        [services, self, axTrusted](QWidget *parent) -> QWidget * {
            return new OnboardingView(
                services,
                [self] {
                    if (self)
                        self->finish();
                },
                0, axTrusted, parent);
        },
        window);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);
    window->setFixedSize(OnboardingView::contentWidth, OnboardingView::contentHeight);
    m_scope = scope;
    m_window = window;
    // winId() creates the native window if there is none yet, so the role is set before show()
    // displays it.
    if (m_services.setWindowRole)
        m_services.setWindowRole(window->winId(), identifier.toString());
}

void OnboardingWindowController::finish()
{
    m_services.settings.setHasCompletedOnboarding(true);
    // close() delivers the close event at once, so windowWillClose() has normally run by the time
    // this returns.
    if (m_window)
        m_window->close();
}

void OnboardingWindowController::windowWillClose()
{
    // Repeated here because a close from the title bar doesn't pass through finish().
    m_services.settings.setHasCompletedOnboarding(true);
    // Qt's deletion comes later, from the event loop, so the pointers are cleared by hand.
    // Otherwise a show() called from the finished handler would raise the closing window instead
    // of making a new one.
    m_window.clear();
    m_scope.clear();
    Logging::notice(lcUi, QStringLiteral("onboarding finished"));
    // Taken out before it runs, so the handler may set a new one for the next window without
    // losing it.
    const std::function<void()> finished = std::exchange(m_onFinished, {});
    if (finished)
        finished();
}

} // namespace mopsel
