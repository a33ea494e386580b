/*
 * Collects, file by file, what a save wrote and what stopped it, and turns that into the closing
 * message. StartFile opens a new record, and every later call updates the newest one through
 * Current, so a file's calls must follow its StartFile. FileResult derives the email totals from
 * its counts, its listing and its problem. FinalText picks a heading from these and asks Line for
 * one sentence per failed file, up to kMaxListedFiles.
 */
#include "app/SaveReport.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace {

// ": <reason>" after what failed, where the reason is known.
QString Because(const QString& reason)
{
    return reason.isEmpty() ? QString() : QStringLiteral(": ") + reason;
}

} // namespace

void CSaveReport::StartFile(const QString& path)
{
    // Every call adds a record, so a path started twice is reported twice.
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

void CSaveReport::FailureReason(const QString& reason)
{
    // An earlier reason is kept, so later failures of the same file do not replace it.
    if (Current().reason.isEmpty())
        Current().reason = reason;
}

void CSaveReport::FolderNotCreated(const QString& folder, const QString& reason)
{
    Current().problem = Problem::FolderNotCreated;
    Current().folder = folder;
    // Unlike FailureReason, this overwrites any earlier reason, even with an empty one.
    Current().reason = reason;
}

void CSaveReport::FolderExists(const QString& folder)
{
    Current().problem = Problem::FolderExists;
    Current().folder = folder;
}

bool CSaveReport::FileResult::ShortOfListing() const
{
    // Example: listed 10, saved 7 and failed 1 give 8 < 10, so this is true. A stop, a known
    // problem or a seen change already explains such a gap.
    return listed >= 0 && !stopped && problem == Problem::None && !changedSinceListed && saved + failed < listed;
}

bool CSaveReport::FileResult::LostEmails() const
{
    // A change alone loses nothing; the emails it kept the save from reaching count through
    // NotSaved, whose Total includes them.
    return NotSaved() > 0 || incomplete > 0 || (problem != Problem::None && problem != Problem::Changed);
}

int CSaveReport::FileResult::Total() const
{
    // A save that did not get through the file may not have reached all that its listing showed.
    const int reached = saved + failed;
    const bool cutShort = changedSinceListed || problem == Problem::Changed || problem == Problem::PartlyUnreadable
                       || ShortOfListing();
    // Example: listed 10, saved 6, failed 1 and problem Changed give reached 7 and Total 10, so
    // NotSaved is 4. With no listing (-1), Total is just reached.
    return listed >= 0 && cutShort ? std::max(listed, reached) : reached;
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
        count += file.NotSaved();
    return count;
}

QString CSaveReport::SaveAgainAdvice() const
{
    // A save is measured against the listing it follows, so the file is listed anew first. A
    // second save into the same store folder finds its folder taken; .eml files get a new
    // numbered folder.
    if (m_target == Target::Store)
        return QStringLiteral("once nothing writes to it, list it again and save it again: as .eml files, or into the "
                              "mail store under a folder that has no folder of its name yet");
    return QStringLiteral("once nothing writes to it, list it again and save it again");
}

QString CSaveReport::Line(const FileResult& file) const
{
    const QString name = QDir::toNativeSeparators(file.path);
    // Each of the four whole-file problems ends the line in one sentence; the others fall through
    // to a line built from parts.
    switch (file.problem) {
    case Problem::NotFound:
        return QStringLiteral("%1: the file was not found; no email of it was saved").arg(name);
    case Problem::NotOpened:
        return QStringLiteral("%1: the file could not be opened; no email of it was saved").arg(name);
    case Problem::FolderNotCreated:
        return QStringLiteral("%1: the folder \"%2\" could not be created%3; no email of it was saved")
            .arg(name, QDir::toNativeSeparators(file.folder), Because(file.reason));
    case Problem::FolderExists:
        return QStringLiteral("%1: the folder \"%2\" already exists%3; no email of it was saved")
            .arg(name, QDir::toNativeSeparators(file.folder),
                 m_target == Target::Store ? QStringLiteral(" in the mail store") : QString());
    default:
        break;
    }

    const bool changedWhileRead = file.problem == Problem::Changed;
    const bool shortOfListing = file.ShortOfListing();
    QStringList parts;
    if (file.changedSinceListed)
        parts << (changedWhileRead ? QStringLiteral("the file was changed by another program since it was listed, and "
                                                    "while it was read")
                                   : QStringLiteral("the file was changed by another program since it was listed"));
    else if (changedWhileRead)
        parts << QStringLiteral("the file was changed by another program while it was read");
    else if (shortOfListing)
        parts << QStringLiteral("the file may have been changed by another program since it was listed");
    if (file.problem == Problem::PartlyUnreadable)
        parts << QStringLiteral("some parts of the file could not be read; the emails in them are missing");

    const QString ofThem = file.incomplete > 0 ? QStringLiteral(", %1 of them incomplete").arg(file.incomplete) : QString();
    // Counts are told against the listing only when a change, seen or suspected, may have made the
    // file differ from it; otherwise they are told against Total.
    if (file.listed >= 0 && (file.changedSinceListed || changedWhileRead || shortOfListing)) {
        // What the user saw listed against what reached the destination.
        if (file.saved < file.listed)
            parts << QStringLiteral("%1 of the %2 listed emails were saved").arg(file.saved).arg(file.listed) + ofThem;
        else if (file.saved == file.listed)
            parts << QStringLiteral("all %1 listed emails were saved").arg(file.listed) + ofThem;
        else
            parts << QStringLiteral("%1 emails were saved").arg(file.saved) + ofThem
                         + QStringLiteral("; %1 were listed").arg(file.listed);
        // When saved reaches the listing, "of them" would not fit, so failures are told against
        // Total. Listed 5, saved 6 and failed 1 after a change give "6 emails were saved; 5 were
        // listed" and "1 of 7 emails could not be saved".
        if (file.failed > 0 && file.saved >= file.listed)
            parts << QStringLiteral("%1 of %2 emails could not be saved").arg(file.failed).arg(file.Total())
                         + Because(file.reason);
        else if (file.failed > 0)
            parts << QStringLiteral("%1 of them could not be written").arg(file.failed) + Because(file.reason);
    } else {
        if (file.NotSaved() > 0)
            parts << QStringLiteral("%1 of %2 emails could not be saved").arg(file.NotSaved()).arg(file.Total())
                         + Because(file.reason);
        if (file.incomplete > 0)
            parts << QStringLiteral("%1 of %2 emails were saved incomplete").arg(file.incomplete).arg(file.Total());
    }

    if (changedWhileRead || shortOfListing)
        parts << SaveAgainAdvice();
    else if (file.changedSinceListed)
        parts << QStringLiteral("list it again to see what it holds now");
    return name + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
}

QString CSaveReport::FinalText(bool aborted) const
{
    const QString head = aborted ? kAborted : kComplete;
    if (!HasFailures())
        return head;
    const bool lost = std::any_of(m_files.begin(), m_files.end(), [](const FileResult& file) { return file.LostEmails(); });
    // Only an aborted save keeps its head above the list; a completed save with lost emails does
    // not say it is complete.
    QString text = aborted ? kAborted + QStringLiteral("\n\n") : QString();
    if (lost)
        text += QStringLiteral("Some emails could not be saved:");
    else if (aborted)
        text += QStringLiteral("Some files were changed by another program:");
    else
        text += kComplete + QStringLiteral(", but some files were changed by another program:");
    int listed = 0;
    for (const FileResult& file : m_files) {
        if (!file.Failed())
            continue;
        // The check runs before the line is added: with 25 failed files, 20 lines are written and
        // then "... and 5 more files".
        if (listed++ == kMaxListedFiles) {
            text += QStringLiteral("\n... and %1 more files").arg(FilesWithFailures() - kMaxListedFiles);
            break;
        }
        text += QLatin1Char('\n') + Line(file);
    }
    return text;
}
