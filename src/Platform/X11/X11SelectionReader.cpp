// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/X11SelectionReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringDecoder>
#include <QThread>
#include <QUtf8StringView>

#include "Platform/X11/X11Logging.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel::x11 {

namespace {

// Targets that describe the selection rather than offer its content.
bool isMetaTarget(const QString &name)
{
    return name == QLatin1String("TARGETS") || name == QLatin1String("MULTIPLE")
        || name == QLatin1String("TIMESTAMP") || name == QLatin1String("SAVE_TARGETS");
}

// The names other programs give plain text, as Qt reports them: one "text/plain".
bool isLegacyTextTarget(const QString &name)
{
    return name == QLatin1String("UTF8_STRING") || name == QLatin1String("STRING")
        || name == QLatin1String("TEXT") || name == QLatin1String("COMPOUND_TEXT");
}

} // namespace

class X11SelectionReader::Worker
{
public:
    Worker()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            qCWarning(lcX11Clipboard) << "no connection of its own to the X display; "
                                               "the clipboard cannot be read";
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        } else {
            setUpConnection();
        }
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->setObjectName(QStringLiteral("ClipboardReader"));
        m_thread->start();
    }

    ~Worker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_cancelled = true;
        m_wakeUp.notify_all();
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        }
        m_thread->wait();
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    bool isConnected() const { return m_connection != nullptr; }

    void submit(Pasteboard::ReadTask task, QObject *context, std::optional<quint32> owner)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back({ std::move(task), context, owner });
        }
        m_wakeUp.notify_one();
    }

private:
    struct Job
    {
        Pasteboard::ReadTask task;
        QObject *context;
        std::optional<quint32> owner;
    };

    // One task's view of the clipboard: the owner's targets, read once, and each format on
    // demand.
    class Reading final : public PasteboardReader
    {
    public:
        explicit Reading(Worker &worker) : m_worker(worker) { }

        QStringList types() override
        {
            loadTargets();
            return m_types;
        }

        std::optional<QByteArray> data(const QString &type) override
        {
            loadTargets();
            const auto target = m_targets.constFind(type);
            if (target == m_targets.cend())
                return std::nullopt;
            std::optional<QByteArray> bytes = m_worker.convert(*target);
            if (!bytes || bytes->isEmpty())
                return std::nullopt;
            return bytes;
        }

        std::optional<QString> string() override
        {
            std::optional<TextBytes> text = textBytes();
            if (!text)
                return std::nullopt;
            return text->latin1 ? QString::fromLatin1(text->bytes) : QString::fromUtf8(text->bytes);
        }

        std::optional<QByteArray> utf8String() override
        {
            std::optional<TextBytes> text = textBytes();
            if (!text)
                return std::nullopt;
            // The owner's bytes when decoding and encoding again gives them back (valid UTF-8,
            // and no byte-order mark, which the decoder drops): a huge text stays one copy.
            if (!text->latin1 && QUtf8StringView(text->bytes).isValidUtf8()
                && !text->bytes.startsWith("\xEF\xBB\xBF"))
                return std::move(text->bytes);
            return text->latin1 ? QString::fromLatin1(text->bytes).toUtf8()
                                : QString::fromUtf8(text->bytes).toUtf8();
        }

    private:
        struct TextBytes
        {
            QByteArray bytes;
            bool latin1 = false;
        };

        // The plain text's bytes as the owner gave them, and whether they are Latin-1.
        std::optional<TextBytes> textBytes()
        {
            loadTargets();
            // UTF-8 under every name but STRING, which is Latin-1 by definition.
            for (const QLatin1String name :
                 { QLatin1String("text/plain;charset=utf-8"), QLatin1String("UTF8_STRING"),
                   QLatin1String("text/plain"), QLatin1String("STRING"), QLatin1String("TEXT") }) {
                if (!m_targets.contains(name))
                    continue;
                // The first name offered decides: a text that could not be read (too large,
                // too slow) is not asked for again under another name.
                std::optional<QByteArray> bytes = m_worker.convert(m_targets.value(name));
                if (!bytes)
                    return std::nullopt;
                // Some owners count the C string's terminator as part of the text.
                if (bytes->endsWith('\0'))
                    bytes->chop(1);
                return TextBytes { std::move(*bytes), name == QLatin1String("STRING") };
            }
            return std::nullopt;
        }

        void loadTargets()
        {
            if (m_loaded)
                return;
            m_loaded = true;
            const std::optional<QByteArray> targets = m_worker.convert(m_worker.m_targetsAtom);
            if (!targets)
                return;
            QList<xcb_atom_t> atoms(targets->size() / qsizetype(sizeof(xcb_atom_t)));
            std::memcpy(atoms.data(), targets->constData(),
                        size_t(atoms.size()) * sizeof(xcb_atom_t));
            const QStringList names = m_worker.atomNames(atoms);
            bool hasText = false;
            for (qsizetype i = 0; i < names.size(); ++i) {
                const QString &name = names.at(i);
                if (name.isEmpty() || isMetaTarget(name) || m_targets.contains(name))
                    continue;
                m_targets.insert(name, atoms.at(i));
                if (isLegacyTextTarget(name)) {
                    if (!std::exchange(hasText, true) && !m_types.contains(u"text/plain"))
                        m_types.append(QStringLiteral("text/plain"));
                } else if (!m_types.contains(name)) {
                    m_types.append(name);
                }
            }
        }

        Worker &m_worker;
        bool m_loaded = false;
        QStringList m_types;
        QHash<QString, xcb_atom_t> m_targets;
    };

    void setUpConnection()
    {
        m_clipboardAtom = internAtom(m_connection, "CLIPBOARD");
        m_targetsAtom = internAtom(m_connection, "TARGETS");
        m_incrAtom = internAtom(m_connection, "INCR");
        m_propertyAtom = internAtom(m_connection, "MOPSEL_SELECTION");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // A window that hears of every new owner of the clipboard: a reading that another copy
        // overtakes is given up.
        m_watchWindow = createWindow(0);
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_connection,
                                                                          &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
                m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
            if (version) {
                m_xfixesNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
                xcb_xfixes_select_selection_input(
                    m_connection, m_watchWindow, m_clipboardAtom,
                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            }
        }
        xcb_flush(m_connection);
    }

    xcb_window_t createWindow(uint32_t eventMask)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const uint32_t values[] = { eventMask };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          values);
        return window;
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wakeUp.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            beginReading(job.owner);
            std::function<void()> answer;
            {
                Reading reading(*this);
                answer = job.task(reading);
            }
            // A reader being destroyed answers nothing: its context may be going too.
            if (answer && !m_cancelled)
                QMetaObject::invokeMethod(job.context, std::move(answer), Qt::QueuedConnection);
        }
    }

    // Events the server made before it answered the owner query are of owners up to the one it
    // names, and are dropped; an owner other than the task's means the change the task was made
    // for has been overtaken already. An owner change made after the answer is an overtaking
    // too, though its event may already have arrived with the older ones: dropping it with them
    // would let the reading go on to the next owner (the content put back after an owner
    // exited, say) and take that for the change.
    void beginReading(std::optional<quint32> expectedOwner)
    {
        m_overtaken = false;
        if (!m_connection)
            return;
        const xcb_get_selection_owner_cookie_t query
            = xcb_get_selection_owner(m_connection, m_clipboardAtom);
        XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_connection, query, nullptr));
        bool changedSince = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // An event carries the number of the last request the server had handled when it
            // made the event (xcb widens it to 32 bits).
            if (m_xfixesNotify >= 0 && (event->response_type & ~0x80) == m_xfixesNotify
                && qint32(event->full_sequence - query.sequence) >= 0)
                changedSince = true;
            std::free(event);
        }
        if (changedSince || (owner && expectedOwner && owner->owner != *expectedOwner)) {
            m_overtaken = true;
            qCDebug(lcX11Clipboard) << "clipboard reading overtaken by a new owner";
        }
    }

    // Names of atoms, from the cache or asked for all at once.
    QStringList atomNames(const QList<xcb_atom_t> &atoms)
    {
        QList<xcb_get_atom_name_cookie_t> cookies(atoms.size());
        for (qsizetype i = 0; i < atoms.size(); ++i) {
            if (!m_atomNames.contains(atoms.at(i)))
                cookies[i] = xcb_get_atom_name(m_connection, atoms.at(i));
        }
        QStringList names;
        names.reserve(atoms.size());
        for (qsizetype i = 0; i < atoms.size(); ++i) {
            const auto known = m_atomNames.find(atoms.at(i));
            if (known != m_atomNames.end()) {
                names.append(known->second);
                continue;
            }
            XcbReply<xcb_get_atom_name_reply_t> reply(
                xcb_get_atom_name_reply(m_connection, cookies.at(i), nullptr));
            QString name;
            if (reply) {
                name = QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                         xcb_get_atom_name_name_length(reply.get()));
                m_atomNames.emplace(atoms.at(i), name);
            }
            names.append(name);
        }
        return names;
    }

    // The content of one target, plain or in increments; nothing when the owner refuses it, the
    // transfer is too large, stalls or is overtaken, or the reader is stopping.
    std::optional<QByteArray> convert(xcb_atom_t target)
    {
        if (!m_connection || m_overtaken || m_cancelled)
            return std::nullopt;
        const xcb_window_t window = createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
        std::optional<QByteArray> bytes = transfer(window, target);
        // A transfer given up half-way leaves its owner writing to a window that is gone, never
        // into the next reading's property.
        xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
        return bytes;
    }

    std::optional<QByteArray> transfer(xcb_window_t window, xcb_atom_t target)
    {
        xcb_convert_selection(m_connection, window, m_clipboardAtom, target, m_propertyAtom,
                              XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        XcbReply<xcb_generic_event_t> notify = waitFor([&](const xcb_generic_event_t *event) {
            if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
                return false;
            return reinterpret_cast<const xcb_selection_notify_event_t *>(event)->requestor
                == window;
        });
        if (!notify)
            return std::nullopt;
        if (reinterpret_cast<const xcb_selection_notify_event_t *>(notify.get())->property
            == XCB_ATOM_NONE)
            return std::nullopt; // refused, or nobody owns the clipboard

        XcbReply<xcb_get_property_reply_t> head(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, m_propertyAtom, XCB_GET_PROPERTY_TYPE_ANY,
                             0, 1),
            nullptr));
        if (!head || head->type == XCB_ATOM_NONE)
            return std::nullopt;
        if (head->type == m_incrAtom)
            return incrementalTransfer(window, *head);
        const qint64 size = qint64(xcb_get_property_value_length(head.get())) + head->bytes_after;
        if (size > MaxBytes) {
            logTooLarge(size);
            return std::nullopt;
        }
        XcbReply<xcb_get_property_reply_t> whole(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 1, window, m_propertyAtom, XCB_GET_PROPERTY_TYPE_ANY,
                             0, uint32_t((size + 3) / 4)),
            nullptr));
        if (!whole)
            return std::nullopt;
        return QByteArray(static_cast<const char *>(xcb_get_property_value(whole.get())),
                          xcb_get_property_value_length(whole.get()));
    }

    // The owner sends the content in pieces, each after the previous one was taken (deleted).
    std::optional<QByteArray> incrementalTransfer(xcb_window_t window,
                                                  xcb_get_property_reply_t &head)
    {
        qint64 announced = 0;
        if (xcb_get_property_value_length(&head) >= 4) {
            uint32_t value = 0;
            std::memcpy(&value, xcb_get_property_value(&head), sizeof value);
            announced = value;
        }
        if (announced > MaxBytes) {
            logTooLarge(announced);
            return std::nullopt;
        }
        QByteArray bytes;
        bytes.reserve(qsizetype(announced));
        xcb_delete_property(m_connection, window, m_propertyAtom);
        xcb_flush(m_connection);
        for (;;) {
            XcbReply<xcb_generic_event_t> piece = waitFor([&](const xcb_generic_event_t *event) {
                if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                return property->window == window && property->atom == m_propertyAtom
                    && property->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece)
                return std::nullopt;
            XcbReply<xcb_get_property_reply_t> chunk(xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 1, window, m_propertyAtom,
                                 XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(MaxBytes / 4)),
                nullptr));
            xcb_flush(m_connection);
            if (!chunk)
                return std::nullopt;
            const int length = xcb_get_property_value_length(chunk.get());
            if (length == 0)
                return bytes;
            if (bytes.size() + qint64(length) > MaxBytes) {
                logTooLarge(bytes.size() + qint64(length));
                return std::nullopt;
            }
            bytes.append(static_cast<const char *>(xcb_get_property_value(chunk.get())), length);
        }
    }

    void logTooLarge(qint64 size)
    {
        qCInfo(lcX11Clipboard).noquote()
            << QStringLiteral("clipboard content of at least %1 MiB not read: more than %2 MiB")
                   .arg(size / (1024 * 1024))
                   .arg(MaxBytes / (1024 * 1024));
    }

    // The first event that `wanted` accepts; nothing when no event comes for Timeout, the
    // clipboard gets a new owner, the connection breaks or the reader stops.
    template<typename Wanted> XcbReply<xcb_generic_event_t> waitFor(Wanted wanted)
    {
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        for (;;) {
            while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
                XcbReply<xcb_generic_event_t> event(raw);
                if (m_xfixesNotify >= 0 && (raw->response_type & ~0x80) == m_xfixesNotify) {
                    m_overtaken = true;
                    qCDebug(lcX11Clipboard) << "clipboard reading overtaken by a new owner";
                    return nullptr;
                }
                if (wanted(raw))
                    return event;
            }
            if (xcb_connection_has_error(m_connection) || m_cancelled)
                return nullptr;
            const qint64 left = Timeout.count() - sinceProgress.elapsed();
            if (left <= 0) {
                qCInfo(lcX11Clipboard) << "the clipboard's owner did not answer in time";
                return nullptr;
            }
            pollfd fds[] = { { xcb_get_file_descriptor(m_connection), POLLIN, 0 },
                             { m_wake, POLLIN, 0 } };
            ::poll(fds, m_wake >= 0 ? 2 : 1, int(left));
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_watchWindow = 0;
    xcb_atom_t m_clipboardAtom = XCB_ATOM_NONE;
    xcb_atom_t m_targetsAtom = XCB_ATOM_NONE;
    xcb_atom_t m_incrAtom = XCB_ATOM_NONE;
    xcb_atom_t m_propertyAtom = XCB_ATOM_NONE;
    int m_xfixesNotify = -1;
    int m_wake = -1;
    // Worker thread only.
    bool m_overtaken = false;
    std::unordered_map<xcb_atom_t, QString> m_atomNames;

    std::atomic<bool> m_cancelled = false;
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

X11SelectionReader::X11SelectionReader()
    : m_worker(std::make_unique<Worker>())
{
}

X11SelectionReader::~X11SelectionReader() = default;

bool X11SelectionReader::isConnected() const
{
    return m_worker->isConnected();
}

void X11SelectionReader::submit(Pasteboard::ReadTask task, QObject *context,
                                std::optional<quint32> owner)
{
    m_worker->submit(std::move(task), context, owner);
}

} // namespace mopsel::x11
