#include "app/NetworkPath.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <array>

bool IsNetworkFileSystemType(const QByteArray& type)
{
    // "fuse.sshfs" and the like: the part after "fuse." names the file system.
    const QByteArray name = type.startsWith("fuse.") ? type.mid(5) : type;
    static constexpr std::array<const char*, 15> kNetworkTypes = {
        "nfs", "nfs4", "cifs", "smb", "smb2", "smb3", "smbfs", "sshfs", "9p", "afs",
        "ncpfs", "coda", "ceph", "glusterfs", "davfs"};
    for (const char* known : kNetworkTypes)
        if (name == known)
            return true;
    return false;
}

bool IsNetworkPath(const QString& path)
{
#ifdef Q_OS_WIN
    if (path.startsWith(QLatin1Char('\\')) || path.startsWith(QLatin1String("//")))
        return true;
#else
    if (path.startsWith(QLatin1String("//")))
        return true;
#endif
    // The volume of the file, or of its nearest existing folder for a name that does not exist.
    QFileInfo info(path);
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
        info.setFile(info.absolutePath());
    const QStorageInfo volume(info.absoluteFilePath());
    return volume.isValid() && IsNetworkFileSystemType(volume.fileSystemType());
}
