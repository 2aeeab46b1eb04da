// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/InstalledEventFilter.h"

#include <cstdlib>
#include <utility>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "Platform/X11/X11Logging.h"
#include "Platform/X11/X11SelectionReader.h"
#include "Platform/X11/XcbReply.h"

Q_LOGGING_CATEGORY(lcX11Clipboard, "mopsel.clipboard")

namespace mopsel {

namespace {

using x11::internAtom;
using x11::XcbReply;

bool isPlainTextType(const QString &type)
{
    return type == PasteboardType::PlainTextUtf8 || type == PasteboardType::PlainText;
}

} // namespace

// Watches two kinds of X events on Qt's connection before Qt handles them. Selection requests
// that other programs send to Qt's clipboard owner window: a paste reading our content
// (requests for the format list and time stamps are not reads). And XFIXES owner notifications,
// which tell an owner that went away (its window destroyed, its client gone) from one that
// emptied the clipboard on purpose: only the first is undone by the keep-alive restore.
class X11Pasteboard::EventWatcher final : public QAbstractNativeEventFilter
{
public:
    EventWatcher(xcb_connection_t *connection, X11Pasteboard *owner)
        : m_connection(connection)
        , m_owner(owner)
        , m_clipboard(internAtom(connection, "CLIPBOARD"))
        , m_ignored { internAtom(connection, "TARGETS"), internAtom(connection, "TIMESTAMP"),
                      internAtom(connection, "MULTIPLE"), internAtom(connection, "SAVE_TARGETS") }
    {
        m_installed.emplace(this);
        static constexpr char name[] = "XFIXES";
        XcbReply<xcb_query_extension_reply_t> xfixes(xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr));
        if (xfixes && xfixes->present)
            m_xfixesNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const int type = event->response_type & ~0x80;
        if (m_xfixesNotify >= 0 && type == m_xfixesNotify) {
            const auto *notify = static_cast<const xcb_xfixes_selection_notify_event_t *>(message);
            if (notify->selection == m_clipboard) {
                m_owner->m_ownerWentAway
                    = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SELECTION_WINDOW_DESTROY
                    || notify->subtype == XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE;
                m_owner->m_hasOwner = notify->owner != XCB_NONE;
            }
            return false;
        }
        if (type != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
        if (request->selection != m_clipboard)
            return false;
        // A held format, or several at once (MULTIPLE may name one), waits for its file; Qt
        // does not see the request until the hold ends.
        if (!m_heldAtoms.isEmpty()
            && (m_heldAtoms.contains(request->target) || request->target == m_ignored[2])) {
            m_waiting.append(*request);
            qCDebug(lcX11Clipboard) << "clipboard read held until its content is ready";
            return true;
        }
        for (const xcb_atom_t ignored : m_ignored) {
            if (request->target == ignored)
                return false;
        }
        // Qt answers the request after this filter; the listener runs once that is done.
        QTimer::singleShot(0, m_owner, [owner = m_owner] { owner->notifyOwnContentRequested(); });
        return false;
    }

    // Keeps readers of these formats waiting; the text formats stand for every X11 text target.
    void hold(const QStringList &types)
    {
        m_heldAtoms.clear();
        for (const QString &type : types) {
            if (isPlainTextType(type)) {
                for (const char *name : { "UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT",
                                          "text/plain", "text/plain;charset=utf-8" })
                    m_heldAtoms.insert(internAtom(m_connection, name));
            } else {
                m_heldAtoms.insert(internAtom(m_connection, type.toUtf8().constData()));
            }
        }
        m_heldAtoms.remove(XCB_ATOM_NONE);
    }

    // Sends the waiting requests again to the owner window, as the server would have: created
    // by Qt, the window's events go to Qt, which now answers them itself.
    void release()
    {
        m_heldAtoms.clear();
        const QList<xcb_selection_request_event_t> waiting = std::exchange(m_waiting, {});
        for (xcb_selection_request_event_t request : waiting) {
            request.response_type = XCB_SELECTION_REQUEST;
            xcb_send_event(m_connection, 0, request.owner, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char *>(&request));
        }
        if (!waiting.isEmpty())
            xcb_flush(m_connection);
    }

    // Asks the server, not the owner: answered at once whoever owns the clipboard.
    bool clipboardHasOwner() const { return clipboardOwner() != XCB_NONE; }

    // Runs `claim` only if nobody owns the clipboard, with the server held from the look to the
    // claim: no other program's copy lands in between. Qt claims with the time of the newest
    // event it has handled, so a copy made in between with an older time (that of the key press
    // that asked for it) would lose to the claim, and its content with it.
    template <typename Claim>
    bool claimIfUnowned(Claim &&claim)
    {
        xcb_grab_server(m_connection);
        const struct Ungrab
        {
            xcb_connection_t *connection;
            ~Ungrab()
            {
                xcb_ungrab_server(connection);
                xcb_flush(connection);
            }
        } ungrab { m_connection };
        if (clipboardHasOwner())
            return false;
        claim();
        return true;
    }

    // The window that owns the clipboard now, as the server says.
    xcb_window_t clipboardOwner() const
    {
        XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
        return reply ? reply->owner : xcb_window_t(XCB_NONE);
    }

    // Whether the server names a window of this connection (Qt's clipboard owner) as the owner.
    // Qt's own belief is not enough: after a refused XSetSelectionOwner (another program took
    // the clipboard with a newer time stamp) Qt still holds itself for the owner.
    bool ownsClipboard() const
    {
        const xcb_window_t owner = clipboardOwner();
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        return owner != XCB_NONE && setup
            && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
    }

private:
    xcb_connection_t *m_connection;
    X11Pasteboard *m_owner;
    QSet<xcb_atom_t> m_heldAtoms;
    QList<xcb_selection_request_event_t> m_waiting;
    xcb_atom_t m_clipboard;
    xcb_atom_t m_ignored[4];
    int m_xfixesNotify = -1;
    // Last, so that the filter is removed before the rest goes.
    std::optional<x11::InstalledEventFilter> m_installed;
};

X11Pasteboard::X11Pasteboard(QObject *parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            onClipboardChanged();
    });
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        m_eventWatcher = std::make_unique<EventWatcher>(x11->connection(), this);
        m_reader = std::make_unique<x11::X11SelectionReader>();
    }
}

X11Pasteboard::~X11Pasteboard()
{
    m_reader.reset();
}

qint64 X11Pasteboard::changeCount() const
{
    if (m_changePending) {
        m_changePending = false;
        ++m_changeCount;
    }
    return m_changeCount;
}

void X11Pasteboard::onClipboardChanged()
{
    // Our own writes are counted where they are made.
    if (m_writing || ownsSelection())
        return;
    if (isEmptied()) {
        // The owner went away and took the content with it: not a copy, so not a change. An
        // owner that empties the clipboard on purpose is left alone.
        if (m_ownerWentAway)
            m_ownerLeftChange = changeCount();
        if (m_ownerWentAway && !m_keepAlive.isEmpty() && !m_restoreQueued) {
            m_restoreQueued = true;
            QTimer::singleShot(0, this, &X11Pasteboard::restoreIfEmptied);
        }
        return;
    }
    m_changePending = true;
    answerWaiting();
    notifyChangeAnnounced();
}

void X11Pasteboard::answerWaiting()
{
    m_heldTypes.clear();
    if (m_eventWatcher)
        m_eventWatcher->release();
}

bool X11Pasteboard::isEmptied() const
{
    // Asking the owner for its formats would wait on that program, however slow it is.
    if (m_hasOwner)
        return !*m_hasOwner;
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    return !mime || mime->formats().isEmpty();
}

void X11Pasteboard::restoreIfEmptied()
{
    m_restoreQueued = false;
    if (m_keepAlive.isEmpty() || ownsSelection())
        return;
    if (m_beforePutBack)
        m_beforePutBack();
    // Another program that copied meanwhile keeps the clipboard.
    if (!putBackIfUnowned())
        return;
    qCDebug(lcX11Clipboard) << "clipboard owner exited; newest item put back";
    checkWritten();
}

bool X11Pasteboard::putBackIfUnowned()
{
    const auto putBack = [this] {
        m_writing = true;
        std::unique_ptr<QMimeData> mime = mimeDataFor(m_keepAlive);
        m_ownMime = mime.get();
        m_clipboard->setMimeData(mime.release(), QClipboard::Clipboard);
        m_writing = false;
    };
    if (m_eventWatcher)
        return m_eventWatcher->claimIfUnowned(putBack);
    if (!isEmptied())
        return false;
    putBack();
    return true;
}

bool X11Pasteboard::ownsSelection() const
{
    return m_eventWatcher ? m_eventWatcher->ownsClipboard() : m_clipboard->ownsClipboard();
}

void X11Pasteboard::checkWritten()
{
    if (!m_eventWatcher || m_eventWatcher->ownsClipboard()) {
        m_failedWrites = 0;
        return;
    }
    if (m_eventWatcher->clipboardHasOwner()) {
        // Another program took the clipboard just before our write reached the server (its
        // time stamp is newer than Qt's): its copy is the newest, so it is read as a copy and
        // the write is given up. Qt announces that owner too, but perhaps only once its events
        // are handled; counted here, the change is not missed either way.
        qCInfo(lcX11Clipboard) << "clipboard write refused: another program took the clipboard "
                                  "meanwhile; its copy is read instead";
        // Counted on the next turn: the writer reads the change count of its own write first.
        m_failedWrites = 0;
        QTimer::singleShot(0, this, [this] {
            if (ownsSelection())
                return;
            m_changePending = true;
            answerWaiting();
            notifyChangeAnnounced();
        });
        return;
    }
    // Nobody owns the clipboard: the write is tried again once Qt has seen the server's newer
    // events (their time stamps are what a write is made with).
    if (++m_failedWrites > MaxWriteAttempts) {
        qCWarning(lcX11Clipboard) << "clipboard write refused by the X server" << MaxWriteAttempts
                                  << "times; given up until the next copy or paste";
        m_failedWrites = 0;
        return;
    }
    qCInfo(lcX11Clipboard) << "clipboard write refused by the X server; trying again";
    QTimer::singleShot(RetryDelay, this, [this] { retryWrite(); });
}

void X11Pasteboard::retryWrite()
{
    if (m_keepAlive.isEmpty() || !m_eventWatcher || !putBackIfUnowned()) {
        // Written meanwhile, by us or by another program whose copy is announced as usual.
        m_failedWrites = 0;
        return;
    }
    checkWritten();
}

QStringList X11Pasteboard::types() const
{
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    return mime ? mime->formats() : QStringList();
}

std::optional<QByteArray> X11Pasteboard::data(const QString &type) const
{
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->formats().contains(type))
        return std::nullopt;
    QByteArray bytes = mime->data(type);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QString> X11Pasteboard::string() const
{
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return std::nullopt;
    const QStringList formats = mime->formats();
    if (!formats.contains(PasteboardType::PlainText)
        && !formats.contains(PasteboardType::PlainTextUtf8))
        return std::nullopt;
    return mime->text();
}

bool X11Pasteboard::isOwnContent() const
{
    if (!ownsSelection())
        return false;
    // Qt deletes the data it offered when it is replaced, which clears the pointer.
    return !m_copyMime || m_clipboard->mimeData(QClipboard::Clipboard) != m_copyMime;
}

bool X11Pasteboard::ownerLeft(qint64 changeCount) const
{
    return m_ownerLeftChange == changeCount;
}

void X11Pasteboard::readContent(ReadTask task)
{
    // The reading is of the owner the clipboard has now; by the time the reading thread gets to
    // it, that owner may have gone and another (the put-back among them) taken its place.
    if (m_reader && m_reader->isConnected())
        m_reader->submit(std::move(task), this, m_eventWatcher->clipboardOwner());
    else
        Pasteboard::readContent(std::move(task));
}

void X11Pasteboard::write(const PasteboardPayload &payload)
{
    answerWaiting();
    m_writing = true;
    std::unique_ptr<QMimeData> mime = mimeDataFor(payload);
    m_ownMime = mime.get();
    m_clipboard->setMimeData(mime.release(), QClipboard::Clipboard);
    m_writing = false;
    changeCount(); // folds a foreign change that is still pending into its own step
    ++m_changeCount;
    m_keepAlive = payload;
    checkWritten();
}

void X11Pasteboard::writeAsCopy(const PasteboardPayload &payload)
{
    write(payload);
    m_copyMime = m_ownMime;
    notifyChangeAnnounced();
}

void X11Pasteboard::writeHeld(const PasteboardPayload &payload, const QStringList &heldTypes)
{
    write(payload);
    if (heldTypes.isEmpty() || !m_eventWatcher)
        return;
    m_heldTypes = heldTypes;
    m_eventWatcher->hold(heldTypes);
}

void X11Pasteboard::releaseHeld(const PasteboardPayload &finalFormats)
{
    if (m_heldTypes.isEmpty())
        return;
    if (m_ownMime && ownsSelection()) {
        for (const QString &type : std::as_const(m_heldTypes)) {
            const std::optional<QByteArray> bytes = finalFormats.value(type);
            if (!bytes)
                continue;
            m_keepAlive.set(type, *bytes);
            if (isPlainTextType(type)) {
                m_ownMime->setData(PasteboardType::PlainText, *bytes);
                m_ownMime->setData(PasteboardType::PlainTextUtf8, *bytes);
            } else {
                m_ownMime->setData(type, *bytes);
            }
        }
    }
    answerWaiting();
}

void X11Pasteboard::setKeepAlive(const PasteboardPayload &payload)
{
    m_keepAlive = payload;
}

std::unique_ptr<QMimeData> X11Pasteboard::mimeDataFor(const PasteboardPayload &payload)
{
    auto mime = std::make_unique<QMimeData>();
    for (const auto &[type, bytes] : payload.formats) {
        if (isPlainTextType(type)) {
            // Offers text/plain with UTF8_STRING, STRING and TEXT, and the UTF-8 MIME name that
            // GTK programs ask for first. As the bytes themselves: set as a QString, the text
            // would be decoded here and encoded again for every request, on the GUI thread, which
            // for a huge text takes longer than a frame.
            mime->setData(PasteboardType::PlainText, bytes);
            mime->setData(PasteboardType::PlainTextUtf8, bytes);
        } else {
            mime->setData(type, bytes);
        }
    }
    return mime;
}

} // namespace mopsel
