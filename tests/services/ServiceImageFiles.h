// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace mopsel::test {

// File helpers for the image-service tests.
void setModificationTime(const QString &path, const QDateTime &time);
// Replaces the file's bytes and puts its modification time back.
void overwriteKeepingTime(const QString &path, const QByteArray &bytes);
// The permission bits of the file (0600, 0700…).
int posixMode(const QString &path);
// A tiny PNG whose header declares `width` × `height` pixels.
void writePngDeclaring(const QString &path, quint32 width, quint32 height);
// Removes every chunk of the type from a PNG and, given data, puts one right after the header.
void setPngChunk(const QString &path, const QByteArray &type,
                 const std::optional<QByteArray> &data);

} // namespace mopsel::test
