#pragma once
// What a save could not write, file by file, and the closing message that tells the user.
#include <QString>
#include <QtGlobal>

#include <vector>

class CSaveReport
{
public:
    static inline const QString kComplete = QStringLiteral("Saving process is complete");
    static inline const QString kAborted = QStringLiteral("Saving aborted by user");
    // Files listed by name in the closing message; the rest are counted.
    static constexpr int kMaxListedFiles = 20;

    // Where the save writes: what saving a file again takes differs.
    enum class Target { EmlFiles, Store };
    explicit CSaveReport(Target target = Target::EmlFiles)
        : m_target(target)
    {
    }

    // A marked file whose save starts now; the calls below refer to it.
    void StartFile(const QString& path);
    void MessageSaved() { ++Current().saved; }
    void MessageFailed() { ++Current().failed; }
    // Why messages of the current file could not be saved, in the system's words; the first
    // reason given for a file is the one told.
    void FailureReason(const QString& reason);
    // Saved, but only the part of the message that could be read from the .dbx file.
    void MessageSavedIncomplete()
    {
        ++Current().saved;
        ++Current().incomplete;
    }
    // The marked .dbx file was not there when its turn came (a drive unplugged, a file moved).
    void FileNotFound() { Current().problem = Problem::NotFound; }
    // The .dbx file could not be opened: none of its messages were saved.
    void FileNotOpened() { Current().problem = Problem::NotOpened; }
    // Parts of the .dbx file could not be read: the messages in them are missing.
    void FilePartlyUnreadable() { Current().problem = Problem::PartlyUnreadable; }
    // Another program changed the .dbx file while it was saved: what was saved may not be what
    // it holds now.
    void FileChanged() { Current().problem = Problem::Changed; }
    // The file was listed with `rows` emails. Where its save did not get through it (a change,
    // parts unreadable), the emails it did not reach count as not saved.
    void FileListed(int rows) { Current().listed = rows; }
    // The file is no longer the one that was listed: the save read what it holds now.
    void FileChangedSinceListed() { Current().changedSinceListed = true; }
    // The folder for the file's messages (on disk or in the store) could not be made; `reason`
    // in the system's words where it is known.
    void FolderNotCreated(const QString& folder, const QString& reason = QString());
    // A folder of that name is there already: the file's messages are not mixed into it.
    void FolderExists(const QString& folder);
    // The user stopped the save during this file: the emails it did not reach were not lost.
    void FileStopped() { Current().stopped = true; }

    bool HasFailures() const;
    int FilesWithFailures() const;
    int FailedMessages() const;
    // The closing text: kComplete or kAborted alone only when every file was saved whole as it
    // was listed.
    QString FinalText(bool aborted) const;

private:
    enum class Problem { None, NotFound, NotOpened, FolderNotCreated, FolderExists, PartlyUnreadable, Changed };
    struct FileResult
    {
        QString path;
        int saved = 0;
        int failed = 0;
        int incomplete = 0; // counted in `saved` too
        int listed = -1;    // rows of its listing; -1 when it was not listed
        bool changedSinceListed = false;
        bool stopped = false;
        Problem problem = Problem::None;
        QString folder;
        QString reason;
        bool Failed() const { return NotSaved() > 0 || incomplete > 0 || changedSinceListed || problem != Problem::None; }
        // Fewer emails reached than were listed, with no change seen and nothing else to explain
        // it: the file may have been rewritten in place with its times put back.
        bool ShortOfListing() const;
        // Emails lost to the user: what the closing text tells apart from "complete".
        bool LostEmails() const;
        // The emails the counts refer to, and those of them not saved.
        int Total() const;
        int NotSaved() const { return Total() - saved; }
    };
    FileResult& Current();
    QString Line(const FileResult& file) const;
    QString SaveAgainAdvice() const;

    Target m_target;
    std::vector<FileResult> m_files;
};
