#pragma once
// A private working folder for one fuzzing process, emptied between inputs and removed at exit.
#include <QDir>
#include <QString>
#include <QTemporaryDir>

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
