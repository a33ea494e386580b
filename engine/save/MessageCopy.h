#pragma once
// The .eml files of a save into disk folders: their names, the copy of one message file into its
// folder, and the clean-up of copies that a killed run left half done.
#include <QString>
#include <QtGlobal>

#include <functional>

// "%d.eml" for an indexed message, "Deleted %d.eml" for a lost one.
QString EmlFileName(int number, bool deleted);

// Copies a message file to `target`, replacing a file of that name. The copy is written under
// PartialCopyName() beside the target and renamed into place when whole, so a file under its
// final name is always complete, even when the program is killed in between. A failed copy
// leaves no partial file behind, and puts its errno in `error` where one is given. The copy gets
// the mode a new file gets in the target's folder. Safe on several threads at once.
bool CopyMessageFile(const QString& source, const QString& target, int* error = nullptr);

// The name of a copy in progress: ".<target's name>.part<pid>". Hidden, marked as unfinished,
// and never a name that a save gives (those never begin with a dot).
QString PartialCopyName(const QString& targetName, qint64 pid);

// Start-up: removes the partial copies that killed runs left in the folders they saved into.
// Each run notes those folders (by their real paths) in the private temporary folder while it
// copies; runs still going keep theirs. Only this user's regular files under exactly the partial
// name of a message file of that run go, and only in a noted folder that is still reached without
// a symbolic link. Returns the number of files removed.
int RemoveEndedRunsPartialCopies();
// Normal exit: nothing of this run is left to clean up, so its note of folders goes.
void ForgetPartialCopyFolders();

// Tests: runs once the copy is whole under its partial name, before the rename, on the thread
// that copies; false makes the copy fail there.
void SetBeforeRenameHook(std::function<bool(const QString& partialPath)> hook);
