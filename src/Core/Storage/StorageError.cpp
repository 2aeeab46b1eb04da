// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/StorageError.h"

#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

const char *caseName(StorageError::Kind kind)
{
    switch (kind) {
    case StorageError::Kind::Open:
        return "openFailed";
    case StorageError::Kind::Prepare:
        return "prepareFailed";
    case StorageError::Kind::Bind:
        return "bindFailed";
    case StorageError::Kind::Step:
        return "stepFailed";
    case StorageError::Kind::Schema:
        return "schemaFailed";
    case StorageError::Kind::IO:
        return "ioFailed";
    case StorageError::Kind::ClosedForRestore:
        return "closedForRestore";
    }
    return "failed";
}

const char *logPrefix(StorageError::Kind kind)
{
    switch (kind) {
    case StorageError::Kind::Open:
        return "open: ";
    case StorageError::Kind::Prepare:
        return "prepare: ";
    case StorageError::Kind::Bind:
        return "bind: ";
    case StorageError::Kind::Step:
        return "step: ";
    case StorageError::Kind::Schema:
        return "schema: ";
    case StorageError::Kind::IO:
        return "io: ";
    case StorageError::Kind::ClosedForRestore:
        return "restore: ";
    }
    return "";
}

thread_local int t_deferrals = 0;

QString printed(StorageError::Kind kind, const QString &message)
{
    return QLatin1String(caseName(kind)) + u"(\"" + message + u"\")";
}

} // namespace

StorageError::StorageError(Kind kind, const QString &message, int primaryCode, int extendedCode,
                           const QByteArray &sql)
    : std::runtime_error(printed(kind, message).toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_primaryCode(primaryCode)
    , m_extendedCode(extendedCode)
    , m_sql(sql)
{
}

QString StorageError::toString() const
{
    return printed(m_kind, m_message);
}

StorageError::LogDeferral::LogDeferral()
{
    ++t_deferrals;
}

StorageError::LogDeferral::~LogDeferral()
{
    --t_deferrals;
}

void StorageError::logOnce(const char *context)
{
    if (m_logged || t_deferrals > 0)
        return;
    m_logged = true;
    if (m_kind == Kind::ClosedForRestore) {
        // Expected while a restore swaps the data in: a note, not an alarm.
        qCInfo(lcStorage).noquote().nospace() << context << " skipped — " << m_message;
        return;
    }
    if (m_sql.isEmpty()) {
        qCCritical(lcStorage).noquote().nospace()
            << context << " failed — " << logPrefix(m_kind) << m_message;
    } else {
        qCCritical(lcStorage).noquote().nospace()
            << context << " failed — " << logPrefix(m_kind) << m_message << " (code "
            << m_extendedCode << ", sql: " << QString::fromUtf8(m_sql) << ')';
    }
}

} // namespace mopsel
