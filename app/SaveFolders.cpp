#include "app/SaveFolders.h"
#include "engine/dbx/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace {

const QString kDbxExtension = QStringLiteral(".DBX");

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QDir::separator();
}

// A dangling symbolic link counts as taken: creating the folder there would fail.
bool PathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString AsciiUpper(QString text)
{
    for (QChar& c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return text;
}

std::function<bool(const QString&)>& BeforeRenameHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

// This run's list of folders that may hold a partial copy, kept in the private temporary folder
// so that a later start can clean them after a kill. One line per folder, percent-encoded.
class CopyFolderNote
{
public:
    static CopyFolderNote& Instance()
    {
        static CopyFolderNote note;
        return note;
    }

    void Add(const QString& folder)
    {
        const std::lock_guard lock(m_mutex);
        if (m_pid != ::getpid()) { // a forked child notes its own folders
            m_pid = ::getpid();
            m_folders.clear();
        }
        if (m_folders.contains(folder))
            return;
        const int fd = ::open(QFile::encodeName(Path()).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return; // the copy stays safe; only the clean-up after a kill is lost
        const QByteArray line = QUrl::toPercentEncoding(folder) + '\n';
        if (::write(fd, line.constData(), std::size_t(line.size())) == line.size())
            m_folders.insert(folder);
        ::close(fd);
    }

    void Forget()
    {
        const std::lock_guard lock(m_mutex);
        QFile::remove(Path());
        m_folders.clear();
    }

private:
    static QString Path() { return DbxTempDir() + QStringLiteral("copying%1.folders").arg(::getpid()); }

    std::mutex m_mutex;
    pid_t m_pid = ::getpid();
    QSet<QString> m_folders;
};

} // namespace

QString MakeUniqueDbxFolder(QString destination, const QString& fileName)
{
    if (destination.isEmpty() || !IsSeparator(destination.back()))
        destination += QDir::separator();
    QString name = AsciiUpper(fileName);
    if (name.indexOf(kDbxExtension) <= 0)
        name += kDbxExtension;

    const QString first = destination + name;
    if (!PathTaken(first))
        return first;
    for (int n = 1; n < std::numeric_limits<int>::max(); ++n) {
        QString numbered = name;
        numbered.replace(kDbxExtension, QStringLiteral("(%1)").arg(n) + kDbxExtension);
        const QString candidate = destination + numbered;
        if (!PathTaken(candidate))
            return candidate;
    }
    return first; // every number taken: the caller's create then fails and is reported
}

QString SaveFileNameOf(const QString& itemText)
{
    qsizetype last = -1;
    for (qsizetype i = itemText.size() - 1; i >= 0; --i)
        if (IsSeparator(itemText[i])) {
            last = i;
            break;
        }
    QString name = last > 0 ? itemText.mid(last + 1) : itemText;
    name.removeIf(IsSeparator);
    return name;
}

QString EmlFileName(int number, bool deleted)
{
    return deleted ? QStringLiteral("Deleted %1.eml").arg(number) : QStringLiteral("%1.eml").arg(number);
}

QString PartialCopyName(const QString& targetName, qint64 pid)
{
    return QLatin1Char('.') + targetName + QStringLiteral(".part%1").arg(pid);
}

void SetBeforeRenameHook(std::function<bool(const QString& partialPath)> hook)
{
    BeforeRenameHook() = std::move(hook);
}

bool CopyMessageFile(const QString& source, const QString& target)
{
    const QFileInfo info(target);
    const QString partial = QDir(info.absolutePath()).filePath(PartialCopyName(info.fileName(), ::getpid()));
    // Noted before the partial copy can exist, so that a later start finds it after a kill.
    CopyFolderNote::Instance().Add(info.absolutePath());

    // The kernel copies the bytes (copy_file_range / sendfile); nothing passes through a buffer here.
    const std::filesystem::path to(QFile::encodeName(partial).toStdString());
    std::error_code error;
    bool ok = std::filesystem::copy_file(QFile::encodeName(source).toStdString(), to,
                                         std::filesystem::copy_options::overwrite_existing, error)
           && !error;
    if (ok && BeforeRenameHook())
        ok = BeforeRenameHook()(partial);
    if (ok && ::rename(to.c_str(), QFile::encodeName(target).constData()) == 0)
        return true;
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    return false;
}

int RemoveEndedRunsPartialCopies()
{
    static const QRegularExpression noteName(QStringLiteral("^copying(\\d+)\\.folders$"));
    int removed = 0;
    const QDir temp(DbxTempDir());
    for (const QString& entry : temp.entryList({QStringLiteral("copying*.folders")}, QDir::Files)) {
        const QRegularExpressionMatch match = noteName.match(entry);
        const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (pid <= 0 || ProcessIsRunning(pid))
            continue;
        QFile note(temp.filePath(entry));
        if (!note.open(QIODevice::ReadOnly))
            continue;
        const QString suffix = QStringLiteral(".part%1").arg(pid);
        for (const QByteArray& line : note.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QDir folder(QUrl::fromPercentEncoding(line));
            for (const QString& name : folder.entryList({QStringLiteral(".*") + suffix},
                                                        QDir::Files | QDir::Hidden | QDir::System)) {
                if (name.size() > suffix.size() + 1 && name.startsWith(QLatin1Char('.')) && name.endsWith(suffix)
                    && QFile::remove(folder.filePath(name)))
                    ++removed;
            }
        }
        note.close();
        QFile::remove(note.fileName());
    }
    return removed;
}

void ForgetPartialCopyFolders()
{
    CopyFolderNote::Instance().Forget();
}
