// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mopsel::XdgFolders {

// One change of the process's environment: the variable's new value, or none to unset it.
struct Change
{
    QByteArray name;
    std::optional<QByteArray> value;
};

// What the review of the folder variables found.
struct Review
{
    QList<Change> changes;
    // One line for the log per variable that was set aside or supplied, saying what was found
    // and what is used instead.
    QStringList notes;
    // Set when no home folder can be found at all: the program must not start, since its files
    // would land at the root of the file system. The text is for the user.
    std::optional<QString> refusal;
};

// Reads a variable: none when it is not set.
using Reader = std::function<std::optional<QByteArray>(const char *name)>;

// The folder variables as the base-directory rules read them: a relative path in
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME or XDG_RUNTIME_DIR is ignored
// (so the default takes its place), relative entries of XDG_DATA_DIRS and XDG_CONFIG_DIRS are
// dropped, and a HOME that is not set (or not an absolute path) gives way to the account's home
// folder from the password database (`accountHome`, empty when there is none). Any thread.
Review review(const Reader &read, const std::function<QString()> &accountHome);

// The review of this process's environment (getpwuid for the account's home).
Review reviewProcess();

// Makes the changes in this process's environment. Before any thread starts: the environment
// is not safe to change while another thread reads it.
void apply(const Review &review);

} // namespace mopsel::XdgFolders
