#pragma once
// A private working folder for one fuzzing process, emptied between inputs and removed at exit.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class FuzzTempDir
{
public:
    static FuzzTempDir& Instance()
    {
        static FuzzTempDir dir;
        return dir;
    }

    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }

    // Writes one fuzz input to a file of that name in the folder; returns its path.
    QString WriteInput(const QString& name, const std::uint8_t* data, std::size_t size) const
    {
        const QString path = FilePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
        return path;
    }

    // Drops whatever the previous input left behind, so files do not pile up over millions of runs.
    void Clear() const
    {
        QDir dir(m_dir.path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString path = dir.filePath(name);
            if (!QFile::remove(path))
                QDir(path).removeRecursively();
        }
    }

private:
    FuzzTempDir()
    {
        if (!m_dir.isValid())
            std::abort();
    }

    QTemporaryDir m_dir;
};
