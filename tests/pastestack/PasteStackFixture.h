// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "Core/Model/CapturedContent.h"
#include "Core/Panel/PanelUIState.h"
#include "Platform/PasteKeyWatcher.h"
#include "Services/PasteStack/PasteStackController.h"
#include "paste/PasteFakes.h"
#include "support/StoreHarness.h"

namespace mopsel::test {

// A paste-key watch the test types into.
class FakePasteKeyWatcher final : public PasteKeyWatcher
{
public:
    bool start() override
    {
        ++starts;
        m_watching = available;
        return available;
    }
    void stop() override { m_watching = false; }
    bool isWatching() const override { return m_watching; }

    void key(PasteKeyEvent::Kind kind, ModifierState modifiers, bool own = false)
    {
        if (m_watching)
            notifyKey({ kind, modifiers, own });
    }
    void press(ModifierState modifiers, bool own = false)
    {
        key(PasteKeyEvent::Kind::press, modifiers, own);
    }
    void release(bool own = false) { key(PasteKeyEvent::Kind::release, {}, own); }

    bool available = true;
    int starts = 0;

private:
    bool m_watching = false;
};

inline constexpr ModifierState ctrl { .control = true };

// The shared store harness, a manual clock and the controller, wired as the composition root
// wires them.
class PasteStackFixture : public StoreHarness
{
protected:
    void SetUp() override
    {
        StoreHarness::SetUp();
        makeStore(ContentServices {});
        m_stack
            = std::make_unique<PasteStackController>(*m_store, m_pasteboard, &m_watcher, &m_clock);
        QObject::connect(m_store.get(), &ClipboardStore::newCapture, m_stack.get(),
                         &PasteStackController::collect);
        QObject::connect(m_store.get(), &ClipboardStore::itemsDeleted, m_stack.get(),
                         &PasteStackController::purgeDeletedItems);
        m_pasteboard.setOwnContentRequestedHandler([this] { m_stack->clipboardContentRead(); });
    }
    void TearDown() override
    {
        m_pasteboard.setOwnContentRequestedHandler({});
        m_stack.reset();
        StoreHarness::TearDown();
    }

    // The user copies a text in another program and the monitor hands it to the store.
    ClipboardItem copy(const QString &text)
    {
        m_pasteboard.copyText(text);
        const std::optional<ClipboardItem> item
            = m_store->add(CapturedContent::text(text),
                           AppIdentity { QStringLiteral("gedit"), QStringLiteral("Text") });
        EXPECT_TRUE(item);
        return item.value_or(ClipboardItem());
    }

    // What the clipboard holds as text.
    QString clipboard() const { return m_pasteboard.string().value_or(QString()); }

    // The target reads the clipboard and the user lets go of V: what was pasted.
    QString userPastes(ModifierState modifiers = ctrl)
    {
        m_watcher.press(modifiers);
        const QString pasted = clipboard();
        m_pasteboard.requestOwnContent();
        m_watcher.release();
        return pasted;
    }

    // The collected items' whole texts, read as a paste reads them.
    QStringList stackTexts() const
    {
        QStringList texts;
        for (const ClipboardItem &item : m_stack->stackItems())
            texts.append(m_store->fullItem(item)->content);
        return texts;
    }

    std::optional<QString> toast() const { return m_store->ui().toastMessage(); }

    ManualClock m_clock;
    FakePasteKeyWatcher m_watcher;
    std::unique_ptr<PasteStackController> m_stack;
};

} // namespace mopsel::test
