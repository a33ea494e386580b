#include "app/SaveReport.h"

#include <QDir>
#include <QStringList>

void CSaveReport::StartFile(const QString& path)
{
    m_files.push_back({});
    m_files.back().path = path;
}

CSaveReport::FileResult& CSaveReport::Current()
{
    // Calls before the first file are kept under an empty name rather than lost.
    if (m_files.empty())
        m_files.push_back({});
    return m_files.back();
}

void CSaveReport::FolderNotCreated(const QString& folder)
{
    Current().problem = Problem::FolderNotCreated;
    Current().folder = folder;
}

bool CSaveReport::HasFailures() const
{
    return FilesWithFailures() > 0;
}

int CSaveReport::FilesWithFailures() const
{
    int count = 0;
    for (const FileResult& file : m_files)
        count += file.Failed() ? 1 : 0;
    return count;
}

int CSaveReport::FailedMessages() const
{
    int count = 0;
    for (const FileResult& file : m_files)
        count += file.failed;
    return count;
}

QString CSaveReport::Line(const FileResult& file)
{
    const QString name = QDir::toNativeSeparators(file.path);
    QStringList counts;
    if (file.failed > 0)
        counts << QStringLiteral("%1 of %2 emails could not be saved").arg(file.failed).arg(file.saved + file.failed);
    if (file.incomplete > 0)
        counts << QStringLiteral("%1 of %2 emails were saved incomplete").arg(file.incomplete).arg(file.saved + file.failed);
    const QString count = counts.join(QStringLiteral("; "));
    const QString andCount = count.isEmpty() ? QString() : QStringLiteral("; ") + count;
    switch (file.problem) {
    case Problem::NotFound:
        return QStringLiteral("%1: the file was not found; no email of it was saved").arg(name);
    case Problem::NotOpened:
        return QStringLiteral("%1: the file could not be opened; no email of it was saved").arg(name);
    case Problem::FolderNotCreated:
        return QStringLiteral("%1: the folder \"%2\" could not be created; no email of it was saved")
            .arg(name, QDir::toNativeSeparators(file.folder));
    case Problem::PartlyUnreadable:
        return QStringLiteral("%1: some parts of the file could not be read; the emails in them are missing").arg(name)
             + andCount;
    case Problem::Changed:
        return QStringLiteral("%1: the file was changed by another program while it was read; save it again once "
                              "nothing writes to it")
                   .arg(name)
             + andCount;
    case Problem::None:
        break;
    }
    return name + QStringLiteral(": ") + count;
}

QString CSaveReport::FinalText(bool aborted) const
{
    const QString head = aborted ? kAborted : kComplete;
    if (!HasFailures())
        return head;
    QString text = aborted ? kAborted + QStringLiteral("\n\n") : QString();
    text += QStringLiteral("Some emails could not be saved:");
    int listed = 0;
    for (const FileResult& file : m_files) {
        if (!file.Failed())
            continue;
        if (listed++ == kMaxListedFiles) {
            text += QStringLiteral("\n... and %1 more files").arg(FilesWithFailures() - kMaxListedFiles);
            break;
        }
        text += QLatin1Char('\n') + Line(file);
    }
    return text;
}
