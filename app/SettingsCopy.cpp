#include "app/SettingsCopy.h"
#include "app/SettingValues.h"
#include "engine/dbx/TempFiles.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// A name no QSettings of this process has read: QSettings keeps what it read of a file by its
// name and reads it again only when its size or modification time changed.
QString FreshName(const QString& suffix)
{
    static std::atomic<int> s_count{0};
    return DbxTempDir() + QStringLiteral("settings%1-%2%3.ini").arg(QCoreApplication::applicationPid()).arg(++s_count).arg(suffix);
}

} // namespace

CSettingsCopy::CSettingsCopy(const QByteArray& bytes)
    : m_path(FreshName(QString()))
    , m_readPath(FreshName(QStringLiteral("-read")))
{
    CPrivateFileWriter copy;
    errno = 0;
    if (copy.Open(m_path) && copy.Write(bytes.constData(), std::size_t(bytes.size())) && copy.Close())
        m_settings.emplace(m_path, QSettings::IniFormat);
    else
        m_error = errno ? errno : EIO;
}

CSettingsCopy::~CSettingsCopy()
{
    m_settings.reset();
    QFile::remove(m_path);
    QFile::remove(m_readPath);
}

std::optional<QByteArray> CSettingsCopy::Written(int& error)
{
    error = m_error;
    if (!m_settings)
        return std::nullopt;
    m_settings->sync();
    // What the file holds is read under a new name, from the disk.
    if (m_settings->status() == QSettings::AccessError
        || std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_readPath).constData()) != 0)
        return std::nullopt;
    QFile file(m_readPath);
    if (!SameSettings(*m_settings, QSettings(m_readPath, QSettings::IniFormat)) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}
