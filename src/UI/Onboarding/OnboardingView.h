// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QTimer>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "UI/Onboarding/OnboardingServices.h"

namespace mopsel {

class OnboardingBackground;
class OnboardingFooter;
class OnboardingPageStack;

// The content of the onboarding window: the five pages (language, welcome, permission,
// preferences, quick start) above the footer, on the animated background. It holds the flow's
// state: the page shown, whether pasting works here, and the launch-at-login choice, which is
// applied only when the user goes on from the preferences page or finishes. A new view (after a
// change of language) starts that state afresh. GUI thread only.
class OnboardingView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingView)

public:
    static constexpr int pageCount = 5;
    static constexpr int contentWidth = 640;
    static constexpr int contentHeight = 750;
    static constexpr int languageListMaximumWidth = 280;
    static constexpr int languageRowSpacing = 8;
    static constexpr int featureRowSpacing = 10;
    static constexpr int shortcutRowSpacing = 12;
    static constexpr int preferencesMaximumWidth = 340;
    static constexpr int preferencesSpacing = 16;

    enum class Page { language, welcome, permission, preferences, quickStart };

    // `onFinish` ends onboarding (the controller records it and closes the window);
    // `axTrusted` is whether pasting worked when the window was made.
    OnboardingView(const OnboardingServices &services, std::function<void()> onFinish,
                   int initialPage, bool axTrusted, QWidget *parent = nullptr);
    ~OnboardingView() override;

    int page() const { return m_page; }
    bool axTrusted() const { return m_axTrusted; }
    bool wantsLaunchAtLogin() const { return m_wantsLaunchAtLogin; }
    // The preferences page's launch-at-login switch.
    void setWantsLaunchAtLogin(bool wants);

    // Shows the page of that index, with the transition unless the desktop asks for less motion.
    void setPage(int page);
    void skip();
    // A language row was pressed: switches the interface language unless it is the one in
    // effect. The window then rebuilds itself in the new language.
    void chooseLanguage(L10n::Language language);

    OnboardingFooter *footer() const { return m_footer; }
    OnboardingPageStack *pages() const { return m_pages; }
    OnboardingBackground *background() const { return m_background; }
    QWidget *currentPage() const;
    QTimer &permissionTimer() { return m_permissionTimer; }

Q_SIGNALS:
    void axTrustedChanged(bool trusted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The page the switch shows for a page index: 0 to 3 as they are, anything else the quick
    // start.
    static Page shownPage(int page);
    // The footer's main button: Continue (applying the launch-at-login choice when leaving the
    // preferences page), or Get Started on the last page.
    void continueOrFinish();
    void goBack();
    // Brings the login item in line with the choice, writing only when they differ.
    void applyLaunchAtLoginChoice();

    QWidget *makePage(Page page);
    QWidget *languagePage();
    QWidget *welcomePage();
    QWidget *permissionPage();
    QWidget *preferencesPage();
    QWidget *quickStartPage();
    void checkPermission();
    bool isMotionReduced() const;

    OnboardingServices m_services;
    std::function<void()> m_onFinish;
    int m_page;
    bool m_axTrusted;
    bool m_wantsLaunchAtLogin = true;
    // Until the background's first paint, which the log reports.
    bool m_awaitingFirstFrame = true;
    OnboardingBackground *m_background;
    OnboardingPageStack *m_pages;
    OnboardingFooter *m_footer = nullptr;
    QTimer m_permissionTimer;
};

} // namespace mopsel
