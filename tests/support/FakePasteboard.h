// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <utility>

#include <QSet>
#include <QStringList>

#include "Platform/Pasteboard.h"

namespace mopsel::test {

// A clipboard in memory that behaves like the X11 one: copies by other programs and writes of
// our own move the change count; an owner exit empties it and puts the keep-alive content back
// without moving the count. Counts reads so tests can check that idle polls read nothing but the
// change count. Header-only so that any test folder can use it.
class FakePasteboard final : public Pasteboard
{
public:
    // Another program copies `payload`.
    void copy(const PasteboardPayload &payload)
    {
        m_content = payload;
        m_unreadable.clear();
        m_held.clear();
        m_own = false;
        ++m_changeCount;
    }
    void copyText(const QString &text) { copy(PasteboardPayload::plainText(text)); }

    // A format that is offered but whose data cannot be read (the owner refuses the conversion).
    void markUnreadable(const QString &type) { m_unreadable.insert(type); }
    // The owner starts answering for a format (data that arrives late), without a new change.
    void markReadable(const QString &type) { m_unreadable.remove(type); }

    // The program that owns the clipboard exits: X11 drops the content; the layer puts the
    // keep-alive content back without a change (unless `putBack` is false: the write was
    // refused).
    void ownerExits(bool putBack = true)
    {
        if (m_own)
            return;
        m_ownerLeftChange = m_changeCount;
        m_content = putBack ? m_keepAlive : PasteboardPayload();
        m_own = putBack && !m_keepAlive.isEmpty();
    }

    void requestOwnContent() const { notifyOwnContentRequested(); }
    // The platform tells of the newest change at once (as X11 does through XFIXES); copy()
    // alone leaves the change for the next poll to find.
    void announceChange() const { notifyChangeAnnounced(); }

    qint64 changeCount() const override
    {
        ++m_changeCountReads;
        return m_changeCount;
    }
    QStringList types() const override
    {
        ++m_contentReads;
        QStringList types;
        for (const auto &format : m_content.formats)
            types.append(format.first);
        return types;
    }
    std::optional<QByteArray> data(const QString &type) const override
    {
        ++m_contentReads;
        if (m_unreadable.contains(type))
            return std::nullopt;
        auto value = m_content.value(type);
        if (value && value->isEmpty())
            return std::nullopt;
        return value;
    }
    std::optional<QString> string() const override
    {
        ++m_contentReads;
        for (const QLatin1String type :
             { PasteboardType::PlainTextUtf8, PasteboardType::PlainText }) {
            if (m_unreadable.contains(type))
                continue;
            if (auto bytes = m_content.value(type))
                return QString::fromUtf8(*bytes);
        }
        return std::nullopt;
    }
    bool isOwnContent() const override { return m_own; }
    bool ownerLeft(qint64 changeCount) const override { return m_ownerLeftChange == changeCount; }
    void write(const PasteboardPayload &payload) override
    {
        m_content = payload;
        m_unreadable.clear();
        m_held.clear();
        m_own = true;
        ++m_changeCount;
        m_keepAlive = payload;
        ++m_writes;
    }
    void writeAsCopy(const PasteboardPayload &payload) override
    {
        write(payload);
        m_own = false;
        ++m_copyWrites;
    }
    void writeHeld(const PasteboardPayload &payload, const QStringList &heldTypes) override
    {
        write(payload);
        m_held = heldTypes;
    }
    void releaseHeld(const PasteboardPayload &finalFormats) override
    {
        if (m_held.isEmpty() || !m_own)
            return;
        for (const QString &type : std::as_const(m_held)) {
            if (const std::optional<QByteArray> bytes = finalFormats.value(type)) {
                m_content.set(type, *bytes);
                m_keepAlive.set(type, *bytes);
            }
        }
        m_held.clear();
    }
    void setKeepAlive(const PasteboardPayload &payload) override { m_keepAlive = payload; }

    // The formats whose readers wait, as the last write asked; empty once released.
    const QStringList &heldTypes() const { return m_held; }

    const PasteboardPayload &content() const { return m_content; }
    const PasteboardPayload &keepAlive() const { return m_keepAlive; }
    int writes() const { return m_writes; }
    // Writes made as the user's copies (writeAsCopy), also counted in writes().
    int copyWrites() const { return m_copyWrites; }
    int changeCountReads() const { return m_changeCountReads; }
    int contentReads() const { return m_contentReads; }

private:
    PasteboardPayload m_content;
    PasteboardPayload m_keepAlive;
    QSet<QString> m_unreadable;
    QStringList m_held;
    qint64 m_changeCount = 0;
    std::optional<qint64> m_ownerLeftChange;
    bool m_own = false;
    int m_writes = 0;
    int m_copyWrites = 0;
    mutable int m_changeCountReads = 0;
    mutable int m_contentReads = 0;
};

} // namespace mopsel::test
