// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingPasteStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProcessEnvironment>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// The desktop's "it works" green.
const QColor readyGreen(0x34, 0xC7, 0x59);

} // namespace

// Either variable is enough: with XDG_SESSION_TYPE "x11" and WAYLAND_DISPLAY "wayland-0" the
// answer is true. A missing variable reads as an empty string, so an empty WAYLAND_DISPLAY counts
// as unset. The comparison with "wayland" is case-sensitive.
bool OnboardingPasteStatus::isWaylandSession(const QProcessEnvironment &environment)
{
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland"
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

// Builds the widgets without texts and leaves the filling to showState at the end, which needs
// both flags and all three labels in place. The session kind is fixed from here on; only the paste
// state can change later.
OnboardingPasteStatus::OnboardingPasteStatus(bool canPaste, bool waylandSession, QWidget *parent)
    : QWidget(parent)
    , m_canPaste(canPaste)
    , m_waylandSession(waylandSession)
    , m_symbol(new QLabel(this))
    , m_state(new QLabel(this))
    , m_note(SettingsForm::captionLabel({}, this))
{
    setObjectName(QStringLiteral("onboardingPasteStatus"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto *stateRow = new QHBoxLayout;
    stateRow->setSpacing(symbolSpacing);
    // Equal stretches on both sides keep the symbol and the label centred together as one group.
    stateRow->addStretch(1);
    stateRow->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_state->setTextFormat(Qt::PlainText);
    m_state->setFont(Fonts::system(labelSize, QFont::DemiBold));
    stateRow->addWidget(m_state, 0, Qt::AlignVCenter);
    stateRow->addStretch(1);
    layout->addLayout(stateRow);
    m_note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_note);
    // Takes the spare height, so the state row and the note stay at the top.
    layout->addStretch(1);
    showState();
}

OnboardingPasteStatus::~OnboardingPasteStatus() = default;

void OnboardingPasteStatus::setCanPaste(bool canPaste)
{
    if (canPaste == m_canPaste)
        return;
    m_canPaste = canPaste;
    showState();
}

QString OnboardingPasteStatus::symbolName() const
{
    return m_canPaste ? QStringLiteral("checkmark.circle.fill")
                      : QStringLiteral("exclamationmark.triangle.fill");
}

QColor OnboardingPasteStatus::stateColour() const
{
    return m_canPaste ? readyGreen : SettingsForm::warningOrange();
}

// Derives symbol, colour, texts and note from the two flags, so the constructor and setCanPaste
// share one path. Pasting works outside Wayland: no note. Pasting works in Wayland: the XWayland
// note. No pasting: the XTEST note, whatever the session. The language is the one in effect at the
// call.
void OnboardingPasteStatus::showState()
{
    const QColor colour = stateColour();
    // The colour is part of the pixmap, so a change of state needs a new one; it is rendered for
    // the screen scale at this moment.
    m_symbol->setPixmap(Symbols::pixmap(symbolName(), labelSize, colour, devicePixelRatioF()));
    // Works on a copy of the label's palette, so the roles other than the text colour keep their
    // values.
    QPalette statePalette = m_state->palette();
    statePalette.setColor(QPalette::WindowText, colour);
    m_state->setPalette(statePalette);
    QString note;
    if (m_canPaste) {
        m_state->setText(
            L10n::text({ .en = u"Pasting works here. Nice!", .zh = u"可以直接貼上，讚！" }));
        if (m_waylandSession)
            note = L10n::text({ .en = u"Wayland session: only apps running through XWayland "
                                      u"receive the paste. In other apps the card is copied, then "
                                      u"press Ctrl+V yourself",
                                .zh = u"Wayland 工作階段：只有透過 XWayland 執行的 App 能收到貼上；"
                                      u"在其他 App 中卡片會先複製好，再自己按 Ctrl+V" });
    } else {
        m_state->setText(L10n::text(
            { .en = u"Mopsel can't paste for you here", .zh = u"這裡無法幫你自動貼上" }));
        const QString zh
            = QStringLiteral("X 伺服器沒有提供 XTEST 擴充功能。%1會先複製卡片，再由你按 "
                             "Ctrl+V 貼上")
                  .arg(L10n::chineseProductName);
        note = L10n::text({ .en = u"The X server offers no XTEST extension. Mopsel copies the "
                                  u"card and you press Ctrl+V yourself",
                            .zh = zh });
    }
    m_state->setAccessibleName(m_state->text());
    m_note->setText(note);
    // An empty note is hidden so that it takes no room in the layout; OnboardingView also reads
    // this to log whether there is a note.
    m_note->setVisible(!note.isEmpty());
}

} // namespace mopsel
