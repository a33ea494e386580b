#pragma once
// Names of what a save writes: the disk folder of each saved .dbx file and the .eml files in it
// (the names and the copies of the files are the engine's, shared with the benchmarks).
#include "engine/save/MessageCopy.h"

#include <QString>

// A path under `destination` that names nothing yet: the file name in upper case with ".DBX",
// numbered INBOX(1).DBX, INBOX(2).DBX, ... when taken. No trailing separator.
QString MakeUniqueDbxFolder(QString destination, const QString& fileName);

// The file name part of a tree item's text: what follows its last separator when that stands
// after the first character, else the whole text; separators removed.
QString SaveFileNameOf(const QString& itemText);
