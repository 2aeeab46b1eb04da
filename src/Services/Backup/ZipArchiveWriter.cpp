// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/ZipArchiveWriter.h"

#include "Services/Modules/ArchiveModule.h"

using namespace Qt::StringLiterals;

namespace mopsel::ZipArchiveWriter {

QString cancelledMessage()
{
    // A cancel before the writing asks for libzip's text only once the module is there anyway.
    const ArchiveModuleInterface *module = ArchiveModule::get();
    return module ? module->cancelledMessage() : u"Operation cancelled"_s;
}

Result<qint64, Error> write(const QString &destination, const QList<Entry> &entries,
                            const Options &options)
{
    const ArchiveModuleInterface *module = ArchiveModule::get();
    if (!module)
        return Unexpected(Error { Error::Kind::archive, u"the archive module did not load"_s });
    return module->writeZip(destination, entries, options);
}

} // namespace mopsel::ZipArchiveWriter
