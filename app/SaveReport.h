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

    // A marked file whose save starts now; the calls below refer to it.
    void StartFile(const QString& path);
    void MessageSaved() { ++Current().saved; }
    void MessageFailed() { ++Current().failed; }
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
    // The folder for the file's messages (on disk or in the store) could not be made.
    void FolderNotCreated(const QString& folder);

    bool HasFailures() const;
    int FilesWithFailures() const;
    int FailedMessages() const;
    // The closing text: kComplete or kAborted alone only when nothing failed.
    QString FinalText(bool aborted) const;

private:
    enum class Problem { None, NotFound, NotOpened, FolderNotCreated, PartlyUnreadable, Changed };
    struct FileResult
    {
        QString path;
        int saved = 0;
        int failed = 0;
        int incomplete = 0; // counted in `saved` too
        Problem problem = Problem::None;
        QString folder;
        bool Failed() const { return failed > 0 || incomplete > 0 || problem != Problem::None; }
    };
    FileResult& Current();
    static QString Line(const FileResult& file);

    std::vector<FileResult> m_files;
};
