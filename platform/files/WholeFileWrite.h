#pragma once
// A file's whole contents replaced in one step: the new bytes go to a fresh file beside it, which
// takes the old file's place only once every byte of it is written. A write that fails (a full
// disk) leaves the old file as it was, and no part of the new one behind.
#include <QByteArray>
#include <QString>

// Writes `data` as the whole file `path` (the file a symbolic link names, where it is one), with
// the old file's permissions where the drive takes them (else owner-only), or owner-only
// throughout with `ownerOnly`. Its folder must exist. The new file's modification time is later
// than the old one's by at least a millisecond, even where the clock has not moved on since: a
// QSettings that read the old file reads it anew only when its size or that time changed.
// Returns 0, or the errno of the step that failed.
int WriteWholeFile(const QString& path, const QByteArray& data, bool ownerOnly = false);
