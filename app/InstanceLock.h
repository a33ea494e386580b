#pragma once
// The single-instance check: a running instance holds an flock() on a file in this user's
// private temporary folder, through a descriptor it keeps open for its whole life. The kernel
// lets go of that lock when the process ends, however it ends, so a lock file that no process
// holds is free whatever it holds, whatever its mode and whichever machine wrote it. Only this
// user can make files in that folder: another user's instance neither stops this user's starts
// nor lets two of them run.
#include "engine/dbx/UniqueFd.h"

#include <QString>

// The lock file: in the folder DbxOwnTempDirPath() names, after the program's single-instance
// GUID.
QString InstanceLockPath();

// Tries to take the lock into `held`, which keeps it while it stays open. Empty: this start may
// run. Otherwise the message that refuses the start: another instance of this user runs (or
// starts right now), or the lock cannot be made or taken at all; then no start runs, because
// nothing would keep a second one away.
QString LockSingleInstance(CUniqueFd& held);
