// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

namespace mopsel {

class LanguageGeneration;

// A container that builds its one content widget from a factory, and builds it again, with all
// of its state, whenever the language generation advances, so that every text of the content is
// chosen again in the new language. The rebuild waits for the next turn of the event loop: the
// change usually comes from a control inside the content being replaced. GUI thread only.
class LanguageScope final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanguageScope)

public:
    // Makes the content as a child of the given parent.
    using Factory = std::function<QWidget *(QWidget *parent)>;

    // Without a generation the content is built once and never again.
    LanguageScope(LanguageGeneration *generation, Factory factory, QWidget *parent = nullptr);
    ~LanguageScope() override;

    QWidget *content() const { return m_content; }

    // Replaces the content with a new one now.
    void rebuild();

Q_SIGNALS:
    void rebuilt(QWidget *content);

private:
    void scheduleRebuild();

    Factory m_factory;
    QPointer<QWidget> m_content;
    bool m_rebuildPending = false;
};

} // namespace mopsel
