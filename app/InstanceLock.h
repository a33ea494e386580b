#pragma once
// The single-instance check: a QLockFile that a running instance of this user holds for its
// whole life. Qt itself takes over a lock whose process is gone; this adds the lock file that
// names no process at all (a start that crashed while it wrote it), which is taken over only
// once it is old, because a start that has just made its file leaves it empty and unlocked for a
// moment before it locks it and writes its process id.
#include <QString>

class QLockFile;

// The lock that marks a running instance, named after the program's single-instance GUID, in
// the temporary folder.
QString InstanceLockPath();

// Tries to take `lock`. False: another instance of this user runs (or starts right now), or a
// lock that names no process cannot be removed. True: this start may run; `lock` is held unless
// it could not be made for another reason (another user's lock, an unwritable folder), which
// does not stop a start.
bool LockSingleInstance(QLockFile& lock);

// How old a lock file that names no process must be before it counts as abandoned.
inline constexpr int kAbandonedLockSeconds = 5;
