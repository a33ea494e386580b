#pragma once
// A message copy killed between its write and its rename, as a kill during a slow copy to a USB
// stick or a network share ends it: run in a child process that kills itself at that point.
#include "app/SaveFolders.h"

#include <QString>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// The killed child's process id, or -1 when it did not end by the kill.
inline qint64 CopyKilledBeforeRename(const QString& source, const QString& target)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        SetBeforeRenameHook([](const QString&) {
            ::raise(SIGKILL);
            return false;
        });
        CopyMessageFile(source, target);
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return -1;
    return pid;
}
