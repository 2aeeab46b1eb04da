// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingView.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "Core/Model/HotkeyCombo.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Core/Support/Logging.h"
#include "UI/Onboarding/OnboardingBackground.h"
#include "UI/Onboarding/OnboardingCardStylePicker.h"
#include "UI/Onboarding/OnboardingCardStyleTile.h"
#include "UI/Onboarding/OnboardingColumn.h"
#include "UI/Onboarding/OnboardingFeatureRow.h"
#include "UI/Onboarding/OnboardingFooter.h"
#include "UI/Onboarding/OnboardingLanguageRow.h"
#include "UI/Onboarding/OnboardingPageFrame.h"
#include "UI/Onboarding/OnboardingPageStack.h"
#include "UI/Onboarding/OnboardingPasteStatus.h"
#include "UI/Onboarding/OnboardingShortcutRow.h"
#include "UI/Onboarding/OnboardingSwitchRow.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/SwitchButton.h"

namespace mopsel {

namespace {

// Runs the onboarding as a page number plus a page widget built afresh each time it is shown.
// After construction setPage is the one path to another page: it stores the number, updates the
// footer and hands a new page to the stack, which owns it. Most choices go to AppSettings as they
// are made, but launch at login waits in m_wantsLaunchAtLogin until Continue or the finish applies
// it. A timer asks whether pasting works and passes changes to the permission page through
// axTrustedChanged.
constexpr std::array<L10n::Language, 3> languages { L10n::Language::en, L10n::Language::hant,
                                                    L10n::Language::hans };

// A Chinese text naming the product by its Chinese name at "%1".
QString withChineseName(QStringView en, QStringView zhPattern)
{
    // The English text has the name written in, so just the Chinese pattern is filled, at each
    // "%1" it holds.
    const QString zh = zhPattern.toString().replace(QStringLiteral("%1"),
                                                    L10n::chineseProductName.toString());
    return L10n::text({ .en = en, .zh = zh });
}

// The image name is a view of a string literal and so outlives the call; title and subtitle are
// strings already in the language in effect.
struct FramedTexts
{
    QStringView image;
    QString title;
    QString subtitle;
};

// Called while a page is being built, so a page always gets the language current at that moment
// and keeps it until it is built again.
FramedTexts texts(OnboardingView::Page page)
{
    using Page = OnboardingView::Page;
    // Without a default case a compiler can warn when a new page has no texts here; the empty
    // result below is for a value outside the enumeration.
    switch (page) {
    case Page::language:
        return { u"Onboarding-hello",
                 L10n::text({ .en = u"Choose your language", .zh = u"選擇語言" }),
                 L10n::text({ .en = u"The interface switches right away\n"
                                    u"You can change it anytime in Settings (Ctrl+,)",
                              .zh = u"選好之後介面會立刻切換\n之後隨時可以在設定（Ctrl+,）改" }) };
    case Page::welcome:
        return { u"Onboarding-hello", withChineseName(u"Welcome to Mopsel", u"歡迎使用 %1"),
                 withChineseName(u"Clipboard manager for Linux\n"
                                 u"Every card you copy, the Mopsel dog keeps safe",
                                 u"Linux 剪貼簿管理工具\n你複製的每一張卡片，%1狗都幫你顧好") };
    case Page::permission:
        // Pasting needs no permission here: the page says whether it works.
        return { u"Onboarding-point",
                 L10n::text({ .en = u"Pasting into your apps", .zh = u"貼回你的 App" }),
                 withChineseName(u"Mopsel pastes a card by simulating Ctrl+V in the app you were "
                                 u"using. On X11 this needs no permission",
                                 u"%1會在你原本使用的 App 模擬 Ctrl+V 把卡片貼上。在 X11 "
                                 u"上不需要開任何權限") };
    case Page::preferences:
        return { u"Onboarding-tune", L10n::text({ .en = u"Preferences", .zh = u"基本偏好" }),
                 L10n::text({ .en = u"Set the basics now. Change anytime in Settings (Ctrl+,)",
                              .zh = u"先把常用的配好，之後隨時可以在設定（Ctrl+,）調整" }) };
    case Page::quickStart:
        return { u"Onboarding-confetti",
                 L10n::text({ .en = u"You're all set!", .zh = u"開始使用！" }),
                 L10n::text({ .en = u"Three essentials to get you going",
                              .zh = u"三個最常用的操作，記住就上手" }) };
    }
    return {};
}

} // namespace

// Turns the running number into a page. Numbers outside 0 to 3, negative ones too, give the quick
// start: 7 does, and so does -1. continueOrFinish and checkPermission compare m_page with 3 and 2
// directly, so a change of order here has to be made there as well.
OnboardingView::Page OnboardingView::shownPage(int page)
{
    switch (page) {
    case 0:
        return Page::language;
    case 1:
        return Page::welcome;
    case 2:
        return Page::permission;
    case 3:
        return Page::preferences;
    default:
        return Page::quickStart;
    }
}

// The starting page and paste state are taken as given, without a signal. The first page is
// switched in without animation and before pageInPlace is connected, so the log lines about a page
// in place begin with the first change of page.
OnboardingView::OnboardingView(const OnboardingServices &services, std::function<void()> onFinish,
                               int initialPage, bool axTrusted, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_onFinish(std::move(onFinish))
    , m_page(initialPage)
    , m_axTrusted(axTrusted)
    , m_background(new OnboardingBackground(services.motion, services.backgroundInterval, this))
    , m_pages(new OnboardingPageStack(this))
{
    setObjectName(QStringLiteral("OnboardingView"));
    setFixedSize(contentWidth, contentHeight);
    m_background->lower();
    // Lets eventFilter see the background's first paint.
    m_background->installEventFilter(this);
    // The first page's controls come before the footer's in the focus chain: the window opens
    // with the keyboard on the first language row.
    m_pages->showPage(makePage(shownPage(m_page)), false);
    m_footer = new OnboardingFooter(pageCount, this);
    m_footer->setPage(m_page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The pages take all the height the footer leaves.
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_footer);

    // For a session's log and the program tests, which picture a page only once it stands still.
    connect(m_pages, &OnboardingPageStack::pageInPlace, this,
            [this] { qCInfo(lcUi, "onboarding page %d in place", m_page); });
    connect(m_footer, &OnboardingFooter::skipPressed, this, &OnboardingView::skip);
    connect(m_footer, &OnboardingFooter::backPressed, this, &OnboardingView::goBack);
    connect(m_footer, &OnboardingFooter::mainPressed, this, &OnboardingView::continueOrFinish);

    Logging::notice(lcUi, QStringLiteral("onboarding shows page %1 in %2")
                              .arg(m_page)
                              .arg(L10n::toStorageString(L10n::language())));

    // The timer runs as long as the view lives; checkPermission ignores the ticks that come on
    // other pages.
    m_permissionTimer.setInterval(services.permissionCheckInterval);
    connect(&m_permissionTimer, &QTimer::timeout, this, &OnboardingView::checkPermission);
    m_permissionTimer.start();
}

OnboardingView::~OnboardingView() = default;

// Watches for one paint event of the background and logs it once: the flag is cleared before the
// log is queued, so later paints pass straight through. The event is handed on in every case, so
// the background still paints.
bool OnboardingView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_awaitingFirstFrame && watched == m_background && event->type() == QEvent::Paint) {
        m_awaitingFirstFrame = false;
        // The frame reaches the screen when this paint's update request returns.
        QTimer::singleShot(0, this, [] { qCInfo(lcUi, "onboarding first frame painted"); });
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *OnboardingView::currentPage() const
{
    return m_pages->currentPage();
}

// Remembers the switch without touching the settings, so flipping it back and forth stores nothing
// and leaving with Skip drops the choice.
void OnboardingView::setWantsLaunchAtLogin(bool wants)
{
    m_wantsLaunchAtLogin = wants;
}

// Without a Motion object the answer is false, so setPage animates.
bool OnboardingView::isMotionReduced() const
{
    return m_services.motion && m_services.motion->reduceMotion();
}

// Does not check the range; continueOrFinish and goBack call it just for a page that exists. The
// page is built from the current settings and language, so going back shows present values, while
// the old widget is deleted by the stack.
void OnboardingView::setPage(int page)
{
    m_page = page;
    Logging::notice(lcUi, QStringLiteral("onboarding shows page %1").arg(page));
    m_footer->setPage(page);
    m_pages->showPage(makePage(shownPage(page)), !isMotionReduced());
    // A keyboard user arrives on the preferences page's first control, the first style tile.
    if (shownPage(page) == Page::preferences) {
        // The stack already reports the new page as current while it is still sliding in, and has
        // shown it, so it can take the focus now.
        if (auto *tile = m_pages->currentPage()->findChild<OnboardingCardStyleTile *>())
            tile->setFocus();
    }
}

// Moves on one page, or ends the onboarding from the last one. The comparison is "at least", so a
// start number beyond the last page finishes too instead of counting further.
void OnboardingView::continueOrFinish()
{
    if (m_page >= pageCount - 1) {
        // Stored before the callback, which may take the window down; nothing of the view is used
        // after it.
        applyLaunchAtLoginChoice();
        if (m_onFinish)
            m_onFinish();
        return;
    }
    // Number 3 is the preferences page. The finish applies the choice again, which changes nothing
    // unless it differs from the stored value by then.
    if (m_page == 3)
        applyLaunchAtLoginChoice();
    setPage(m_page + 1);
}

// On the first page this does nothing, so the number never goes below 0 from here.
void OnboardingView::goBack()
{
    if (m_page > 0)
        setPage(m_page - 1);
}

void OnboardingView::skip()
{
    // Hidden on the last page, so it takes no clicks there; the choice is not applied.
    if (m_onFinish)
        m_onFinish();
}

// Compares first, so passing the preferences page several times with the same choice calls the
// setter at most once, as long as the setting is not changed elsewhere.
void OnboardingView::applyLaunchAtLoginChoice()
{
    AppSettings &settings = m_services.settings;
    if (settings.launchAtLogin() != m_wantsLaunchAtLogin)
        settings.setLaunchAtLogin(m_wantsLaunchAtLogin);
}

// Choosing the language in effect stores nothing. Otherwise L10n is switched before the setting is
// written, so code reacting to the setting already gets texts in the new language. Nothing is
// rebuilt here: the page on show keeps the texts it was built with.
void OnboardingView::chooseLanguage(L10n::Language language)
{
    if (L10n::language() == language)
        return;
    L10n::setLanguage(language);
    m_services.settings.setAppLanguage(L10n::toStorageString(language).toString());
}

// Asks on each tick, but on the permission page alone, and reports just a change: if the answers
// are false, false, true, there is one log line and one signal, at the third.
void OnboardingView::checkPermission()
{
    if (m_page != 2)
        return;
    // An empty function would throw when called, so it is tested first and counts as "cannot
    // paste".
    const bool trusted = m_services.canPaste && m_services.canPaste();
    if (trusted == m_axTrusted)
        return;
    // Stored before the signal, so receivers and a permission page built later agree on the state.
    m_axTrusted = trusted;
    Logging::notice(lcUi, QStringLiteral("onboarding paste state: %1")
                              .arg(trusted ? QStringLiteral("ready")
                                           : QStringLiteral("unavailable")));
    Q_EMIT axTrustedChanged(trusted);
}

// Returns a new page without a parent; the caller has to hand it to the stack, which takes it
// over. The null at the end is for a value outside the enumeration, and the stack accepts it as no
// page.
QWidget *OnboardingView::makePage(Page page)
{
    switch (page) {
    case Page::language:
        return languagePage();
    case Page::welcome:
        return welcomePage();
    case Page::permission:
        return permissionPage();
    case Page::preferences:
        return preferencesPage();
    case Page::quickStart:
        return quickStartPage();
    }
    return nullptr;
}

QWidget *OnboardingView::languagePage()
{
    // Created without a parent, like the content of the other pages; the frame built at the end
    // takes it over.
    auto *list = new OnboardingColumn(languageListMaximumWidth, languageRowSpacing);
    list->setObjectName(QStringLiteral("onboardingLanguageList"));
    // Which row is current is worked out now, from the language in effect.
    const L10n::Language current = L10n::language();
    for (const L10n::Language language : languages) {
        auto *row = new OnboardingLanguageRow(language, language == current);
        // The language is captured by value because the loop variable is gone by the time a row is
        // clicked.
        connect(row, &OnboardingLanguageRow::clicked, this,
                [this, language] { chooseLanguage(language); });
        list->addRow(row);
    }
    const FramedTexts framed = texts(Page::language);
    return new OnboardingPageFrame(framed.image.toString(), framed.title, framed.subtitle, list);
}

// The table keeps both languages of each text, and the loop picks one as it creates the row, so
// the rows follow the language in effect when the page is built.
QWidget *OnboardingView::welcomePage()
{
    struct Feature
    {
        QStringView symbol;
        L10n::Literal text;
    };
    const Feature features[] = {
        { u"clock.arrow.circlepath",
          { .en = u"Full clipboard history — text, images, files, links",
            .zh = u"完整剪貼簿歷史 — 文字、圖片、檔案、連結" } },
        { u"magnifyingglass",
          { .en = u"Full-text search (with OCR)", .zh = u"全文搜尋（含圖片文字辨識）" } },
        { u"lock.shield",
          { .en = u"Everything stays on your computer. No cloud.", .zh = u"資料全存本機，不上雲" } },
    };
    auto *rows = new OnboardingColumn(OnboardingFeatureRow::maximumWidth, featureRowSpacing);
    rows->setObjectName(QStringLiteral("onboardingFeatureList"));
    for (const Feature &feature : features)
        rows->addRow(new OnboardingFeatureRow(feature.symbol.toString(), L10n::text(feature.text)));
    const FramedTexts framed = texts(Page::welcome);
    return new OnboardingPageFrame(framed.image.toString(), framed.title, framed.subtitle, rows);
}

// Builds the status from the last known state, then ties it to axTrustedChanged. That connection
// ends with the status widget, so a permission page that has been left and deleted gets no more
// updates, and a new visit makes its own.
QWidget *OnboardingView::permissionPage()
{
    auto *status = new OnboardingPasteStatus(m_axTrusted, m_services.waylandSession);
    // The page is not on screen yet, so isVisible() would be false for the note in any case;
    // isVisibleTo tells whether it will show together with its parent.
    Logging::notice(lcUi, QStringLiteral("onboarding paste state: %1%2")
                              .arg(m_axTrusted ? QStringLiteral("ready")
                                               : QStringLiteral("unavailable"),
                                   status->note()->isVisibleTo(status)
                                       ? QStringLiteral(", with a note")
                                       : QString()));
    // The page shows the last state it knew; the next tick corrects it.
    connect(this, &OnboardingView::axTrustedChanged, status, &OnboardingPasteStatus::setCanPaste);
    const FramedTexts framed = texts(Page::permission);
    return new OnboardingPageFrame(framed.image.toString(), framed.title, framed.subtitle, status);
}

QWidget *OnboardingView::preferencesPage()
{
    AppSettings &settings = m_services.settings;
    auto *column = new OnboardingColumn(preferencesMaximumWidth, preferencesSpacing);
    column->setObjectName(QStringLiteral("onboardingPreferences"));
    column->addRow(new OnboardingCardStylePicker(settings));
    auto *divider = new QFrame;
    divider->setObjectName(QStringLiteral("onboardingPreferencesDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground role's colour, so this sets the divider's
    // colour from the palette.
    divider->setForegroundRole(QPalette::Mid);
    column->addRow(divider);

    // Launch at login is only a choice here: leaving the page with Continue applies it.
    auto *login = new OnboardingSwitchRow(
        L10n::text({ .en = u"Launch at login", .zh = u"登入時自動啟動" }),
        L10n::text({ .en = u"Ready at startup, never miss a copy", .zh = u"開機就緒，剪貼簿歷史不漏接" }));
    // Set before the connection, so restoring the remembered choice on a return to the page does
    // not report itself as a new one.
    login->switchButton()->setChecked(m_wantsLaunchAtLogin);
    connect(login->switchButton(), &QAbstractButton::toggled, this,
            &OnboardingView::setWantsLaunchAtLogin);
    column->addRow(login);

    // The others are stored the moment they are flipped, and follow changes made elsewhere.
    struct Bound
    {
        L10n::Literal title;
        L10n::Literal subtitle;
        bool (AppSettings::*get)() const;
        void (AppSettings::*set)(bool);
        void (AppSettings::*changed)();
    };
    // Each entry holds a setting's texts with pointers to its getter, setter and change signal, so
    // one loop binds all the rows; another switch of this kind needs just another entry.
    const Bound bound[] = {
        { { .en = u"Copy / paste sounds", .zh = u"複製／貼上音效" },
          { .en = u"Subtle audio feedback", .zh = u"輕巧提示音，操作有回饋" },
          &AppSettings::soundEffects, &AppSettings::setSoundEffects,
          &AppSettings::soundEffectsChanged },
        { { .en = u"Link previews (goes online)", .zh = u"連結預覽（會連網）" },
          { .en = u"Copying a link makes one request to it, so you get the title and thumbnail "
                  u"on the card",
            .zh = u"複製連結時就會連過去一次。抓到的標題與縮圖會顯示在卡片上" },
          &AppSettings::generateLinkPreviews, &AppSettings::setGenerateLinkPreviews,
          &AppSettings::generateLinkPreviewsChanged },
        { { .en = u"Check for updates (goes online)", .zh = u"自動檢查更新（會連網）" },
          { .en = u"Asks the site now and then whether a new version is out. It only reads a "
                  u"list and sends nothing you copied",
            .zh = u"定期問官網有沒有新版本。只讀一份清單，不送你複製的任何東西" },
          &AppSettings::autoCheckForUpdates, &AppSettings::setAutoCheckForUpdates,
          &AppSettings::autoCheckForUpdatesChanged },
    };
    for (const Bound &row : bound) {
        auto *switchRow = new OnboardingSwitchRow(L10n::text(row.title), L10n::text(row.subtitle));
        // The member pointers are copied into the lambdas because the table ends with this
        // function, while the switches live on. The settings are captured by reference and must
        // outlive the page.
        SettingsForm::bindSwitch(
            switchRow->switchButton(), &settings, row.changed,
            [&settings, get = row.get] { return (settings.*get)(); },
            [&settings, set = row.set](bool on) { (settings.*set)(on); });
        column->addRow(switchRow);
    }

    const FramedTexts framed = texts(Page::preferences);
    return new OnboardingPageFrame(framed.image.toString(), framed.title, framed.subtitle, column);
}

// The hot key is read while the page is built; a change made later appears the next time the page
// is built.
QWidget *OnboardingView::quickStartPage()
{
    // The panel's hot key as configured: what the user presses here, not the other desktop's.
    const L10n::Literal panel { .en = u"Open the clipboard panel", .zh = u"喚出剪貼簿面板" };
    const L10n::Literal paste { .en = u"Paste selected card into the frontmost app",
                                .zh = u"把選中的卡片貼回原 App" };
    const L10n::Literal preview { .en = u"Preview card content (images, web, video, docs & more)",
                                  .zh = u"預覽卡片內容（圖片／網頁／影音／文件等）" };
    auto *rows = new OnboardingColumn(OnboardingShortcutRow::maximumWidth, shortcutRowSpacing);
    rows->setObjectName(QStringLiteral("onboardingShortcutList"));
    // All rows are created first, because the common slot width is known only after each cap has
    // been measured.
    const QList<OnboardingShortcutRow *> shortcuts {
        new OnboardingShortcutRow(m_services.settings.panelHotkey().displayString(),
                                  L10n::text(panel)),
        new OnboardingShortcutRow(QStringLiteral("Return"), L10n::text(paste)),
        new OnboardingShortcutRow(QStringLiteral("Space"), L10n::text(preview)),
    };
    // One slot for all caps, as wide as the widest when that is wider than the minimum, so the
    // descriptions start at one position.
    int slot = OnboardingShortcutRow::minimumSlotWidth;
    // Caps 60, 70 and 110 wide give a slot of 110; with 60, 70 and 75 it stays at the minimum of
    // 84.
    for (const OnboardingShortcutRow *row : shortcuts)
        slot = std::max(slot, row->cap()->capSize().width());
    for (OnboardingShortcutRow *row : shortcuts) {
        row->setSlotWidth(slot);
        rows->addRow(row);
    }
    const FramedTexts framed = texts(Page::quickStart);
    return new OnboardingPageFrame(framed.image.toString(), framed.title, framed.subtitle, rows);
}

// Gets the keys that the focused control did not take. Return and the keypad's Enter press the
// main button visibly, so they take the same way as a mouse click, through continueOrFinish. Other
// keys go on to the base class.
void OnboardingView::keyPressEvent(QKeyEvent *event)
{
    // The main button is the window's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_footer->mainButton()->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::mousePressEvent(QMouseEvent *event)
{
    // A press that no control took moves the window, as dragging a title bar does.
    if (event->button() == Qt::LeftButton) {
        // The handle is null until the window has a native one, and startSystemMove returns false
        // where the platform cannot do it; in both cases the press is handled as an ordinary one.
        if (QWindow *handle = window()->windowHandle(); handle && handle->startSystemMove()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void OnboardingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The background lies behind the layout, not in it, so it has to be sized by hand.
    m_background->setGeometry(rect());
}

} // namespace mopsel
