// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/LanguageScope.h"

#include <QTimer>
#include <QVBoxLayout>

#include "Core/Localization/LanguageGeneration.h"

namespace mopsel {

// Hosts one factory-made widget in a layout without margins and swaps it for a fresh one. The
// constructor builds the first content at once, while language changes go through
// scheduleRebuild(), which calls rebuild() a turn later.
LanguageScope::LanguageScope(LanguageGeneration *generation, Factory factory, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (generation) {
        connect(generation, &LanguageGeneration::valueChanged, this,
                &LanguageScope::scheduleRebuild);
    }
    rebuild();
}

LanguageScope::~LanguageScope() = default;

void LanguageScope::scheduleRebuild()
{
    // Several changes within one turn end in a single rebuild.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct rebuild() in the meantime has cleared the flag, and the content is then already
        // new.
        if (m_rebuildPending)
            rebuild();
    });
}

void LanguageScope::rebuild()
{
    m_rebuildPending = false;
    // Asked before the old content is hidden, since hiding it moves the focus away.
    const bool hadFocus = m_content && m_content->isAncestorOf(focusWidget());
    if (m_content) {
        // Hidden at once, deleted later: the rebuild may run inside one of its handlers.
        m_content->hide();
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = m_factory ? m_factory(this) : nullptr;
    if (!m_content)
        return;
    layout()->addWidget(m_content);
    m_content->show();
    // The new content also takes the focus when this scope is in the active window and has no
    // focus widget of its own.
    if (hadFocus || (isActiveWindow() && !focusWidget()))
        m_content->setFocus(Qt::OtherFocusReason);
    Q_EMIT rebuilt(m_content);
}

} // namespace mopsel
