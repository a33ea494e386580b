#pragma once
// Small file helpers for the mail store tests.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace storetest {

// Bytes 0..255 repeated, cut to `size`: every byte value appears, so a changed byte shows.
QByteArray PatternBytes(int size);
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
// Names of the plain files in a folder, sorted.
QStringList FilesIn(const QString& dir);
// Permission bits (07777) of a path, or -1.
int ModeOf(const QString& path);

} // namespace storetest
