/*
 * Answers the save dialog's questions about a disk folder: which file system holds it and whether
 * that volume is read-only, whether it counts as a CD-ROM, and whether a file can really be made
 * there.
 */
#include "app/dialogs/SaveOptionsDlgFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>

SaveVolumeInfo VolumeOf(const QString& path)
{
    const QStorageInfo storage(path);
    // A path that QStorageInfo cannot resolve gives an empty type and readOnly false, which
    // IsCdRomVolume rejects.
    if (!storage.isValid())
        return {};
    return SaveVolumeInfo { storage.fileSystemType(), storage.isReadOnly() };
}

bool IsCdRomVolume(const SaveVolumeInfo& volume)
{
    const QByteArray type = volume.fileSystemType.toLower();
    return volume.readOnly && (type == "iso9660" || type == "udf");
}

bool IsWritableFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".mavrin-probe-XXXXXX")));
    if (!probe.open())
        return false;
    const bool written = probe.write("x", 1) == 1 && probe.flush();
    probe.close();
    return written && probe.remove();
}
