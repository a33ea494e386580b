#pragma once
// Checks on the disk folder that a save to .eml files goes into.
#include <QByteArray>
#include <QString>

// The volume that holds a path, as far as the checks need it.
struct SaveVolumeInfo
{
    QByteArray fileSystemType;
    bool readOnly = false;
};

SaveVolumeInfo VolumeOf(const QString& path);
// A CD-ROM: a read-only iso9660 or udf file system.
bool IsCdRomVolume(const SaveVolumeInfo& volume);
// True when a new file can be made in `folder`: a probe file is created and removed again, so
// that permissions, read-only mounts and full disks all show, whoever the user is.
bool IsWritableFolder(const QString& folder);
