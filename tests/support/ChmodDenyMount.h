#pragma once
// A folder that refuses every change of file mode, as a FAT or exFAT stick mounted by a desktop
// (and some network and FUSE file systems) does: a temporary folder seen through
// `bindfs --chmod-deny`, for the life of the object. Needs bindfs and FUSE; tests that cannot
// mount say so and skip.
#include <QString>
#include <QTemporaryDir>

class ChmodDenyMount
{
public:
    ChmodDenyMount();
    ~ChmodDenyMount();
    ChmodDenyMount(const ChmodDenyMount&) = delete;
    ChmodDenyMount& operator=(const ChmodDenyMount&) = delete;

    bool IsMounted() const { return m_mounted; }
    // Where the program writes: the mode-refusing view.
    QString Path() const { return m_dir.filePath(QStringLiteral("mnt")); }
    // The same files, as they are on the folder underneath.
    QString Underneath() const { return m_dir.filePath(QStringLiteral("src")); }
    // Why it could not be mounted, for the skip message.
    QString Error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};
