#include "ChmodDenyMount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/mount.h>
#include <sys/stat.h>

ChmodDenyMount::ChmodDenyMount()
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("src")) || !QDir(m_dir.path()).mkpath(QStringLiteral("mnt"))) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty()) {
        m_error = QStringLiteral("bindfs is not installed");
        return;
    }
    QProcess bindfs;
    bindfs.setProcessChannelMode(QProcess::MergedChannels);
    bindfs.start(QStringLiteral("bindfs"), {QStringLiteral("--chmod-deny"), Underneath(), Path()});
    if (!bindfs.waitForFinished(60000) || bindfs.exitStatus() != QProcess::NormalExit || bindfs.exitCode() != 0) {
        m_error = QStringLiteral("bindfs cannot mount here: %1").arg(QString::fromLocal8Bit(bindfs.readAll()).trimmed());
        return;
    }
    // The view refuses a change of mode, or it is not the drive the tests mean.
    const QString probe = Path() + QStringLiteral("/probe");
    QFile file(probe);
    m_mounted = true;
    if (!file.open(QIODevice::WriteOnly) || ::chmod(QFile::encodeName(probe).constData(), 0600) == 0) {
        m_error = QStringLiteral("the bindfs view accepts a change of mode");
        m_mounted = false;
    }
    file.close();
    QFile::remove(probe);
    if (!m_mounted)
        ::umount2(QFile::encodeName(Path()).constData(), MNT_DETACH);
}

ChmodDenyMount::~ChmodDenyMount()
{
    if (m_mounted && QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), Path()}) != 0)
        ::umount2(QFile::encodeName(Path()).constData(), MNT_DETACH);
}
