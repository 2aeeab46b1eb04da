// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/CompositingManager.h"
#include "Platform/KeyboardGrab.h"
#include "Platform/PointerPressWatcher.h"
#include "Platform/ScreenSaverWatcher.h"
#include "Platform/Pasteboard.h"
#include "Platform/SecureInput.h"
#include "Platform/WindowSystem.h"

namespace mopsel {

// Used where no X11 display exists. The clipboard is the program's own memory only: writes are
// kept and read back, nothing from other programs ever arrives. Logs once that monitoring is
// unavailable.
class NullPasteboard final : public Pasteboard
{
public:
    NullPasteboard();

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &type) const override;
    std::optional<QString> string() const override;
    bool isOwnContent() const override { return !m_content.isEmpty() && !m_isCopy; }
    void write(const PasteboardPayload &payload) override;
    void writeAsCopy(const PasteboardPayload &payload) override
    {
        write(payload);
        m_isCopy = true;
    }
    void writeHeld(const PasteboardPayload &payload, const QStringList &) override
    {
        write(payload);
    }
    void releaseHeld(const PasteboardPayload &finalFormats) override;
    void setKeepAlive(const PasteboardPayload &) override { }

private:
    qint64 m_changeCount = 0;
    PasteboardPayload m_content;
    bool m_isCopy = false;
};

// No active window is known and none can be activated.
class NullWindowSystem final : public WindowSystem
{
public:
    std::optional<ActiveWindow> activeWindow() override { return std::nullopt; }
    bool activate(const ActiveWindow &) override { return false; }
};

// No compositing manager is known: windows are drawn opaque.
class NullCompositingManager final : public CompositingManager
{
public:
    bool isRunning() const override { return false; }
};

// Secure input cannot be detected; reported as off.
class NullSecureInput final : public SecureInput
{
public:
    bool isSecureInputActive() override { return false; }
};

// No keyboard grab: the panel takes the focus the ordinary way.
class NullKeyboardGrab final : public KeyboardGrab
{
public:
    Status grab(quint64) override { return Status::unavailable; }
    void release() override { }
    bool isHeld() const override { return false; }
    bool takeFocus(quint64) override { return false; }
};

// Presses outside the program's windows cannot be seen; losing the focus tells instead.
class NullPointerPressWatcher final : public PointerPressWatcher
{
public:
    bool start() override { return false; }
    void stop() override { }
    bool isWatching() const override { return false; }
};

class NullScreenSaverWatcher final : public ScreenSaverWatcher
{
public:
    bool isAvailable() const override { return false; }
};

} // namespace mopsel
