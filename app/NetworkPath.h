#pragma once
#include <QString>

// True for a file that lives on another machine: a UNC path on Windows; elsewhere a path that
// begins with "//" or lies on a network file system. Such files are better copied to a local
// disk before they are saved from.
bool IsNetworkPath(const QString& path);

// True for the type name of a network file system as QStorageInfo reports it (nfs, cifs, ...).
bool IsNetworkFileSystemType(const QByteArray& type);
