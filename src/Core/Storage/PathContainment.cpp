// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/PathContainment.h"

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>

namespace mopsel::PathContainment {

namespace {

// realpath(3): the kernel's own reading of the path, or empty when it does not resolve.
QByteArray resolved(const QByteArray &path)
{
    // With a null buffer realpath allocates the result with malloc, hence std::free as the
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr),
                                                     &std::free);
    return real ? QByteArray(real.get()) : QByteArray();
}

bool isAtOrBelow(const QByteArray &candidate, const QByteArray &root)
{
    if (candidate == root)
        return true;
    // This root already ends in a slash, so the separator test below would wrongly reject "/etc".
    if (root == "/")
        return candidate.startsWith('/');
    // The separator test keeps siblings out: for root "/a/b", "/a/bc" has 'c' at index 4.
    return candidate.startsWith(root) && candidate.size() > root.size()
        && candidate.at(root.size()) == '/';
}

} // namespace

bool isInsideDirectory(QStringView path, const QString &directory)
{
    const QByteArray raw = QFile::encodeName(path.toString());
    // An embedded NUL would cut the path short in the system calls, so they would check another
    // path than the one given.
    if (!raw.startsWith('/') || raw.contains('\0'))
        return false;
    const qsizetype slash = raw.lastIndexOf('/');
    const QByteArray name = raw.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return false;

    const QByteArray root = resolved(QFile::encodeName(directory));
    if (root.isEmpty())
        return false;
    // Only the parent is resolved, so the last component need not exist; for "/x" the parent is
    // "/".
    const QByteArray parent = resolved(slash == 0 ? QByteArray("/") : raw.left(slash));
    if (parent.isEmpty() || !isAtOrBelow(parent, root))
        return false;

    struct stat info = {};
    // lstat examines the link itself. A dangling link, or one to the directory itself, is refused.
    if (::lstat(raw.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        const QByteArray target = resolved(raw);
        return !target.isEmpty() && isAtOrBelow(target, root) && target != root;
    }
    return true;
}

} // namespace mopsel::PathContainment
