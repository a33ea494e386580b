/*
 * Small wrappers the store tests use to write, read and inspect files. Each reports failure as a
 * plain value (false, empty bytes, -1) rather than by an error.
 */
#include "StoreTestFiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace storetest {

QByteArray PatternBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 256);
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, like an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

int ModeOf(const QString& path)
{
    struct stat st {};
    // lstat, so a symbolic link reports its own mode and not its target's.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace storetest
