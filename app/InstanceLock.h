#pragma once
// The single-instance check: a running instance holds an flock() on a file in a folder that only
// this user may enter, through a descriptor it keeps open for its whole life. The kernel lets go
// of that lock when the process ends, however it ends, so a lock file that no process holds is
// free whatever it holds, whatever its mode and whichever machine wrote it. The folder does not
// depend on TMPDIR, and no other user can make, hold or replace a file in it: another user's
// instance neither stops this user's starts nor lets two of them run.
#include "engine/dbx/UniqueFd.h"

#include <QString>

// The lock file, after the program's single-instance GUID: in the user's runtime folder
// ($XDG_RUNTIME_DIR) where that is the user's own private folder, else in "instance" of the
// program's settings folder (so the settings' names must be set first). Read anew at each call.
QString InstanceLockPath();

// Tries to take the lock into `held`, which keeps it while it stays open. Empty: this start may
// run. Otherwise the message that refuses the start: another instance of this user runs (or
// starts right now), or the lock cannot be made or taken at all; then no start runs, because
// nothing would keep a second one away.
QString LockSingleInstance(CUniqueFd& held);
